// SPDX-License-Identifier: GPL-2.0
/* The interrupt core on the host: flow handlers against a recording chip,
 * the request rules, nested disable, spurious detection and resend. */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <tarvo/irqdesc.h>
#include <tarvo/interrupt.h>
#include <tarvo/irqdomain.h>
#include <tarvo/sched.h>
#include <tarvo/bitops.h>
#include <tarvo/softirq.h>
#include "host_layer.h"

/* Handler threads: creation records the action, the thread is ready at once
 * and a stopped thread exits at the next schedule(). */
static std::vector<struct irqaction *> fake_threads;
static struct task_struct fake_task;
extern "C" pid_t kernel_thread(int (*fn)(void *), void *arg, const char *name, unsigned long flags)
{
	auto *a = (struct irqaction *)arg;
	set_bit(IRQTF_READY, &a->thread_flags);
	fake_threads.push_back(a);
	return 100;
}
extern "C" struct task_struct *find_task_by_pid_ns(pid_t nr, void *ns) { return &fake_task; }
extern "C" int wake_up_process(struct task_struct *p) { return 1; }
extern "C" void schedule(void)
{
	for (size_t i = 0; i < fake_threads.size();) {
		if (fake_threads[i]->thread_should_stop) {
			fake_threads[i]->thread_exited = true;
			fake_threads.erase(fake_threads.begin() + i);
		} else {
			i++;
		}
	}
}
static int bad_acks;
void ack_bad_irq(unsigned int irq) { bad_acks++; }

/* Tasklets wait in a list until the test runs them. */
static std::vector<struct tasklet_struct *> fake_tasklets;
extern "C" void __tasklet_schedule(struct tasklet_struct *t) { fake_tasklets.push_back(t); }
static void run_tasklets()
{
	std::vector<struct tasklet_struct *> run = std::move(fake_tasklets);
	fake_tasklets.clear();
	for (struct tasklet_struct *t : run) {
		clear_bit(TASKLET_STATE_SCHED, &t->state);
		t->func(t->data);
	}
}

