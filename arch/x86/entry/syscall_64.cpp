// SPDX-License-Identifier: GPL-2.0
/*
 * The 64-bit and x32 dispatchers: a switch over the number, generated from
 * the one list of calls, with a direct call per case. A call whose entry
 * function does not exist yet is bound to the "no such call" entry by a
 * weak alias, so adding a call is its name in the list and its body.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/moduleparam.h>
#include <tarvo/kstrtox.h>
#include <tarvo/sprintf.h>
#include <asm/syscall.h>

extern "C" long __x64_sys_ni_syscall(const struct pt_regs *regs)
{
	return -ENOSYS;
}

/* Weak bindings of every named call to the "no such call" entry. */
#define __SYSCALL(nr, name) \
	asm(".weak __x64_sys_" #name "\n.set __x64_sys_" #name ", __x64_sys_ni_syscall\n");
#define __SYSCALL_NI(nr)
#define __SYSCALL_X32(nr, name) \
	asm(".weak __x64_" #name "\n.set __x64_" #name ", __x64_sys_ni_syscall\n");
#define __SYSCALL_X32_NI(nr)
#include <uapi/tarvo/syscall_64.def>
#include <uapi/tarvo/syscall_x32.def>
#undef __SYSCALL
#undef __SYSCALL_X32

#define __SYSCALL(nr, name) extern "C" long __x64_sys_##name(const struct pt_regs *);
#define __SYSCALL_X32(nr, name) extern "C" long __x64_##name(const struct pt_regs *);
#include <uapi/tarvo/syscall_64.def>
#include <uapi/tarvo/syscall_x32.def>
#undef __SYSCALL
#undef __SYSCALL_NI
#undef __SYSCALL_X32
#undef __SYSCALL_X32_NI

extern "C" long x64_sys_call(const struct pt_regs *regs, unsigned int nr)
{
	switch (nr) {
#define __SYSCALL(nr, name) case nr: return __x64_sys_##name(regs);
#define __SYSCALL_NI(nr)
#include <uapi/tarvo/syscall_64.def>
#undef __SYSCALL
#undef __SYSCALL_NI
	default:
		return __x64_sys_ni_syscall(regs);
	}
}

/* Native calls that take pointers to 32-bit layouts have x32 slots of
 * their own; their native numbers are unassigned in the x32 numbering. */
static constexpr bool x32_native_unassigned(unsigned int nr)
{
	switch (nr) {
#define __SYSCALL_X32_NI(nr) case nr: return true;
#define __SYSCALL_X32(nr, name)
#include <uapi/tarvo/syscall_x32.def>
#undef __SYSCALL_X32_NI
#undef __SYSCALL_X32
	default:
		return false;
	}
}

extern "C" long x32_sys_call(const struct pt_regs *regs, unsigned int nr)
{
	switch (nr) {
#define __SYSCALL(nr, name) \
	case nr: return x32_native_unassigned(nr) ? __x64_sys_ni_syscall(regs) : __x64_sys_##name(regs);
#define __SYSCALL_NI(nr)
#define __SYSCALL_X32(nr, name) case nr: return __x64_##name(regs);
#define __SYSCALL_X32_NI(nr)
#include <uapi/tarvo/syscall_64.def>
#include <uapi/tarvo/syscall_x32.def>
#undef __SYSCALL
#undef __SYSCALL_NI
#undef __SYSCALL_X32
#undef __SYSCALL_X32_NI
	default:
		return __x64_sys_ni_syscall(regs);
	}
}

/* For tracing: number to entry function and to name. The dispatch itself
 * never reads these. */
#define __SYSCALL(nr, name) [nr] = __x64_sys_##name,
#define __SYSCALL_NI(nr) [nr] = __x64_sys_ni_syscall,
extern "C" const sys_call_ptr_t sys_call_table[NR_syscalls] = {
#include <uapi/tarvo/syscall_64.def>
};
#undef __SYSCALL
#undef __SYSCALL_NI

#define __SYSCALL(nr, name) [nr] = #name,
#define __SYSCALL_NI(nr) [nr] = "ni_syscall",
extern "C" const char *const sys_call_names[NR_syscalls] = {
#include <uapi/tarvo/syscall_64.def>
};
#undef __SYSCALL
#undef __SYSCALL_NI

/* Every slot filled, and the list ends where the table does. */
#define __SYSCALL(nr, name) +1
#define __SYSCALL_NI(nr) +1
static_assert(0
#include <uapi/tarvo/syscall_64.def>
	      == NR_syscalls);
#undef __SYSCALL
#undef __SYSCALL_NI

/* "syscall.x32": can only be switched on, at boot. */
bool x32_enabled __ro_after_init;

static int x32_param_set(const char *val, const struct kernel_param *p)
{
	bool enabled;
	int ret = kstrtobool(val, &enabled);
	if (ret)
		return ret;
	if (enabled && !x32_enabled) {
		x32_enabled = true;
		pr_info("Enabled x32 syscalls\n");
	}
	return 0;
}

static int x32_param_get(char *buffer, const struct kernel_param *p)
{
	return sprintf(buffer, "%c\n", x32_enabled ? 'Y' : 'N');
}

static const struct kernel_param_ops x32_param_ops = {
	.set = x32_param_set,
	.get = x32_param_get,
};

#undef MODULE_PARAM_PREFIX
#define MODULE_PARAM_PREFIX "syscall."
module_param_cb(x32, &x32_param_ops, nullptr, 0444);
