// SPDX-License-Identifier: GPL-2.0
/*
 * The scheduling system calls: policy and parameters (legacy and sized
 * forms), the priority ranges, the round-robin interval, yield, affinity,
 * nice and the per-process priority calls. Every policy change goes
 * through __sched_setscheduler (core.cpp), which holds the rules.
 */
#include "sched.h"
#include <tarvo/uaccess.h>
#include <tarvo/rcupdate.h>
#include <tarvo/jiffies.h>
#include <tarvo/time.h>
#include <asm/page_types.h>
#include <asm/syscall.h>

#define SETPARAM_POLICY (-1)

/* The task a pid names in the caller's namespace; 0 is the caller. */
static struct task_struct *find_process_by_pid(pid_t pid)
{
	return pid ? find_task_by_pid_ns(pid, nullptr) : current;
}

/* Looked up under the RCU read lock. Tasks are not freed yet while they can
 * still be found, so no reference is needed past the section. */
static struct task_struct *lookup_task(pid_t pid)
{
	rcu_read_lock();
	struct task_struct *p = find_process_by_pid(pid);
	rcu_read_unlock();
	return p;
}

static int do_sched_setscheduler(pid_t pid, int policy, struct sched_param __user *param)
{
	struct sched_param lparam;

	if (!param || pid < 0)
		return -EINVAL;
	if (copy_from_user(&lparam, param, sizeof(lparam)))
		return -EFAULT;
	struct task_struct *p = lookup_task(pid);
	if (!p)
		return -ESRCH;
	return sched_setscheduler(p, policy, &lparam);
}

/* Reads a sized attribute record: older, shorter records leave the newer
 * fields zero, longer ones are accepted only when the tail is all zero. */
static int sched_copy_attr(struct sched_attr __user *uattr, struct sched_attr *attr)
{
	u32 size;
	int ret;

	memset(attr, 0, sizeof(*attr));
	if (get_user(size, &uattr->size))
		return -EFAULT;
	if (!size)
		size = SCHED_ATTR_SIZE_VER0;
	if (size < SCHED_ATTR_SIZE_VER0 || size > PAGE_SIZE)
		goto err_size;
	if (size > sizeof(*attr)) {
		ret = check_zeroed_user((const char __user *)uattr + sizeof(*attr), size - sizeof(*attr));
		if (ret < 0)
			return ret;
		if (!ret)
			goto err_size;
		size = sizeof(*attr);
	}
	if (copy_from_user(attr, uattr, size))
		return -EFAULT;
	if ((attr->sched_flags & SCHED_FLAG_UTIL_CLAMP) && size < SCHED_ATTR_SIZE_VER1)
		return -EINVAL;
	attr->sched_nice = clamp(attr->sched_nice, MIN_NICE, MAX_NICE);
	return 0;

err_size:
	if (put_user((u32)sizeof(*attr), &uattr->size))
		return -EFAULT;
	return -E2BIG;
}

static void get_params(struct task_struct *p, struct sched_attr *attr)
{
	if (task_has_dl_policy(p))
		__getparam_dl(p, attr);
	else if (task_has_rt_policy(p))
		attr->sched_priority = p->rt_priority;
	else
		attr->sched_nice = task_nice(p);
}

SYSCALL_DEFINE3(sched_setscheduler, pid_t, pid, int, policy, struct sched_param __user *, param)
{
	if (policy < 0)
		return -EINVAL;
	return do_sched_setscheduler(pid, policy, param);
}

SYSCALL_DEFINE2(sched_setparam, pid_t, pid, struct sched_param __user *, param)
{
	return do_sched_setscheduler(pid, SETPARAM_POLICY, param);
}