namespace {

std::string calls;
void rec(const char *what) { calls += calls.empty() ? what : std::string(" ") + what; }
void c_mask(struct irq_data *) { rec("mask"); }
void c_unmask(struct irq_data *) { rec("unmask"); }
void c_ack(struct irq_data *) { rec("ack"); }
void c_eoi(struct irq_data *) { rec("eoi"); }
void c_mask_ack(struct irq_data *) { rec("mask_ack"); }
int c_retrigger(struct irq_data *) { rec("retrigger"); return 1; }
int c_set_type(struct irq_data *, unsigned int) { rec("set_type"); return IRQ_SET_MASK_OK; }

struct irq_chip rec_chip = {
	.name = "REC", .irq_ack = c_ack, .irq_mask = c_mask, .irq_unmask = c_unmask, .irq_eoi = c_eoi,
	.irq_retrigger = c_retrigger, .irq_set_type = c_set_type,
};

int handler_result = IRQ_HANDLED;
int handler_runs;
irqreturn_t h(int irq, void *dev) { handler_runs++; rec("handler"); return (irqreturn_t)handler_result; }

struct line {
	unsigned int irq;
	struct irq_desc *desc;
	line(struct irq_chip *chip, irq_flow_handler_t flow)
	{
		int r = irq_alloc_descs(-1, 64, 1, 0);
		EXPECT_GT(r, 0);
		irq = r;
		desc = irq_to_desc(irq);
		irq_set_chip_and_handler(irq, chip, flow);
	}
	~line() { irq_free_desc(irq); }
	void fire() { calls.clear(); desc->handle_irq(desc); }
};

struct IrqCore : ::testing::Test {
	void SetUp() override
	{
		host_reset_state();
		calls.clear();
		handler_result = IRQ_HANDLED;
		handler_runs = 0;
		rec_chip.flags = 0;
		rec_chip.irq_mask_ack = nullptr;
	}
};

TEST_F(IrqCore, FlowHandlersCallTheChipInOrder)
{
	struct {
		const char *name;
		irq_flow_handler_t flow;
		bool mask_ack;
		const char *expect;
	} cases[] = {
		{ "level", handle_level_irq, false, "mask ack handler unmask" },
		{ "level with mask_ack", handle_level_irq, true, "mask_ack handler unmask" },
		{ "fasteoi", handle_fasteoi_irq, false, "handler eoi" },
		{ "edge", handle_edge_irq, false, "ack handler" },
		{ "simple", handle_simple_irq, false, "handler" },
		{ "percpu", handle_percpu_irq, false, "ack handler eoi" },
	};
	for (auto &c : cases) {
		rec_chip.irq_mask_ack = c.mask_ack ? c_mask_ack : nullptr;
		line l(&rec_chip, c.flow);
		ASSERT_EQ(0, request_irq(l.irq, h, 0, "rec", &l)) << c.name;
		l.fire();
		EXPECT_EQ(c.expect, calls) << c.name;
		EXPECT_EQ(1u, kstat_irqs_usr(l.irq)) << c.name;
		free_irq(l.irq, &l);
	}
}

TEST_F(IrqCore, EdgeWhileRunningIsReplayedBeforeLeaving)
{
	line l(&rec_chip, handle_edge_irq);
	ASSERT_EQ(0, request_irq(l.irq, h, 0, "rec", &l));
	/* Another processor runs the actions: the new edge is masked, acked and left pending. */
	irqd_set(&l.desc->irq_data, IRQD_IRQ_INPROGRESS);
	l.fire();
	EXPECT_EQ("mask ack", calls);
	EXPECT_TRUE(l.desc->istate & IRQS_PENDING);
	irqd_clear(&l.desc->irq_data, IRQD_IRQ_INPROGRESS);
	/* The next delivery unmasks and runs the chain for both. */
	l.fire();
	EXPECT_EQ("ack unmask handler", calls);
	free_irq(l.irq, &l);
}

TEST_F(IrqCore, DisabledLinesAndEoiIfHandled)
{
	rec_chip.flags = IRQCHIP_EOI_IF_HANDLED;
	line l(&rec_chip, handle_fasteoi_irq);
	ASSERT_EQ(0, request_irq(l.irq, h, 0, "rec", &l));
	disable_irq_nosync(l.irq);
	l.fire();
	EXPECT_EQ("mask", calls);	/* lazily disabled: masked on arrival, no EOI */
	EXPECT_TRUE(l.desc->istate & IRQS_PENDING);
	EXPECT_EQ(0, handler_runs);
	calls.clear();
	enable_irq(l.irq);	/* level-sensitive? no: edge default, replayed by retrigger */
	EXPECT_EQ("unmask retrigger", calls);
	free_irq(l.irq, &l);
}

TEST_F(IrqCore, OneShotLevelStaysMaskedUntilTheThreadIsDone)
{
	line l(&rec_chip, handle_level_irq);
	ASSERT_EQ(0, request_threaded_irq(l.irq, nullptr, h, IRQR_ONESHOT, "thr", &l));
	l.fire();
	EXPECT_EQ("mask ack", calls);	/* default primary only wakes the thread */
	EXPECT_NE(0u, l.desc->threads_oneshot);
	EXPECT_TRUE(irqd_irq_masked(&l.desc->irq_data));
	free_irq(l.irq, &l);
}

TEST_F(IrqCore, RequestRules)
{
	line l(&rec_chip, handle_level_irq);
	int a, b;
	/* Threaded-only without one-shot on a chip that is not one-shot safe. */
	EXPECT_EQ(-EINVAL, request_threaded_irq(l.irq, nullptr, h, 0, "t", &a));
	EXPECT_NE(std::string::npos, host_take_log().find("Threaded irq requested with handler=NULL and !ONESHOT"));
	/* Once the line's trigger is established, sharers must agree with it. */
	ASSERT_EQ(0, request_irq(l.irq, h, IRQR_SHARED | IRQR_TRIGGER_HIGH, "a", &a));
	irqd_set(&l.desc->irq_data, IRQD_DEFAULT_TRIGGER_SET);
	EXPECT_EQ(-EBUSY, request_irq(l.irq, h, IRQR_SHARED | IRQR_TRIGGER_RISING, "b", &b));
	EXPECT_NE(std::string::npos, host_take_log().find("Flags mismatch irq"));
	EXPECT_EQ(-EBUSY, request_irq(l.irq, h, IRQR_SHARED | IRQR_TRIGGER_RISING | IRQR_PROBE_SHARED, "b", &b));
	EXPECT_EQ(std::string::npos, host_take_log().find("Flags mismatch"));
	EXPECT_EQ(0, request_irq(l.irq, h, IRQR_SHARED | IRQR_TRIGGER_HIGH, "b", &b));
	/* Freeing an unknown dev_id warns and keeps the chain. */
	int before = host_warn_count();
	EXPECT_EQ(nullptr, free_irq(l.irq, &handler_runs));
	EXPECT_EQ(before + 1, host_warn_count());
	EXPECT_STREQ("a", (const char *)free_irq(l.irq, &a));
	EXPECT_STREQ("b", (const char *)free_irq(l.irq, &b));
	EXPECT_EQ(nullptr, l.desc->action);
}

TEST_F(IrqCore, SixtyFiveOneShotActionsDoNotFit)
{
	line l(&rec_chip, handle_level_irq);
	static int ids[65];
	for (int i = 0; i < 64; i++)
		ASSERT_EQ(0, request_irq(l.irq, h, IRQR_SHARED | IRQR_ONESHOT, "s", &ids[i])) << i;
	EXPECT_EQ(-EBUSY, request_irq(l.irq, h, IRQR_SHARED | IRQR_ONESHOT, "s", &ids[64]));
	struct irqaction *last = l.desc->action;
	while (last->next)
		last = last->next;
	EXPECT_EQ(1UL << 63, last->thread_mask);
	for (int i = 0; i < 64; i++)
		free_irq(l.irq, &ids[i]);
}

TEST_F(IrqCore, DisableDepthNestsAndNoAutoenStartsOnEnable)
{
	line l(&rec_chip, handle_level_irq);
	ASSERT_EQ(0, request_irq(l.irq, h, IRQR_NO_AUTOEN, "n", &l));
	EXPECT_EQ(1u, l.desc->depth);
	EXPECT_FALSE(irqd_is_started(&l.desc->irq_data));
	enable_irq(l.irq);
	EXPECT_EQ(0u, l.desc->depth);
	EXPECT_TRUE(irqd_is_started(&l.desc->irq_data));
	disable_irq(l.irq);
	disable_irq(l.irq);
	EXPECT_EQ(2u, l.desc->depth);
	enable_irq(l.irq);
	EXPECT_TRUE(irqd_irq_disabled(&l.desc->irq_data));
	enable_irq(l.irq);
	EXPECT_FALSE(irqd_irq_disabled(&l.desc->irq_data));
	int before = host_warn_count();
	enable_irq(l.irq);
	EXPECT_EQ(before + 1, host_warn_count());
	EXPECT_NE(std::string::npos, host_take_log().find("Unbalanced enable for IRQ"));
	free_irq(l.irq, &l);
}

TEST_F(IrqCore, StuckLineIsDisabledAfterTheWindow)
{
	for (unsigned int unhandled : { 99900u, 99901u }) {
		line l(&rec_chip, handle_level_irq);
		ASSERT_EQ(0, request_irq(l.irq, h, 0, "storm", &l));
		host_take_log();
		for (unsigned int i = 0; i < 100000; i++) {
			handler_result = i < unhandled ? IRQ_NONE : IRQ_HANDLED;
			l.desc->handle_irq(l.desc);
		}
		std::string log = host_take_log();
		bool disabled = unhandled > 99900;
		EXPECT_EQ(disabled, log.find("Disabling IRQ #" + std::to_string(l.irq)) != std::string::npos) << unhandled;
		EXPECT_EQ(disabled, log.find("nobody cared (try booting with the \"irqpoll\" option)") != std::string::npos);
		EXPECT_EQ(disabled, (bool)(l.desc->istate & IRQS_SPURIOUS_DISABLED));
		EXPECT_EQ(disabled, irqd_irq_disabled(&l.desc->irq_data));
		free_irq(l.irq, &l);
	}
}

TEST_F(IrqCore, ResendRules)
{
	line l(&rec_chip, handle_edge_irq);
	ASSERT_EQ(0, request_irq(l.irq, h, IRQR_TRIGGER_HIGH, "lvl", &l));
	/* A level line never replays: the line raises it again. */
	l.desc->istate |= IRQS_PENDING;
	calls.clear();
	EXPECT_EQ(-EINVAL, check_irq_resend(l.desc, false));
	EXPECT_FALSE(l.desc->istate & IRQS_PENDING);
	EXPECT_EQ("", calls);
	free_irq(l.irq, &l);
	irq_modify_status(l.irq, IRQ_LEVEL | IRQ_TYPE_SENSE_MASK, 0);
	ASSERT_EQ(0, request_irq(l.irq, h, IRQR_TRIGGER_RISING, "edge", &l));
	l.desc->istate |= IRQS_PENDING;
	calls.clear();
	EXPECT_EQ(0, check_irq_resend(l.desc, false));
	EXPECT_EQ("retrigger", calls);
	EXPECT_EQ(-EBUSY, check_irq_resend(l.desc, true));	/* already replaying */
	free_irq(l.irq, &l);
}

/* A chip that cannot retrigger: the number waits for the resend tasklet,
 * which runs the flow handler once. */
TEST_F(IrqCore, SoftwareResendRunsTheLineFromTheTasklet)
{
	struct irq_chip plain = rec_chip;
	plain.irq_retrigger = nullptr;
	line l(&plain, handle_edge_irq);
	ASSERT_EQ(0, request_irq(l.irq, h, IRQR_TRIGGER_RISING, "edge", &l));
	l.desc->istate |= IRQS_PENDING;
	calls.clear();
	fake_tasklets.clear();
	EXPECT_EQ(0, check_irq_resend(l.desc, false));
	EXPECT_TRUE(l.desc->istate & IRQS_REPLAY);
	EXPECT_EQ("", calls);
	ASSERT_EQ(1u, fake_tasklets.size());
	/* Scheduled twice before it runs: queued once. */
	l.desc->istate &= ~IRQS_REPLAY;
	l.desc->istate |= IRQS_PENDING;
	EXPECT_EQ(0, check_irq_resend(l.desc, false));
	EXPECT_EQ(1u, fake_tasklets.size());
	run_tasklets();
	EXPECT_EQ("ack handler", calls);
	EXPECT_EQ(1, handler_runs);
	EXPECT_FALSE(l.desc->istate & IRQS_REPLAY);
	free_irq(l.irq, &l);
}

TEST_F(IrqCore, UnconfiguredNumbersAreAcknowledged)
{
	int r = irq_alloc_descs(-1, 64, 1, 0);
	ASSERT_GT(r, 0);
	struct irq_desc *desc = irq_to_desc(r);
	bad_acks = 0;
	desc->handle_irq(desc);
	EXPECT_EQ(1, bad_acks);
	EXPECT_NE(std::string::npos, host_take_log().find("irq " + std::to_string(r) + ", desc: "));
	irq_free_desc(r);
}

TEST_F(IrqCore, DescriptorRanges)
{
	int first = irq_alloc_descs(-1, 5000, 4, 0);
	ASSERT_GE(first, 5000);
	int saved = nr_irqs;
	EXPECT_EQ(-EEXIST, irq_alloc_descs(first + 2, first + 2, 4, 0));
	EXPECT_EQ(saved, nr_irqs);
	EXPECT_EQ(-EINVAL, irq_alloc_descs(first, first + 1, 1, 0));
	EXPECT_EQ(-EINVAL, irq_alloc_descs(-1, 0, 0, 0));
	irq_free_descs(first, 4);
	EXPECT_EQ(nullptr, irq_to_desc(first));
	EXPECT_EQ(first, irq_alloc_descs(first, first, 4, 0));
	irq_free_descs(first, 4);
}

} // namespace
