// SPDX-License-Identifier: GPL-2.0
/* Which addresses are kernel code, and the image's exception table. */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/kallsyms.h>
#include <tarvo/context_tracking.h>
#include <asm/extable.h>
#include <asm/vsyscall.h>

extern "C" char _stext[], _etext[], _sinittext[], _einittext[];

/* Cleared by the image build once it has sorted the table. */
u32 main_extable_sort_needed = 1;

static inline bool is_kernel_text(unsigned long addr)
{
	return addr >= (unsigned long)_stext && addr < (unsigned long)_etext;
}

static inline bool is_kernel_inittext(unsigned long addr)
{
	return addr >= (unsigned long)_sinittext && addr < (unsigned long)_einittext;
}

bool core_kernel_text(unsigned long addr)
{
	if (is_kernel_text(addr))
		return true;
	if (system_state < SYSTEM_FREEING_INITMEM && is_kernel_inittext(addr))
		return true;
	return in_gate_area_no_mm(addr);
}

/* Then code made at run time, each source asked under RCU: modules,
 * ftrace trampolines, kprobe slots, BPF images. From an NMI or the idle
 * loop RCU may not be watching; it is made to for the lookups. */
int kernel_text_address(unsigned long addr)
{
	bool no_rcu;
	int ret = 1;

	if (core_kernel_text(addr))
		return 1;
	no_rcu = !rcu_is_watching_ct();
	if (no_rcu)
		ct_nmi_enter();
	if (is_module_text_address(addr))
		goto out;
	if (is_ftrace_trampoline(addr))
		goto out;
	if (is_kprobe_insn_slot_addr(addr))
		goto out;
	if (is_bpf_text_address(addr))
		goto out;
	ret = 0;
out:
	if (no_rcu)
		ct_nmi_exit();
	return ret;
}

int __kernel_text_address(unsigned long addr)
{
	if (kernel_text_address(addr))
		return 1;
	/* Saved traces may still name init functions after boot. */
	return is_kernel_inittext(addr);
}

/* Function pointers point into the image or into a module, never into
 * generated code. */
int func_ptr_is_kernel_text(void *ptr)
{
	unsigned long addr = (unsigned long)ptr;

	if (core_kernel_text(addr))
		return 1;
	return is_module_text_address(addr);
}

const struct exception_table_entry *search_kernel_exception_table(unsigned long addr)
{
	return search_extable(__start___ex_table, __stop___ex_table - __start___ex_table, addr);
}

const struct exception_table_entry *search_exception_tables(unsigned long addr)
{
	const struct exception_table_entry *e = search_kernel_exception_table(addr);
	if (!e)
		e = search_module_extables(addr);
	if (!e)
		e = search_bpf_extables(addr);
	return e;
}

extern "C" void __init sort_main_extable(void)
{
	if (main_extable_sort_needed && __stop___ex_table - __start___ex_table > 0) {
		pr_notice("Sorting __ex_table...\n");
		sort_extable(__start___ex_table, __stop___ex_table);
	}
}