SYSCALL_DEFINE3(sched_setattr, pid_t, pid, struct sched_attr __user *, uattr, unsigned int, flags)
{
	struct sched_attr attr;
	int ret;

	if (!uattr || pid < 0 || flags)
		return -EINVAL;
	ret = sched_copy_attr(uattr, &attr);
	if (ret)
		return ret;
	if ((int)attr.sched_policy < 0)
		return -EINVAL;
	if (attr.sched_flags & SCHED_FLAG_KEEP_POLICY)
		attr.sched_policy = (u32)SETPARAM_POLICY;
	struct task_struct *p = lookup_task(pid);
	if (!p)
		return -ESRCH;
	if (attr.sched_flags & SCHED_FLAG_KEEP_PARAMS)
		get_params(p, &attr);
	return sched_setattr(p, &attr);
}

SYSCALL_DEFINE1(sched_getscheduler, pid_t, pid)
{
	if (pid < 0)
		return -EINVAL;
	rcu_read_lock();
	struct task_struct *p = find_process_by_pid(pid);
	long ret = -ESRCH;
	if (p)
		ret = p->policy | (p->sched_reset_on_fork ? SCHED_RESET_ON_FORK : 0);
	rcu_read_unlock();
	return ret;
}

SYSCALL_DEFINE2(sched_getparam, pid_t, pid, struct sched_param __user *, param)
{
	struct sched_param lp = { 0 };

	if (!param || pid < 0)
		return -EINVAL;
	rcu_read_lock();
	struct task_struct *p = find_process_by_pid(pid);
	if (!p) {
		rcu_read_unlock();
		return -ESRCH;
	}
	if (task_has_rt_policy(p))
		lp.sched_priority = p->rt_priority;
	rcu_read_unlock();
	return copy_to_user(param, &lp, sizeof(lp)) ? -EFAULT : 0;
}

SYSCALL_DEFINE4(sched_getattr, pid_t, pid, struct sched_attr __user *, uattr, unsigned int, usize, unsigned int, flags)
{
	struct sched_attr kattr = {};

	if (!uattr || pid < 0 || usize > PAGE_SIZE || usize < SCHED_ATTR_SIZE_VER0 || flags)
		return -EINVAL;
	rcu_read_lock();
	struct task_struct *p = find_process_by_pid(pid);
	if (!p) {
		rcu_read_unlock();
		return -ESRCH;
	}
	kattr.sched_policy = p->policy;
	if (p->sched_reset_on_fork)
		kattr.sched_flags |= SCHED_FLAG_RESET_ON_FORK;
	get_params(p, &kattr);
	kattr.sched_flags &= SCHED_FLAG_ALL;
	rcu_read_unlock();
	/* Utilisation clamps are not kept: their fields stay zero. */
	kattr.size = min_t(u32, usize, sizeof(kattr));
	return copy_to_user(uattr, &kattr, kattr.size) ? -EFAULT : 0;
}

static long priority_bound(int policy, bool max)
{
	switch (policy) {
	case SCHED_FIFO:
	case SCHED_RR:
		return max ? MAX_RT_PRIO - 1 : 1;
	case SCHED_DEADLINE:
	case SCHED_NORMAL:
	case SCHED_BATCH:
	case SCHED_IDLE:
		return 0;
	}
	return -EINVAL;
}

SYSCALL_DEFINE1(sched_get_priority_max, int, policy)
{
	return priority_bound(policy, true);
}

SYSCALL_DEFINE1(sched_get_priority_min, int, policy)
{
	return priority_bound(policy, false);
}

/* The task's time slice under its class, or -errno. */
static long sched_rr_get_interval(pid_t pid, struct timespec64 *t)
{
	if (pid < 0)
		return -EINVAL;
	struct task_struct *p = lookup_task(pid);
	if (!p)
		return -ESRCH;
	unsigned int time_slice = 0;
	{
		task_rq_guard g(p);
		if (p->sched_class->get_rr_interval)
			time_slice = p->sched_class->get_rr_interval(g.rq(), p);
	}
	jiffies_to_timespec64(time_slice, t);
	return 0;
}

SYSCALL_DEFINE2(sched_rr_get_interval, pid_t, pid, struct __kernel_timespec __user *, interval)
{
	struct timespec64 t;
	long ret = sched_rr_get_interval(pid, &t);
	if (ret == 0)
		ret = put_timespec64(&t, interval) ? -EFAULT : 0;
	return ret;
}

