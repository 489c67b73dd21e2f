// SPDX-License-Identifier: GPL-2.0
/*
 * Non-maskable interrupts: the handler chains, the platform reasons (PCI
 * system error, I/O channel check) read from the system control port, and
 * the reports for NMIs nobody claims.
 *
 * An NMI may arrive while this processor still handles the previous one
 * (after an IRET inside the handler re-opened NMIs): it is latched and the
 * running handler makes one more pass, however many arrived meanwhile.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/string.h>
#include <tarvo/spinlock.h>
#include <tarvo/ratelimit.h>
#include <tarvo/ktime.h>
#include <tarvo/percpu.h>
#include <tarvo/entry-common.h>
#include <tarvo/bug.h>
#include <asm/nmi.h>
#include <asm/io.h>
#include <asm/processor.h>
#include <asm/ptrace.h>
#include <asm/traps.h>
#include <asm/hw_irq.h>
#include <asm/x86_init.h>

#define NMI_REASON_PORT 0x61
#define NMI_REASON_SERR 0x80
#define NMI_REASON_IOCHK 0x40
#define NMI_REASON_CLEAR_SERR 0x04
#define NMI_REASON_CLEAR_IOCHK 0x08
#define NMI_REASON_CLEAR_MASK 0x0f

struct nmi_desc {
	raw_spinlock_t lock;
	nmi_handler_t emerg_handler;
	struct list_head head;
};

static struct nmi_desc nmi_desc[NMI_MAX] = {
	{ __RAW_SPIN_LOCK_UNLOCKED(nmi_desc[0].lock), nullptr, LIST_HEAD_INIT(nmi_desc[0].head) },
	{ __RAW_SPIN_LOCK_UNLOCKED(nmi_desc[1].lock), nullptr, LIST_HEAD_INIT(nmi_desc[1].head) },
	{ __RAW_SPIN_LOCK_UNLOCKED(nmi_desc[2].lock), nullptr, LIST_HEAD_INIT(nmi_desc[2].head) },
	{ __RAW_SPIN_LOCK_UNLOCKED(nmi_desc[3].lock), nullptr, LIST_HEAD_INIT(nmi_desc[3].head) },
};

struct nmi_stats nmi_stats;
unsigned int irq_nmi_count;
static int ignore_nmis;
int unknown_nmi_panic;
int panic_on_unrecovered_nmi;
int panic_on_io_nmi;
u64 nmi_longest_ns = 1000000;
static DEFINE_RAW_SPINLOCK(nmi_reason_lock);

enum nmi_states { NMI_NOT_RUNNING = 0, NMI_EXECUTING, NMI_LATCHED };

/* Each processor nests and latches its own NMIs. */
struct nmi_cpu_state {
	unsigned long last_nmi_rip;
	bool swallow_nmi;
	enum nmi_states state;
	unsigned long cr2;
	unsigned long dr7;
};
static DEFINE_PER_CPU(struct nmi_cpu_state, nmi_cpu);
#define last_nmi_rip (this_cpu_ptr(&nmi_cpu)->last_nmi_rip)
#define swallow_nmi (this_cpu_ptr(&nmi_cpu)->swallow_nmi)
#define nmi_state (this_cpu_ptr(&nmi_cpu)->state)
#define nmi_cr2 (this_cpu_ptr(&nmi_cpu)->cr2)
#define nmi_dr7 (this_cpu_ptr(&nmi_cpu)->dr7)

static int __init setup_unknown_nmi_panic(char *str)
{
	unknown_nmi_panic = 1;
	return 1;
}
__setup("unknown_nmi_panic", setup_unknown_nmi_panic);

static DEFINE_RATELIMIT_STATE(nmi_slow_rs, 5 * 250, 10);

static void nmi_check_duration(struct nmiaction *action, u64 duration)
{
	if (duration < nmi_longest_ns || duration < action->max_duration)
		return;
	action->max_duration = duration;
	if (__ratelimit(&nmi_slow_rs))
		pr_info("INFO: NMI handler (%ps) took too long to run: %lld.%03d msecs\n", (void *)action->handler,
			(long long)(duration / 1000000), (int)((duration % 1000000) / 1000));
}

static int nmi_handle(unsigned int type, struct pt_regs *regs)
{
	struct nmi_desc *desc = &nmi_desc[type];
	if (nmi_handler_t ehandler = READ_ONCE(desc->emerg_handler))
		return ehandler(type, regs);

	int handled = 0;
	struct nmiaction *a;
	list_for_each_entry(a, &desc->head, list) {
		u64 delta = sched_clock();
		int thishandled = a->handler(type, regs);
		handled += thishandled;
		delta = sched_clock() - delta;
		nmi_check_duration(a, delta);
	}
	return handled;
}

extern "C" int __register_nmi_handler(unsigned int type, struct nmiaction *action)
{
	struct nmi_desc *desc = &nmi_desc[type];
	unsigned long flags;

	if (WARN_ON_ONCE(!action->handler || !list_empty(&action->list)))
		return -EINVAL;
	raw_spin_lock_irqsave(&desc->lock, flags);
	WARN_ON_ONCE(type == NMI_SERR && !list_empty(&desc->head));
	WARN_ON_ONCE(type == NMI_IO_CHECK && !list_empty(&desc->head));
	if (action->flags & NMI_FLAG_FIRST)
		list_add(&action->list, &desc->head);
	else
		list_add_tail(&action->list, &desc->head);
	raw_spin_unlock_irqrestore(&desc->lock, flags);
	return 0;
}

/* One processor, and actions run with NMIs blocked: once unlinked under
 * the lock, nothing still runs the action. */
