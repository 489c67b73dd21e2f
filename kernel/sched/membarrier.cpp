// SPDX-License-Identifier: GPL-2.0
/*
 * The membarrier system call: a memory barrier on every CPU that runs a
 * thread of interest. Global barriers wait for a grace period; expedited
 * ones reach exactly the CPUs running a registered address space.
 */
#include <tarvo/kernel.h>
#include <tarvo/errno.h>
#include <tarvo/sched.h>
#include <tarvo/mutex.h>
#include <tarvo/percpu.h>
#include <tarvo/rcupdate.h>
#include <tarvo/bug.h>
#include <uapi/tarvo/membarrier.h>
#include <asm/syscall.h>

#define MEMBARRIER_STATE_PRIVATE_EXPEDITED_READY 0x01
#define MEMBARRIER_STATE_PRIVATE_EXPEDITED 0x02
#define MEMBARRIER_STATE_GLOBAL_EXPEDITED_READY 0x04
#define MEMBARRIER_STATE_GLOBAL_EXPEDITED 0x08
#define MEMBARRIER_STATE_PRIVATE_EXPEDITED_SYNC_CORE_READY 0x10
#define MEMBARRIER_STATE_PRIVATE_EXPEDITED_SYNC_CORE 0x20
#define MEMBARRIER_STATE_PRIVATE_EXPEDITED_RSEQ_READY 0x40
#define MEMBARRIER_STATE_PRIVATE_EXPEDITED_RSEQ 0x80

#define MEMBARRIER_FLAG_SYNC_CORE 1
#define MEMBARRIER_FLAG_RSEQ 2

#define MEMBARRIER_CMD_BITMASK \
	(MEMBARRIER_CMD_GLOBAL | MEMBARRIER_CMD_GLOBAL_EXPEDITED | MEMBARRIER_CMD_REGISTER_GLOBAL_EXPEDITED | \
	 MEMBARRIER_CMD_PRIVATE_EXPEDITED | MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED | \
	 MEMBARRIER_CMD_PRIVATE_EXPEDITED_SYNC_CORE | MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED_SYNC_CORE | \
	 MEMBARRIER_CMD_PRIVATE_EXPEDITED_RSEQ | MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED_RSEQ)

static DEFINE_MUTEX(membarrier_ipi_mutex);

/* This CPU's copy of the state of the address space it runs. */
static int rq_membarrier_state[NR_CPUS];

/* The state of the caller's address space: on its thread-group leader. */
static int *mm_membarrier_state(void)
{
	struct task_struct *leader = find_task_by_pid_ns(current->tgid, nullptr);

	return leader ? &leader->membarrier_state : &current->membarrier_state;
}

static inline int state_read(int *s) { return __atomic_load_n(s, __ATOMIC_RELAXED); }
static inline void state_or(int *s, int v) { __atomic_fetch_or(s, v, __ATOMIC_SEQ_CST); }

static inline unsigned int num_online_cpus_now(void) { return nr_cpu_ids; }

/*
 * A full barrier on every other CPU that runs a task of interest. Cross-CPU
 * calls do not exist yet; every CPU's next context switch is a full barrier,
 * and a grace period waits for one on each CPU, so that stands in for the
 * interrupts (slower, never weaker).
 */
static void membarrier_other_cpus(void)
{
	if (num_online_cpus_now() > 1)
		synchronize_rcu();
}

static int membarrier_global_expedited(void)
{
	if (num_online_cpus_now() == 1)
		return 0;
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	mutex_lock(&membarrier_ipi_mutex);
	membarrier_other_cpus();
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	mutex_unlock(&membarrier_ipi_mutex);
	return 0;
}

static int sync_runqueues_membarrier_state(int *mm_state)
{
	if (num_online_cpus_now() == 1) {
		WRITE_ONCE(rq_membarrier_state[smp_processor_id()], state_read(mm_state));
		__atomic_thread_fence(__ATOMIC_SEQ_CST);
		return 0;
	}
	/* Every later context switch sees the new state. */
	synchronize_rcu();
	WRITE_ONCE(rq_membarrier_state[smp_processor_id()], state_read(mm_state));
	return 0;
}

static int membarrier_register_global_expedited(void)
{
	int *st = mm_membarrier_state();
	int ret;

	if (state_read(st) & MEMBARRIER_STATE_GLOBAL_EXPEDITED_READY)
		return 0;
	state_or(st, MEMBARRIER_STATE_GLOBAL_EXPEDITED);
	ret = sync_runqueues_membarrier_state(st);
	if (ret)
		return ret;
	state_or(st, MEMBARRIER_STATE_GLOBAL_EXPEDITED_READY);
	return 0;
}