SYSCALL_DEFINE0(sched_yield)
{
	do_sched_yield();
	return 0;
}

/* Affinity masks are read in whole words of the system's mask size: a
 * shorter user mask leaves the higher processors clear, a longer one is cut. */
static int get_user_cpu_mask(unsigned long __user *user_mask_ptr, unsigned int len, struct cpumask *new_mask)
{
	if (len < cpumask_size())
		cpumask_clear(new_mask);
	else if (len > cpumask_size())
		len = cpumask_size();
	return copy_from_user(new_mask, user_mask_ptr, len) ? -EFAULT : 0;
}

SYSCALL_DEFINE3(sched_setaffinity, pid_t, pid, unsigned int, len, unsigned long __user *, user_mask_ptr)
{
	cpumask_t new_mask;
	int ret = get_user_cpu_mask(user_mask_ptr, len, &new_mask);
	if (ret)
		return ret;
	return sched_setaffinity(pid, &new_mask);
}

SYSCALL_DEFINE3(sched_getaffinity, pid_t, pid, unsigned int, len, unsigned long __user *, user_mask_ptr)
{
	cpumask_t mask;

	if ((unsigned long)len * BITS_PER_BYTE < nr_cpu_ids)
		return -EINVAL;
	if (len & (sizeof(unsigned long) - 1))
		return -EINVAL;
	cpumask_clear(&mask);
	long ret = sched_getaffinity(pid, &mask);
	if (ret)
		return ret;
	unsigned int retlen = min_t(unsigned int, len, cpumask_size());
	return copy_to_user(user_mask_ptr, &mask, retlen) ? -EFAULT : (long)retlen;
}

static long do_nice(long increment)
{
	increment = clamp(increment, -40L, 40L);
	long nice = clamp((long)task_nice(current) + increment, (long)MIN_NICE, (long)MAX_NICE);
	if (increment < 0 && !can_nice(current, nice))
		return -EPERM;
	set_user_nice(current, nice);
	return 0;
}

/* Priorities by process, process group or user. */
#define PRIO_PROCESS 0
#define PRIO_PGRP 1
#define PRIO_USER 2

/*
 * The tasks a (which, who) pair names. Process groups and the system-wide
 * task walk come with processes; until then a group or user matches the
 * caller when it names the caller's own.
 */
static struct task_struct *prio_target(int which, int who)
{
	switch (which) {
	case PRIO_PROCESS:
		return find_process_by_pid(who);
	case PRIO_PGRP:
		return (!who || who == current->tgid) ? current : nullptr;
	case PRIO_USER:
		return (!who || (unsigned int)who == current->sched_cred_euid) ? current : nullptr;
	}
	return nullptr;
}

static int set_one_prio(struct task_struct *p, int niceval, int error)
{
	if (current->sched_cred_euid != p->sched_cred_euid && current->sched_cred_euid != 0)
		return -EPERM;
	if (niceval < task_nice(p) && !can_nice(p, niceval))
		return -EACCES;
	set_user_nice(p, niceval);
	return error == -ESRCH ? 0 : error;
}

SYSCALL_DEFINE3(setpriority, int, which, int, who, int, niceval)
{
	if (which > PRIO_USER || which < PRIO_PROCESS)
		return -EINVAL;
	niceval = clamp(niceval, MIN_NICE, MAX_NICE);
	rcu_read_lock();
	struct task_struct *p = prio_target(which, who);
	int error = p ? set_one_prio(p, niceval, -ESRCH) : -ESRCH;
	rcu_read_unlock();
	return error;
}

SYSCALL_DEFINE2(getpriority, int, which, int, who)
{
	if (which > PRIO_USER || which < PRIO_PROCESS)
		return -EINVAL;
	rcu_read_lock();
	struct task_struct *p = prio_target(which, who);
	long ret = p ? 20 - task_nice(p) : -ESRCH;
	rcu_read_unlock();
	return ret;
}

