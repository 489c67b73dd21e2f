// SPDX-License-Identifier: GPL-2.0
/*
 * The 32-bit dispatcher (int 0x80, SYSENTER, compatibility-mode SYSCALL),
 * generated from its list as the 64-bit one is.
 */
#include <tarvo/kernel.h>
#include <asm/syscall.h>

extern "C" long __ia32_sys_ni_syscall(const struct pt_regs *regs)
{
	return -ENOSYS;
}

#define __SYSCALL(nr, name) \
	asm(".weak __ia32_sys_" #name "\n.set __ia32_sys_" #name ", __ia32_sys_ni_syscall\n");
#define __SYSCALL_COMPAT(nr, name) \
	asm(".weak __ia32_compat_sys_" #name "\n.set __ia32_compat_sys_" #name ", __ia32_sys_ni_syscall\n");
#define __SYSCALL_NI(nr)
#include <uapi/tarvo/syscall_32.def>
#undef __SYSCALL
#undef __SYSCALL_COMPAT

#define __SYSCALL(nr, name) extern "C" long __ia32_sys_##name(const struct pt_regs *);
#define __SYSCALL_COMPAT(nr, name) extern "C" long __ia32_compat_sys_##name(const struct pt_regs *);
#include <uapi/tarvo/syscall_32.def>
#undef __SYSCALL
#undef __SYSCALL_COMPAT

extern "C" long ia32_sys_call(const struct pt_regs *regs, unsigned int nr)
{
	switch (nr) {
#define __SYSCALL(nr, name) case nr: return __ia32_sys_##name(regs);
#define __SYSCALL_COMPAT(nr, name) case nr: return __ia32_compat_sys_##name(regs);
#include <uapi/tarvo/syscall_32.def>
#undef __SYSCALL
#undef __SYSCALL_COMPAT
	default:
		return __ia32_sys_ni_syscall(regs);
	}
}
#undef __SYSCALL_NI

#define __SYSCALL(nr, name) +1
#define __SYSCALL_COMPAT(nr, name) +1
#define __SYSCALL_NI(nr) +1
static_assert(0
#include <uapi/tarvo/syscall_32.def>
	      == IA32_NR_syscalls);
