/* SPDX-License-Identifier: GPL-2.0 */
/* Link map of the image: linked at the top 2 GiB, loaded at 16 MiB. */
#include <asm/page_types.h>

OUTPUT_FORMAT("elf64-x86-64", "elf64-x86-64", "elf64-x86-64")
OUTPUT_ARCH(i386:x86-64)
ENTRY(phys_startup_64)

PHDRS {
	text PT_LOAD FLAGS(5);
	data PT_LOAD FLAGS(7);
	note PT_NOTE FLAGS(0);
}

SECTIONS
{
	. = __START_KERNEL;
	phys_startup_64 = ABSOLUTE(startup_64 - LOAD_OFFSET);

	.text : AT(ADDR(.text) - LOAD_OFFSET) {
		_text = .;
		_stext = .;
		KEEP(*(.head.text))
		. = ALIGN(16);
		*(.text.hot .text.hot.*)
		. = ALIGN(8);
		__lock_text_start = .;
		*(.spinlock.text)
		__lock_text_end = .;
		__cpuidle_text_start = .;
		*(.cpuidle.text)
		__cpuidle_text_end = .;
		*(.text .text.*)
		*(.text.unlikely .text.unlikely.*)
		*(.fixup)
		. = ALIGN(16);
		_etext = .;
	} :text = 0xcccc

	. = ALIGN(PAGE_SIZE);
	.rodata : AT(ADDR(.rodata) - LOAD_OFFSET) {
		__start_rodata = .;
		*(.rodata .rodata.*)
		. = ALIGN(8);
		__start___ex_table = .;
		KEEP(*(__ex_table))
		__stop___ex_table = .;
	} :text

	.notes : AT(ADDR(.notes) - LOAD_OFFSET) {
		__start_notes = .;
		KEEP(*(.note.*))
		__stop_notes = .;
	} :text :note

	.init_array : AT(ADDR(.init_array) - LOAD_OFFSET) {
		__init_array_start = .;
		KEEP(*(.init_array .init_array.* .ctors .ctors.*))
		__init_array_end = .;
	} :text

	. = ALIGN(PAGE_SIZE);
	__end_rodata = .;

	.data : AT(ADDR(.data) - LOAD_OFFSET) {
		_sdata = .;
		. = ALIGN(PAGE_SIZE);
		*(.data..page_aligned)
		. = ALIGN(PAGE_SIZE);
		__start_ro_after_init = .;
		*(.data..ro_after_init)
		__end_ro_after_init = .;
		/* The per-CPU template: each processor's unit starts as a copy. */
		. = ALIGN(PAGE_SIZE);
		__per_cpu_load = .;
		__per_cpu_start = .;
		*(.data..percpu..first)
		. = ALIGN(PAGE_SIZE);
		*(.data..percpu..page_aligned)
		. = ALIGN(64);
		*(.data..percpu..read_mostly)
		. = ALIGN(64);
		*(.data..percpu)
		*(.data..percpu..shared_aligned)
		. = ALIGN(64);
		__per_cpu_end = .;
		*(.data .data.*)
		/* Writable: once-warnings mark themselves done. */
		. = ALIGN(4);
		__start___bug_table = .;
		KEEP(*(__bug_table))
		__stop___bug_table = .;
		. = ALIGN(8);
		__start___dyndbg = .;
		KEEP(*(__dyndbg))
		__stop___dyndbg = .;
		_edata = .;
	} :data

	. = ALIGN(PAGE_SIZE);
	.init : AT(ADDR(.init) - LOAD_OFFSET) {
		__init_begin = .;
		_sinittext = .;
		*(.init.text .init.text.*)
		_einittext = .;
		. = ALIGN(16);
		*(.init.data .init.data.*)
		*(.init.rodata .init.rodata.*)
		. = ALIGN(8);
		__setup_start = .;
		KEEP(*(.init.setup))
		__setup_end = .;
		. = ALIGN(8);
		__param_start = .;
		KEEP(*(__param))
		__param_end = .;
		. = ALIGN(8);
		__ktest_suites_start = .;
		KEEP(*(.ktest_suites))
		__ktest_suites_end = .;
		. = ALIGN(4);
		__initcall_start = .;
		KEEP(*(.initcallearly.init))
		__initcall0_start = .;
		KEEP(*(.initcall0.init)) KEEP(*(.initcall0s.init))
		__initcall1_start = .;
		KEEP(*(.initcall1.init)) KEEP(*(.initcall1s.init))
		__initcall2_start = .;
		KEEP(*(.initcall2.init)) KEEP(*(.initcall2s.init))
		__initcall3_start = .;
		KEEP(*(.initcall3.init)) KEEP(*(.initcall3s.init))
		__initcall4_start = .;
		KEEP(*(.initcall4.init)) KEEP(*(.initcall4s.init))
		__initcall5_start = .;
		KEEP(*(.initcall5.init)) KEEP(*(.initcall5s.init)) KEEP(*(.initcallrootfs.init))
		__initcall6_start = .;
		KEEP(*(.initcall6.init)) KEEP(*(.initcall6s.init))
		__initcall7_start = .;
		KEEP(*(.initcall7.init)) KEEP(*(.initcall7s.init))
		__initcall_end = .;
		__con_initcall_start = .;
		KEEP(*(.con_initcall.init))
		__con_initcall_end = .;
		. = ALIGN(PAGE_SIZE);
		__init_end = .;
	} :data

	/* Last of the loaded sections: its size changes between the two
	 * links and nothing whose address it lists may move. */
	.kallsyms : AT(ADDR(.kallsyms) - LOAD_OFFSET) {
		KEEP(*(.kallsyms))
	} :data

	. = ALIGN(PAGE_SIZE);
	.bss (NOLOAD) : AT(ADDR(.bss) - LOAD_OFFSET) {
		__bss_start = .;
		*(.bss..page_aligned)
		*(.bss .bss.*)
		*(COMMON)
		. = ALIGN(PAGE_SIZE);
		__bss_stop = .;
	} :data

	/* The early bump allocator's area: set-up seals it, and memory past
	 * what it handed out goes back to the allocator. */
	. = ALIGN(PAGE_SIZE);
	.brk (NOLOAD) : AT(ADDR(.brk) - LOAD_OFFSET) {
		__brk_base = .;
		. += 64 * 1024;
		*(.brk_reservation)
		__brk_limit = .;
	} :data

	. = ALIGN(PAGE_SIZE);
	_end = .;

	/* Not loaded: read by the image build to make the unwind tables. */
	.eh_frame 0 (INFO) : { *(.eh_frame) }
	.unwind_hints 0 (INFO) : { KEEP(*(.unwind_hints)) }

	/DISCARD/ : {
		*(.eh_frame_hdr) *(.comment) *(.note.GNU-stack) *(.exit.text) *(.discard)
	}
}

ASSERT(__init_array_end == __init_array_start, "the image must have no global constructors")