static int membarrier_private_expedited(int flags, int cpu_id)
{
	int *st = mm_membarrier_state();
	int ready;

	if (flags == MEMBARRIER_FLAG_SYNC_CORE) {
		ready = MEMBARRIER_STATE_PRIVATE_EXPEDITED_SYNC_CORE_READY;
	} else if (flags == MEMBARRIER_FLAG_RSEQ) {
		ready = MEMBARRIER_STATE_PRIVATE_EXPEDITED_RSEQ_READY;
	} else {
		WARN_ON_ONCE(flags);
		ready = MEMBARRIER_STATE_PRIVATE_EXPEDITED_READY;
	}
	if (!(state_read(st) & ready))
		return -EPERM;
	if (flags != MEMBARRIER_FLAG_SYNC_CORE && num_online_cpus_now() == 1)
		return 0;
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	mutex_lock(&membarrier_ipi_mutex);
	if (cpu_id < 0 || (unsigned int)cpu_id < nr_cpu_ids)
		membarrier_other_cpus();
	mutex_unlock(&membarrier_ipi_mutex);
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	return 0;
}

static int membarrier_register_private_expedited(int flags)
{
	int *st = mm_membarrier_state();
	int ready, set;

	if (flags == MEMBARRIER_FLAG_SYNC_CORE) {
		ready = MEMBARRIER_STATE_PRIVATE_EXPEDITED_SYNC_CORE_READY;
		set = MEMBARRIER_STATE_PRIVATE_EXPEDITED | MEMBARRIER_STATE_PRIVATE_EXPEDITED_SYNC_CORE;
	} else if (flags == MEMBARRIER_FLAG_RSEQ) {
		ready = MEMBARRIER_STATE_PRIVATE_EXPEDITED_RSEQ_READY;
		set = MEMBARRIER_STATE_PRIVATE_EXPEDITED | MEMBARRIER_STATE_PRIVATE_EXPEDITED_RSEQ;
	} else {
		WARN_ON_ONCE(flags);
		ready = MEMBARRIER_STATE_PRIVATE_EXPEDITED_READY;
		set = MEMBARRIER_STATE_PRIVATE_EXPEDITED;
	}
	if (state_read(st) & ready)
		return 0;
	state_or(st, set);
	int ret = sync_runqueues_membarrier_state(st);
	if (ret)
		return ret;
	state_or(st, ready);
	return 0;
}

/* Exec installs a new address space: it starts unregistered. */
extern "C" void membarrier_exec_mmap(void)
{
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	WRITE_ONCE(*mm_membarrier_state(), 0);
	WRITE_ONCE(rq_membarrier_state[smp_processor_id()], 0);
}

extern "C" long sys_membarrier(int cmd, unsigned int flags, int cpu_id)
{
	switch (cmd) {
	case MEMBARRIER_CMD_PRIVATE_EXPEDITED_RSEQ:
		if (unlikely(flags && flags != MEMBARRIER_CMD_FLAG_CPU))
			return -EINVAL;
		break;
	default:
		if (unlikely(flags))
			return -EINVAL;
	}
	if (!(flags & MEMBARRIER_CMD_FLAG_CPU))
		cpu_id = -1;

	switch (cmd) {
	case MEMBARRIER_CMD_QUERY:
		return MEMBARRIER_CMD_BITMASK;
	case MEMBARRIER_CMD_GLOBAL:
		if (num_online_cpus_now() > 1)
			synchronize_rcu();
		return 0;
	case MEMBARRIER_CMD_GLOBAL_EXPEDITED:
		return membarrier_global_expedited();
	case MEMBARRIER_CMD_REGISTER_GLOBAL_EXPEDITED:
		return membarrier_register_global_expedited();
	case MEMBARRIER_CMD_PRIVATE_EXPEDITED:
		return membarrier_private_expedited(0, cpu_id);
	case MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED:
		return membarrier_register_private_expedited(0);
	case MEMBARRIER_CMD_PRIVATE_EXPEDITED_SYNC_CORE:
		return membarrier_private_expedited(MEMBARRIER_FLAG_SYNC_CORE, cpu_id);
	case MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED_SYNC_CORE:
		return membarrier_register_private_expedited(MEMBARRIER_FLAG_SYNC_CORE);
	case MEMBARRIER_CMD_PRIVATE_EXPEDITED_RSEQ:
		return membarrier_private_expedited(MEMBARRIER_FLAG_RSEQ, cpu_id);
	case MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED_RSEQ:
		return membarrier_register_private_expedited(MEMBARRIER_FLAG_RSEQ);
	default:
		return -EINVAL;
	}
}

extern "C" long __x64_sys_membarrier(const struct pt_regs *regs)
{
	return sys_membarrier((int)regs->di, (unsigned int)regs->si, (int)regs->dx);
}
