// SPDX-License-Identifier: GPL-2.0
/*
 * Software interrupts at their least: one processor, a pending mask, and
 * handlers run from do_softirq (called on interrupt exit and when bottom
 * halves are enabled again). There is no softirq thread yet; work raised
 * while handlers run is served by the restart loop.
 */
#include <tarvo/softirq.h>
#include <tarvo/irqflags.h>
#include <tarvo/bug.h>

/* Rounds of newly raised work served in one call before leaving the rest. */
static constexpr int MAX_SOFTIRQ_RESTART = 10;

static struct softirq_action softirq_vec[NR_SOFTIRQS];
static unsigned long softirq_pending_mask;
static int bh_disable_count;
static bool softirq_running;

extern "C" {

void open_softirq(int nr, void (*action)(void))
{
	softirq_vec[nr].action = action;
}

unsigned long local_softirq_pending(void)
{
	return READ_ONCE(softirq_pending_mask);
}

void __raise_softirq_irqoff(unsigned int nr)
{
	softirq_pending_mask |= 1UL << nr;
}

void raise_softirq_irqoff(unsigned int nr)
{
	__raise_softirq_irqoff(nr);
}

void raise_softirq(unsigned int nr)
{
	unsigned long flags;

	local_irq_save(flags);
	raise_softirq_irqoff(nr);
	local_irq_restore(flags);
}

void do_softirq(void)
{
	unsigned long flags, pending;
	int restart = MAX_SOFTIRQ_RESTART;

	if (softirq_running || bh_disable_count)
		return;

	local_irq_save(flags);
	softirq_running = true;
	while ((pending = softirq_pending_mask) && restart--) {
		softirq_pending_mask = 0;
		local_irq_enable();
		for (unsigned int nr = 0; pending; nr++, pending >>= 1)
			if ((pending & 1) && softirq_vec[nr].action)
				softirq_vec[nr].action();
		local_irq_disable();
	}
	softirq_running = false;
	local_irq_restore(flags);
}

void local_bh_disable(void)
{
	bh_disable_count++;
	barrier();
}

void local_bh_enable(void)
{
	barrier();
	WARN_ON_ONCE(bh_disable_count <= 0);
	if (--bh_disable_count == 0 && local_softirq_pending())
		do_softirq();
}

} // extern "C"