/* The 32-bit table: the same calls with arguments from the 32-bit registers. */
#define IA32_ARG(r, n) ((unsigned int)(COMPAT_ARG_##n(r)))
#define COMPAT_ARG_1(r) (r)->bx
#define COMPAT_ARG_2(r) (r)->cx
#define COMPAT_ARG_3(r) (r)->dx
#define COMPAT_ARG_4(r) (r)->si
#define IA32_PTR(r, n) ((void __user *)(unsigned long)IA32_ARG(r, n))

extern "C" {
long __ia32_sys_sched_setscheduler(const struct pt_regs *r)
{
	return __do_sys_sched_setscheduler((int)IA32_ARG(r, 1), (int)IA32_ARG(r, 2),
					   (struct sched_param __user *)IA32_PTR(r, 3));
}
long __ia32_sys_sched_setparam(const struct pt_regs *r)
{
	return __do_sys_sched_setparam((int)IA32_ARG(r, 1), (struct sched_param __user *)IA32_PTR(r, 2));
}
long __ia32_sys_sched_getscheduler(const struct pt_regs *r)
{
	return __do_sys_sched_getscheduler((int)IA32_ARG(r, 1));
}
long __ia32_sys_sched_getparam(const struct pt_regs *r)
{
	return __do_sys_sched_getparam((int)IA32_ARG(r, 1), (struct sched_param __user *)IA32_PTR(r, 2));
}
long __ia32_sys_sched_setattr(const struct pt_regs *r)
{
	return __do_sys_sched_setattr((int)IA32_ARG(r, 1), (struct sched_attr __user *)IA32_PTR(r, 2), IA32_ARG(r, 3));
}
long __ia32_sys_sched_getattr(const struct pt_regs *r)
{
	return __do_sys_sched_getattr((int)IA32_ARG(r, 1), (struct sched_attr __user *)IA32_PTR(r, 2), IA32_ARG(r, 3),
				      IA32_ARG(r, 4));
}
long __ia32_sys_sched_get_priority_max(const struct pt_regs *r)
{
	return __do_sys_sched_get_priority_max((int)IA32_ARG(r, 1));
}
long __ia32_sys_sched_get_priority_min(const struct pt_regs *r)
{
	return __do_sys_sched_get_priority_min((int)IA32_ARG(r, 1));
}
long __ia32_sys_sched_yield(const struct pt_regs *r)
{
	return __do_sys_sched_yield();
}
long __ia32_sys_sched_rr_get_interval(const struct pt_regs *r)
{
	return __do_sys_sched_rr_get_interval((int)IA32_ARG(r, 1), (struct __kernel_timespec __user *)IA32_PTR(r, 2));
}
long __ia32_sys_sched_rr_get_interval_time32(const struct pt_regs *r)
{
	struct timespec64 t;
	long ret = sched_rr_get_interval((int)IA32_ARG(r, 1), &t);
	if (ret == 0)
		ret = put_old_timespec32(&t, IA32_PTR(r, 2)) ? -EFAULT : 0;
	return ret;
}
/* The 32-bit mask is the same bit string in 32-bit words, and so the same bytes. */
long __ia32_compat_sys_sched_setaffinity(const struct pt_regs *r)
{
	return __do_sys_sched_setaffinity((int)IA32_ARG(r, 1), IA32_ARG(r, 2), (unsigned long __user *)IA32_PTR(r, 3));
}
long __ia32_compat_sys_sched_getaffinity(const struct pt_regs *r)
{
	return __do_sys_sched_getaffinity((int)IA32_ARG(r, 1), IA32_ARG(r, 2), (unsigned long __user *)IA32_PTR(r, 3));
}
long __ia32_sys_nice(const struct pt_regs *r)
{
	return do_nice((int)IA32_ARG(r, 1));
}
long __ia32_sys_getpriority(const struct pt_regs *r)
{
	return __do_sys_getpriority((int)IA32_ARG(r, 1), (int)IA32_ARG(r, 2));
}
long __ia32_sys_setpriority(const struct pt_regs *r)
{
	return __do_sys_setpriority((int)IA32_ARG(r, 1), (int)IA32_ARG(r, 2), (int)IA32_ARG(r, 3));
}
}