extern "C" void unregister_nmi_handler(unsigned int type, const char *name)
{
	struct nmi_desc *desc = &nmi_desc[type];
	struct nmiaction *n, *found = nullptr;
	unsigned long flags;

	raw_spin_lock_irqsave(&desc->lock, flags);
	list_for_each_entry(n, &desc->head, list) {
		if (!strcmp(n->name, name)) {
			WARN(in_nmi(), "Trying to free NMI (%s) from NMI context!\n", n->name);
			list_del(&n->list);
			found = n;
			break;
		}
	}
	raw_spin_unlock_irqrestore(&desc->lock, flags);
	if (found)
		INIT_LIST_HEAD(&found->list);
}

extern "C" int set_emergency_nmi_handler(unsigned int type, nmi_handler_t handler)
{
	struct nmi_desc *desc = &nmi_desc[type];
	if (WARN_ON_ONCE(handler && desc->emerg_handler == handler))
		return 0;
	WRITE_ONCE(desc->emerg_handler, handler);
	__atomic_thread_fence(__ATOMIC_RELEASE);
	return 0;
}

extern "C" void stop_nmi(void) { ignore_nmis++; }
extern "C" void restart_nmi(void) { ignore_nmis--; }
extern "C" void local_touch_nmi(void) { last_nmi_rip = 0; }

static void pci_serr_error(unsigned char reason, struct pt_regs *regs)
{
	if (nmi_handle(NMI_SERR, regs))
		return;
	pr_emerg("NMI: PCI system error (SERR) for reason %02x on CPU %d.\n", reason, smp_processor_id());
	if (panic_on_unrecovered_nmi)
		panic("NMI: Not continuing");
	pr_emerg("Dazed and confused, but trying to continue\n");
	outb((reason & NMI_REASON_CLEAR_MASK) | NMI_REASON_CLEAR_SERR, NMI_REASON_PORT);
}

static void io_check_error(unsigned char reason, struct pt_regs *regs)
{
	if (nmi_handle(NMI_IO_CHECK, regs))
		return;
	pr_emerg("NMI: IOCK error (debug interrupt?) for reason %02x on CPU %d.\n", reason, smp_processor_id());
	show_regs(regs);
	if (panic_on_io_nmi)
		panic("NMI IOCK error: Not continuing");
	reason = (reason & 0x7) | NMI_REASON_CLEAR_IOCHK;
	outb(reason, NMI_REASON_PORT);
	/* About two seconds for the line to settle, in 100 us steps. */
	for (int i = 19999; i; i--)
		for (int j = 0; j < 100; j++)
			io_delay();
	reason &= ~NMI_REASON_CLEAR_IOCHK;
	outb(reason, NMI_REASON_PORT);
}

static void unknown_nmi_error(unsigned char reason, struct pt_regs *regs)
{
	int handled = nmi_handle(NMI_UNKNOWN, regs);
	if (handled) {
		nmi_stats.unknown += handled;
		return;
	}
	nmi_stats.unknown++;
	pr_emerg("Uhhuh. NMI received for unknown reason %02x on CPU %d.\n", reason, smp_processor_id());
	if (unknown_nmi_panic || panic_on_unrecovered_nmi)
		panic("NMI: Not continuing");
	pr_emerg("Dazed and confused, but trying to continue\n");
}

extern "C" void default_do_nmi(struct pt_regs *regs)
{
	bool b2b = false;

	if (regs->ip == last_nmi_rip)
		b2b = true;
	else
		swallow_nmi = false;
	last_nmi_rip = regs->ip;

	int handled = nmi_handle(NMI_LOCAL, regs);
	nmi_stats.normal += handled;
	if (handled) {
		if (handled > 1)
			swallow_nmi = true;
		return;
	}

	while (!raw_spin_trylock(&nmi_reason_lock))
		cpu_relax();
	unsigned char reason = x86_platform.get_nmi_reason();
	if (reason & (NMI_REASON_SERR | NMI_REASON_IOCHK)) {
		if (reason & NMI_REASON_SERR)
			pci_serr_error(reason, regs);
		else
			io_check_error(reason, regs);
		nmi_stats.external++;
		raw_spin_unlock(&nmi_reason_lock);
		return;
	}
	raw_spin_unlock(&nmi_reason_lock);

	if (b2b && swallow_nmi) {
		nmi_stats.swallow++;
		return;
	}
	unknown_nmi_error(reason, regs);
}

extern "C" void exc_nmi(struct pt_regs *regs)
{
	if (nmi_state != NMI_NOT_RUNNING) {
		nmi_state = NMI_LATCHED;
		return;
	}
	nmi_state = NMI_EXECUTING;
	nmi_cr2 = read_cr2();
nmi_restart:
	asm volatile("mov %%db7, %0" : "=r"(nmi_dr7));
	nmi_dr7 &= ~(1UL << 10);
	if (nmi_dr7)
		asm volatile("mov %0, %%db7" : : "r"(0UL));

	irqentry_state_t irq_state = irqentry_nmi_enter(regs);
	irq_nmi_count++;
	irq_stat[smp_processor_id()].__nmi_count++;
	if (!ignore_nmis)
		default_do_nmi(regs);
	irqentry_nmi_exit(regs, irq_state);

	if (nmi_dr7)
		asm volatile("mov %0, %%db7" : : "r"(nmi_dr7));
	if (unlikely(nmi_cr2 != read_cr2()))
		asm volatile("mov %0, %%cr2" : : "r"(nmi_cr2));
	nmi_state = (enum nmi_states)(nmi_state - 1);
	if (nmi_state != NMI_NOT_RUNNING)
		goto nmi_restart;
}

extern "C" void exc_nmi_noist(struct pt_regs *regs)
{
	exc_nmi(regs);
}
