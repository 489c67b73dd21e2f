/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * The preemption count, one 32-bit word per processor:
 *   bits  0-7   preemption-disable depth
 *   bits  8-15  softirq count (0x100 while softirqs run, 0x200 per
 *               bottom-half disable)
 *   bits 16-19  hard-interrupt depth
 *   bits 20-23  NMI depth (at most 15)
 *   bit  31     need-resched, kept inverted so that a zero word means
 *               "preemptible and a reschedule is due"
 * Interrupt context is any bit of 8-23. The storage moves to the per-CPU
 * area with the rest of this processor's data; callers only use the
 * functions below.
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>

#define PREEMPT_BITS 8
#define SOFTIRQ_BITS 8
#define HARDIRQ_BITS 4
#define NMI_BITS 4

#define PREEMPT_SHIFT 0
#define SOFTIRQ_SHIFT (PREEMPT_SHIFT + PREEMPT_BITS)
#define HARDIRQ_SHIFT (SOFTIRQ_SHIFT + SOFTIRQ_BITS)
#define NMI_SHIFT (HARDIRQ_SHIFT + HARDIRQ_BITS)

#define __IRQ_MASK(x) ((1UL << (x)) - 1)
#define PREEMPT_MASK (__IRQ_MASK(PREEMPT_BITS) << PREEMPT_SHIFT)
#define SOFTIRQ_MASK (__IRQ_MASK(SOFTIRQ_BITS) << SOFTIRQ_SHIFT)
#define HARDIRQ_MASK (__IRQ_MASK(HARDIRQ_BITS) << HARDIRQ_SHIFT)
#define NMI_MASK (__IRQ_MASK(NMI_BITS) << NMI_SHIFT)

#define PREEMPT_OFFSET (1UL << PREEMPT_SHIFT)
#define SOFTIRQ_OFFSET (1UL << SOFTIRQ_SHIFT)
#define HARDIRQ_OFFSET (1UL << HARDIRQ_SHIFT)
#define NMI_OFFSET (1UL << NMI_SHIFT)
#define SOFTIRQ_DISABLE_OFFSET (2 * SOFTIRQ_OFFSET)

static_assert(SOFTIRQ_OFFSET == 0x100 && HARDIRQ_OFFSET == 0x10000 && NMI_OFFSET == 0x100000);
static_assert((SOFTIRQ_MASK | HARDIRQ_MASK | NMI_MASK) == 0xffff00);

#define PREEMPT_NEED_RESCHED 0x80000000u

/* Each processor's own counter: a per-CPU word reached through GS. */
extern "C" unsigned int __preempt_count;

#ifdef TARVO_HOSTED
static __always_inline unsigned int __preempt_count_raw(void) { return READ_ONCE(__preempt_count); }
static __always_inline void __preempt_count_store(unsigned int v) { WRITE_ONCE(__preempt_count, v); }
static __always_inline void __preempt_count_add(int val) { __preempt_count += val; }
static __always_inline void __preempt_count_sub(int val) { __preempt_count -= val; }
static __always_inline void __preempt_count_and(unsigned int v) { __preempt_count &= v; }
static __always_inline void __preempt_count_or(unsigned int v) { __preempt_count |= v; }
#else
static __always_inline unsigned int __preempt_count_raw(void)
{
	unsigned int v;
	asm volatile("movl %%gs:%1, %0" : "=r"(v) : "m"(__preempt_count));
	return v;
}
static __always_inline void __preempt_count_store(unsigned int v)
{
	asm volatile("movl %1, %%gs:%0" : "=m"(__preempt_count) : "ri"(v));
}
static __always_inline void __preempt_count_add(int val)
{
	asm volatile("addl %1, %%gs:%0" : "+m"(__preempt_count) : "ri"(val));
}
static __always_inline void __preempt_count_sub(int val)
{
	asm volatile("subl %1, %%gs:%0" : "+m"(__preempt_count) : "ri"(val));
}
static __always_inline void __preempt_count_and(unsigned int v)
{
	asm volatile("andl %1, %%gs:%0" : "+m"(__preempt_count) : "ri"(v));
}
static __always_inline void __preempt_count_or(unsigned int v)
{
	asm volatile("orl %1, %%gs:%0" : "+m"(__preempt_count) : "ri"(v));
}
#endif

static __always_inline int preempt_count(void)
{
	return (int)(__preempt_count_raw() & ~PREEMPT_NEED_RESCHED);
}
static __always_inline void preempt_count_set(int pc)
{
	unsigned int old = __preempt_count_raw();
	__preempt_count_store((old & PREEMPT_NEED_RESCHED) | ((unsigned int)pc & ~PREEMPT_NEED_RESCHED));
}
#define preempt_count_add(val) __preempt_count_add(val)
#define preempt_count_sub(val) __preempt_count_sub(val)

static __always_inline void preempt_disable(void)
{
	__preempt_count_add(1);
	barrier();
}
static __always_inline void preempt_enable_no_resched(void)
{
	barrier();
	__preempt_count_sub(1);
}
static __always_inline void preempt_enable(void)
{
	barrier();
	__preempt_count_sub(1);
}

#define hardirq_count() (preempt_count() & HARDIRQ_MASK)
#define softirq_count() (preempt_count() & SOFTIRQ_MASK)
#define irq_count() (preempt_count() & (NMI_MASK | HARDIRQ_MASK | SOFTIRQ_MASK))
#define in_nmi() (preempt_count() & NMI_MASK)
#define in_hardirq() (hardirq_count())
#define in_serving_softirq() (softirq_count() & SOFTIRQ_OFFSET)
#define in_interrupt() (irq_count())
#define in_irq() in_hardirq()
#define in_softirq() (softirq_count())
#define in_task() (!(in_nmi() | in_hardirq() | in_serving_softirq()))
