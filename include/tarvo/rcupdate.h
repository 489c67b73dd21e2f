/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Read-copy update. Readers mark their sections with rcu_read_lock and
 * rcu_read_unlock, which only count a per-task nesting depth; a reader may
 * be switched out inside its section. Updaters wait for every reader that
 * might see the old version (synchronize_rcu) or queue a callback that runs
 * after that (call_rcu). The bh and sched flavours are served by the same
 * grace periods: a grace period also waits for every section that runs with
 * preemption or bottom halves off.
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/atomic.h>

#define RCU_SPECIAL_BLOCKED 0x01
#define RCU_SPECIAL_NEED_QS 0x02
#define RCU_SPECIAL_EXP_HINT 0x04	/* the outermost unlock reports an expedited quiescent state */

#ifdef TARVO_HOSTED
static inline void __rcu_read_lock(void) { barrier(); }
static inline void __rcu_read_unlock(void) { barrier(); }
static inline int rcu_preempt_depth(void) { return 0; }
#else
#include <tarvo/sched.h>
extern "C" void rcu_read_unlock_special(struct task_struct *t);
static __always_inline void __rcu_read_lock(void)
{
	current->rcu_read_lock_nesting++;
	barrier();
}
static __always_inline void __rcu_read_unlock(void)
{
	struct task_struct *t = current;

	barrier();
	if (--t->rcu_read_lock_nesting == 0) {
		barrier();
		if (unlikely(READ_ONCE(t->rcu_read_unlock_special)))
			rcu_read_unlock_special(t);
	}
}
static inline int rcu_preempt_depth(void) { return current->rcu_read_lock_nesting; }
#endif

static __always_inline void rcu_read_lock(void) { __rcu_read_lock(); }
static __always_inline void rcu_read_unlock(void) { __rcu_read_unlock(); }
/* The bh and sched sections: their own protection is what grace periods wait out. */
extern "C" void local_bh_disable(void);
extern "C" void local_bh_enable(void);
#ifdef TARVO_HOSTED
static inline void rcu_read_lock_bh(void) { barrier(); }
static inline void rcu_read_unlock_bh(void) { barrier(); }
static inline void rcu_read_lock_sched(void) { barrier(); }
static inline void rcu_read_unlock_sched(void) { barrier(); }
#else
#include <tarvo/percpu.h>
static inline void rcu_read_lock_bh(void) { local_bh_disable(); }
static inline void rcu_read_unlock_bh(void) { local_bh_enable(); }
static inline void rcu_read_lock_sched(void) { preempt_disable(); }
static inline void rcu_read_unlock_sched(void) { preempt_enable(); }
#endif
static inline bool rcu_read_lock_held(void) { return true; }

#define rcu_dereference(p) READ_ONCE(p)
#define rcu_dereference_raw(p) READ_ONCE(p)
#define rcu_dereference_check(p, c) READ_ONCE(p)
#define rcu_dereference_protected(p, c) (p)
#define rcu_access_pointer(p) READ_ONCE(p)
#define rcu_assign_pointer(p, v) smp_store_release(&(p), (v))
#define RCU_INIT_POINTER(p, v) WRITE_ONCE(p, v)

typedef void (*rcu_callback_t)(struct rcu_head *head);
extern "C" {
void call_rcu(struct rcu_head *head, rcu_callback_t func);
void synchronize_rcu(void);
void rcu_barrier(void);
int rcu_get_gp_kthreads_prio(void);
unsigned long get_state_synchronize_rcu(void);
unsigned long start_poll_synchronize_rcu(void);
bool poll_state_synchronize_rcu(unsigned long oldstate);
void cond_synchronize_rcu(unsigned long oldstate);
void rcu_note_context_switch(bool preempt);
void rcu_sched_clock_irq(int user);
void rcu_irq_enter(void);
void rcu_irq_exit(void);
void rcu_idle_enter(void);
void rcu_idle_exit(void);
int rcutree_starting_cpu(unsigned int cpu);
int rcutree_dying_cpu(unsigned int cpu);
int rcutree_dead_cpu(unsigned int cpu);

/* Expedited grace periods. */
struct rcu_gp_oldstate {
	unsigned long rgos_norm;
	unsigned long rgos_exp;
};
void synchronize_rcu_expedited(void);
unsigned long start_poll_synchronize_rcu_expedited(void);
void start_poll_synchronize_rcu_expedited_full(struct rcu_gp_oldstate *rgosp);
void cond_synchronize_rcu_expedited(unsigned long oldstate);
void cond_synchronize_rcu_expedited_full(struct rcu_gp_oldstate *rgosp);
bool poll_state_synchronize_rcu_full(struct rcu_gp_oldstate *rgosp);

/* Update-side switches and boot modes. */
bool rcu_gp_is_normal(void);
bool rcu_gp_is_expedited(void);
void rcu_expedite_gp(void);
void rcu_unexpedite_gp(void);
bool rcu_inkernel_boot_has_ended(void);
void rcu_end_inkernel_boot(void);
unsigned long get_completed_synchronize_rcu(void);
typedef void (*call_rcu_func_t)(struct rcu_head *head, rcu_callback_t func);
struct rcu_synchronize;
void __wait_rcu_gp(bool checktiny, int n, call_rcu_func_t *crcu_array, struct rcu_synchronize *rs_array);
void wakeme_after_rcu(struct rcu_head *head);

/* kvfree_rcu: frees after a grace period, in batches. */
void kvfree_call_rcu(struct rcu_head *head, void *ptr);
void kfree_rcu_drain_all(void);

/* No-callback CPUs. */
int rcu_nocb_cpu_offload(int cpu);
int rcu_nocb_cpu_deoffload(int cpu);
void rcu_nocb_flush_deferred_wakeup(void);

/* Tasks RCU flavours. */
void call_rcu_tasks(struct rcu_head *rhp, rcu_callback_t func);
void synchronize_rcu_tasks(void);
void rcu_barrier_tasks(void);
void call_rcu_tasks_rude(struct rcu_head *rhp, rcu_callback_t func);
void synchronize_rcu_tasks_rude(void);
void rcu_barrier_tasks_rude(void);
void call_rcu_tasks_trace(struct rcu_head *rhp, rcu_callback_t func);
void synchronize_rcu_tasks_trace(void);
void rcu_barrier_tasks_trace(void);
void rcu_read_unlock_trace_special(struct task_struct *t);
void rcu_tasks_qs(struct task_struct *t, bool preempt);
}

/* Frees the object holding `rhf` after a grace period, batched per CPU. */
#define kfree_rcu(ptr, rhf) do { \
	__typeof__(ptr) ___p = (ptr); \
	if (___p) \
		kvfree_call_rcu(&___p->rhf, (void *)__builtin_offsetof(__typeof__(*___p), rhf)); \
} while (0)
#define kvfree_rcu(ptr, rhf) kfree_rcu(ptr, rhf)
/* The single-argument form: may sleep. */
#define kvfree_rcu_mightsleep(ptr) kvfree_call_rcu(nullptr, (void *)(ptr))
#define kfree_rcu_mightsleep(ptr) kvfree_rcu_mightsleep(ptr)
