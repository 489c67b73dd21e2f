// SPDX-License-Identifier: GPL-2.0
/*
 * Kernel memory accesses that may fault: each unit is one guarded load and
 * one store, a fault ends the copy through the exception table, and no
 * fault is ever serviced.
 */
#include <tarvo/kernel.h>
#include <tarvo/errno.h>
#include <tarvo/uaccess.h>
#include <asm/extable.h>

/* User addresses are never read through the kernel accessors. */
extern "C" bool copy_from_kernel_nofault_allowed(const void *unsafe_src, size_t size)
{
	unsigned long addr = (unsigned long)unsafe_src;
	/* The kernel half of a 4-level address space, without wrapping. */
	return addr >= 0xffff800000000000UL && addr + size >= addr;
}

/* One guarded unit: false if the load or the store faulted. */
template <typename T> static __always_inline bool nofault_unit(void *dst, const void *src)
{
	T val;
	int err = 0;
	asm volatile("1:	mov (%[src]), %[val]\n"
		     "2:	mov %[val], (%[dst])\n"
		     "3:\n"
		     ".section .fixup,\"ax\"\n"
		     "4:	movl $1, %[err]\n"
		     "	jmp 3b\n"
		     ".previous\n" _ASM_EXTABLE(1b, 4b) _ASM_EXTABLE(2b, 4b)
		     : [err] "+r"(err), [val] "=&r"(val)
		     : [src] "r"(src), [dst] "r"(dst)
		     : "memory");
	return !err;
}

static long copy_units(void *dst, const void *src, size_t size)
{
	char *d = (char *)dst;
	const char *s = (const char *)src;
	pagefault_disable();
	bool ok = true;
	for (; ok && size >= 8; size -= 8, d += 8, s += 8)
		ok = nofault_unit<u64>(d, s);
	if (ok && size >= 4) {
		ok = nofault_unit<u32>(d, s);
		size -= 4, d += 4, s += 4;
	}
	if (ok && size >= 2) {
		ok = nofault_unit<u16>(d, s);
		size -= 2, d += 2, s += 2;
	}
	if (ok && size)
		ok = nofault_unit<u8>(d, s);
	pagefault_enable();
	return ok ? 0 : -EFAULT;
}

extern "C" long copy_from_kernel_nofault(void *dst, const void *src, size_t size)
{
	if (!copy_from_kernel_nofault_allowed(src, size))
		return -ERANGE;
	return copy_units(dst, src, size);
}

extern "C" long copy_to_kernel_nofault(void *dst, const void *src, size_t size)
{
	return copy_units(dst, src, size);
}

extern "C" long strncpy_from_kernel_nofault(char *dst, const void *unsafe_addr, long count)
{
	if (count <= 0)
		return 0;
	if (!copy_from_kernel_nofault_allowed(unsafe_addr, count))
		return -ERANGE;
	const char *src = (const char *)unsafe_addr;
	long i = 0;
	pagefault_disable();
	for (; i < count; i++) {
		if (!nofault_unit<u8>(dst + i, src + i)) {
			pagefault_enable();
			dst[i] = '\0';
			return -EFAULT;
		}
		if (!dst[i]) {
			i++;
			break;
		}
	}
	pagefault_enable();
	dst[i - 1] = '\0';
	return i;
}
