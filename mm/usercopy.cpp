// SPDX-License-Identifier: GPL-2.0
/*
 * The hardened user-copy check: the kernel side of a copy whose length is
 * only known at run time must lie inside one live object (a used part of
 * the current stack, one slab object's user-copy region, one multi-page
 * allocation) and never in kernel text. A violation stops the path before
 * a byte is copied.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/kstrtox.h>
#include <tarvo/sched.h>
#include <tarvo/mm_types.h>
#include <tarvo/uaccess.h>
#include <tarvo/bug.h>
#include <asm/page.h>

#undef pr_fmt
#define pr_fmt(fmt) "usercopy: " fmt

enum { BAD_STACK = -1, NOT_STACK = 0, GOOD_FRAME, GOOD_STACK };

extern "C" char _stext[], _etext[];
extern "C" void __check_heap_object(const void *ptr, unsigned long n, const struct page *page, bool to_user);
extern "C" bool __virt_addr_valid(unsigned long addr);

static bool enable_checks __initdata = true;
static bool bypass_usercopy_checks __ro_after_init;

static int check_stack_object(const void *obj, unsigned long len)
{
	struct task_struct *tsk = current;
	if (!tsk || !tsk->stack)
		return NOT_STACK;
	const char *stack = (const char *)tsk->stack, *stackend = stack + THREAD_SIZE;
	const char *o = (const char *)obj;
	if (o + len <= stack || stackend <= o)
		return NOT_STACK;
	if (o < stack || stackend < o + len)
		return BAD_STACK;
	unsigned long sp;
	asm volatile("mov %%rsp, %0" : "=r"(sp));
	if ((unsigned long)o < sp)
		return BAD_STACK;
	return GOOD_STACK;
}

extern "C" __noreturn void usercopy_abort(const char *name, const char *detail, bool to_user, unsigned long offset,
					   unsigned long len)
{
	pr_emerg("Kernel memory %s attempt detected %s %s%s%s%s (offset %lu, size %lu)!\n",
		 to_user ? "exposure" : "overwrite", to_user ? "from" : "to", name ? name : "unknown?!",
		 detail ? " '" : "", detail ? detail : "", detail ? "'" : "", offset, len);
	BUG();
}

static bool overlaps(const unsigned long ptr, unsigned long n, unsigned long low, unsigned long high)
{
	return !(ptr >= high || ptr + n <= low);
}

static void check_kernel_text_object(unsigned long ptr, unsigned long n, bool to_user)
{
	unsigned long textlow = (unsigned long)_stext, texthigh = (unsigned long)_etext;
	if (overlaps(ptr, n, textlow, texthigh))
		usercopy_abort("kernel text", nullptr, to_user, ptr - textlow, n);
	unsigned long textlow_linear = (unsigned long)__va(__pa(textlow));
	if (textlow_linear == textlow)
		return;
	unsigned long texthigh_linear = (unsigned long)__va(__pa(texthigh));
	if (overlaps(ptr, n, textlow_linear, texthigh_linear))
		usercopy_abort("linear kernel text", nullptr, to_user, ptr - textlow_linear, n);
}

static void check_heap_object(const void *ptr, unsigned long n, bool to_user)
{
	unsigned long addr = (unsigned long)ptr;
	if (!__virt_addr_valid(addr))
		return;
	struct page *page = compound_head(virt_to_page(ptr));
	if (page->flags & (1UL << PG_slab)) {
		__check_heap_object(ptr, n, page, to_user);
	} else if (PageHead(page)) {
		unsigned long offset = addr - (unsigned long)page_address(page);
		if (n > page_size(page) - offset)
			usercopy_abort("page alloc", nullptr, to_user, offset, n);
	}
}

extern "C" void __check_object_size(const void *ptr, unsigned long n, bool to_user)
{
	if (bypass_usercopy_checks || !n)
		return;
	unsigned long addr = (unsigned long)ptr;
	if (addr + (n - 1) < addr)
		usercopy_abort("wrapped address", nullptr, to_user, 0, addr + n);
	if (addr <= 16)
		usercopy_abort("null address", nullptr, to_user, addr, n);
	switch (check_stack_object(ptr, n)) {
	case GOOD_FRAME:
	case GOOD_STACK:
		return;
	case BAD_STACK:
		usercopy_abort("process stack", nullptr, to_user,
			       (unsigned long)__builtin_frame_address(0) - addr, n);
	default:
		break;
	}
	check_heap_object(ptr, n, to_user);
	check_kernel_text_object(addr, n, to_user);
}

static int __init parse_hardened_usercopy(char *str)
{
	if (kstrtobool(str, &enable_checks))
		pr_warn("Invalid option string for hardened_usercopy: '%s'\n", str);
	return 1;
}
__setup("hardened_usercopy=", parse_hardened_usercopy);

static int __init set_hardened_usercopy(void)
{
	if (!enable_checks)
		bypass_usercopy_checks = true;
	return 1;
}
late_initcall(set_hardened_usercopy);
