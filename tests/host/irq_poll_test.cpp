// Interrupt polling: budget, rotation, disabling.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <tarvo/irq_poll.h>
#include <tarvo/softirq.h>
#include <tarvo/kernel.h>
#include <tarvo/bitops.h>

/*
 * The host has no software interrupts: these stand-ins record what is
 * raised, and the tests run the handler themselves. Weak, so a real host
 * implementation wins.
 */
static void (*host_softirq_vec[NR_SOFTIRQS])(void);
static unsigned long host_softirq_pending;
extern "C" {
__attribute__((weak)) void open_softirq(int nr, void (*action)(void)) { host_softirq_vec[nr] = action; }
__attribute__((weak)) void __raise_softirq_irqoff(unsigned int nr) { host_softirq_pending |= 1UL << nr; }
__attribute__((weak)) void raise_softirq_irqoff(unsigned int nr) { __raise_softirq_irqoff(nr); }
__attribute__((weak)) void local_bh_disable(void) {}
__attribute__((weak)) void local_bh_enable(void) {}
__attribute__((weak)) void msleep(unsigned int msecs) { std::this_thread::sleep_for(std::chrono::milliseconds(msecs)); }
}
/* A tick counter the tests can move; put back to 0 after each test. */
__attribute__((weak)) volatile unsigned long jiffies;

namespace {
struct dev {
	struct irq_poll iop;
	int calls = 0;
	int backlog = 0; /* work left */
	std::vector<int> *log = nullptr;
	int id = 0;
};

int poll_dev(struct irq_poll *iop, int budget)
{
	dev *d = container_of(iop, dev, iop);
	d->calls++;
	if (d->log)
		d->log->push_back(d->id);
	int done = d->backlog < budget ? d->backlog : budget;
	d->backlog -= done;
	if (done < budget)
		irq_poll_complete(iop);
	return done;
}

/* Runs the handler once if raised; true if it was. */
bool run_softirq()
{
	if (!(host_softirq_pending & (1UL << IRQ_POLL_SOFTIRQ)))
		return false;
	host_softirq_pending &= ~(1UL << IRQ_POLL_SOFTIRQ);
	host_softirq_vec[IRQ_POLL_SOFTIRQ]();
	return true;
}

struct irq_poll_fixture : ::testing::Test {
	void SetUp() override
	{
		irq_poll_setup();
		host_softirq_pending = 0;
		jiffies = 0;
	}
	void TearDown() override { jiffies = 0; }
};
} // namespace

TEST_F(irq_poll_fixture, budget_is_shared_round_robin_then_softirq_rearms)
{
	std::vector<int> log;
	dev a, b;
	a.id = 1, b.id = 2;
	a.log = b.log = &log;
	a.backlog = b.backlog = 1000;
	irq_poll_init(&a.iop, 32, poll_dev);
	irq_poll_init(&b.iop, 32, poll_dev);
	irq_poll_sched(&a.iop);
	irq_poll_sched(&b.iop);
	irq_poll_sched(&a.iop); /* already scheduled: queued once */
	ASSERT_TRUE(run_softirq());
	EXPECT_EQ(log, (std::vector<int>{1, 2, 1, 2, 1, 2, 1, 2})); /* 8 x 32 = 256 */
	EXPECT_TRUE(host_softirq_pending & (1UL << IRQ_POLL_SOFTIRQ));
	/* Later runs finish the backlog; both complete and go idle. */
	while (run_softirq())
		;
	EXPECT_EQ(a.backlog, 0);
	EXPECT_EQ(b.backlog, 0);
	EXPECT_EQ(a.iop.state, 0UL);
	EXPECT_EQ(b.iop.state, 0UL);
	/* Idle again: can be scheduled anew. */
	a.backlog = 3;
	irq_poll_sched(&a.iop);
	EXPECT_TRUE(run_softirq());
	EXPECT_EQ(a.backlog, 0);
}

TEST_F(irq_poll_fixture, a_tick_ends_the_run_early)
{
	dev a;
	a.backlog = 1000;
	irq_poll_init(&a.iop, 8, [](struct irq_poll *iop, int budget) {
		jiffies = jiffies + 1; /* each poll takes a whole tick */
		return poll_dev(iop, budget);
	});
	irq_poll_sched(&a.iop);
	ASSERT_TRUE(run_softirq());
	EXPECT_EQ(a.calls, 1);
	EXPECT_TRUE(host_softirq_pending & (1UL << IRQ_POLL_SOFTIRQ));
	/* Finish: with the clock stopped the next run drains it. */
	a.iop.poll = poll_dev;
	while (run_softirq())
		;
	EXPECT_EQ(a.backlog, 0);
}

TEST_F(irq_poll_fixture, disabled_instance_is_completed_not_requeued_and_not_rescheduled)
{
	dev a;
	a.backlog = 1000;
	irq_poll_init(&a.iop, 16, poll_dev);
	irq_poll_sched(&a.iop);
	set_bit(IRQ_POLL_F_DISABLE, &a.iop.state); /* as irq_poll_disable does first */
	ASSERT_TRUE(run_softirq());
	EXPECT_EQ(a.calls, 1);
	EXPECT_FALSE(test_bit(IRQ_POLL_F_SCHED, &a.iop.state));
	irq_poll_sched(&a.iop); /* ignored while disabling */
	EXPECT_FALSE(test_bit(IRQ_POLL_F_SCHED, &a.iop.state));
	clear_bit(IRQ_POLL_F_DISABLE, &a.iop.state);
}

TEST_F(irq_poll_fixture, disable_waits_for_the_poller_then_enable_reopens)
{
	dev a;
	a.backlog = 1000;
	irq_poll_init(&a.iop, 16, poll_dev);
	irq_poll_sched(&a.iop);
	std::atomic<bool> disabled{false};
	std::thread t([&] {
		irq_poll_disable(&a.iop);
		disabled = true;
	});
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	EXPECT_FALSE(disabled); /* still scheduled: the disabler sleeps */
	run_softirq();          /* the poller sees the disable flag and completes it */
	t.join();
	EXPECT_TRUE(disabled);
	EXPECT_TRUE(test_bit(IRQ_POLL_F_SCHED, &a.iop.state)); /* held by the disabler */
	EXPECT_FALSE(test_bit(IRQ_POLL_F_DISABLE, &a.iop.state));
	irq_poll_sched(&a.iop); /* parked: ignored */
	irq_poll_enable(&a.iop);
	EXPECT_EQ(a.iop.state, 0UL);
	a.backlog = 1;
	irq_poll_sched(&a.iop);
	EXPECT_TRUE(run_softirq());
	EXPECT_EQ(a.backlog, 0);
}

TEST_F(irq_poll_fixture, enable_without_disable_is_fatal)
{
	dev a;
	irq_poll_init(&a.iop, 16, poll_dev);
	EXPECT_DEATH(irq_poll_enable(&a.iop), "kernel BUG");
}

TEST_F(irq_poll_fixture, a_dead_processors_instances_are_served_here)
{
	dev a;
	a.backlog = 5;
	irq_poll_init(&a.iop, 16, poll_dev);
	irq_poll_sched(&a.iop);
	host_softirq_pending = 0;
	EXPECT_EQ(irq_poll_cpu_dead(0), 0);
	EXPECT_TRUE(host_softirq_pending & (1UL << IRQ_POLL_SOFTIRQ));
	EXPECT_TRUE(run_softirq());
	EXPECT_EQ(a.backlog, 0);
	EXPECT_EQ(a.iop.state, 0UL);
}
