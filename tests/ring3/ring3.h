/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * The ring-3 test harness (test-only): runs code in user mode before
 * processes exist. A test address space holds code pages copied from the
 * image, shared data pages and one stack per task; tasks enter user mode
 * through the real return-to-user path, and report back through harness
 * system calls. See tests/ring3/README.md.
 */
#include <tarvo/types.h>
#include <tarvo/completion.h>
#include <tarvo/mm_struct.h>

#define RING3_CODE_BASE 0x400000UL
#define RING3_CODE_SLOT_PAGES 3
#define RING3_CODE_SLOTS 8
#define RING3_DATA_BASE 0x600000UL
#define RING3_DATA_PAGES 12
#define RING3_VDSO_BASE 0x700000UL	/* the space's vDSO image, when mapped */
#define RING3_VDSO32_BASE RING3_VDSO_BASE
#define RING3_STACK_TOP 0x800000UL
#define RING3_STACK_STRIDE 0x2000UL	/* one page of stack, one unmapped gap page */
#define RING3_MAX_TASKS 16
#define RING3_MAX_REPORTS 32

struct pt_regs;
struct task_struct;
struct vdso_image;

struct ring3_space {
	struct mm_struct mm;		/* what its tasks' address space says of itself */
	unsigned long pgd;		/* kernel address of the top-level table */
	unsigned long pgd_pa;
	unsigned long code_pages[RING3_CODE_SLOTS * RING3_CODE_SLOT_PAGES];
	unsigned long data_pages[RING3_DATA_PAGES];
	unsigned long stack_pages[RING3_MAX_TASKS];
	unsigned long vdso_page;	/* 0 until ring3_map_vdso */
	u64 *ldt;			/* nullptr until ring3_ldt */
	unsigned long tables[64];	/* page-table pages, freed with the space */
	int nr_tables;
	int nr_code_slots;
	int nr_tasks;
};

/* What a task left behind: its exit value, or the signal that ended it,
 * and every value it reported on the way. */
struct ring3_result {
	bool exited;		/* through the exit call */
	long exit_value;
	int signo;		/* 0 when it exited normally */
	int code;
	int trapno;
	unsigned long addr;
	unsigned long error_code;
	int syscall;		/* SIGSYS: the call and its architecture */
	unsigned int arch;
	int nr_reports;
	long reports[RING3_MAX_REPORTS];
};

struct ring3_task {
	struct ring3_space *space;
	struct task_struct *task;
	unsigned long entry, arg, stack_top;
	unsigned long syscall_work;	/* work bits to start with */
	struct completion done;
	struct ring3_result result;
};

/* Harness calls: rax = RING3_SYS_BASE + n, arguments as for any call. */
#define RING3_SYS_BASE 0x7e5700
#define RING3_SYS_EXIT 0	/* (value): end the task */
#define RING3_SYS_REPORT 1	/* (value): record a value, returns 0 */
#define RING3_SYS_SET_RETURN 2	/* (address): return to that address instead */
#define RING3_SYS_YIELD 3	/* give the processor to the next task */
#define RING3_SYS_RAISE 4	/* (vector, error code): take that exception here, for
				 * exceptions the emulated processor never raises */
#define RING3_SYS_NR_BUILTIN 5
#define RING3_SYS_MAX 16

/* Other areas add calls of their own above the built-in ones. */
typedef long (*ring3_call_t)(struct pt_regs *regs);
int ring3_register_call(unsigned int n, ring3_call_t fn);

struct ring3_space *ring3_space_create(void);
void ring3_space_destroy(struct ring3_space *space);
/* Copy the code around fn into the space; returns fn's user address. */
unsigned long ring3_load(struct ring3_space *space, const void *fn);
/* The shared data pages as the kernel sees them (contiguous for the first
 * page only: use ring3_data_page for the others). */
void *ring3_data(struct ring3_space *space);
void *ring3_data_page(struct ring3_space *space, int i);
/* The space's local descriptor table (RING3_LDT_ENTRIES descriptors,
 * zeroed), loaded for its tasks spawned afterwards, which then stay on the
 * processor they start on; nullptr without memory. */
#define RING3_LDT_ENTRIES 16
u64 *ring3_ldt(struct ring3_space *space);
/* Map a vDSO image (one page at most) at RING3_VDSO_BASE for the tasks
 * spawned afterwards, as the program loader would; returns that address,
 * or 0. A space has one vDSO: the first image mapped stays. */
unsigned long ring3_map_vdso(struct ring3_space *space, const struct vdso_image *image);
/* The kernel's 32-bit entry page. */
unsigned long ring3_map_vdso32(struct ring3_space *space);

/* Start a task at the user address entry with rdi = arg. */
struct ring3_task *ring3_spawn(struct ring3_space *space, unsigned long entry, unsigned long arg);
/* As ring3_spawn, with system-call work bits set on the task first. */
struct ring3_task *ring3_spawn_work(struct ring3_space *space, unsigned long entry, unsigned long arg,
				    unsigned long syscall_work);
void ring3_wait(struct ring3_task *t);
void ring3_task_free(struct ring3_task *t);
/* Load, run one task to its end, copy its result out. */
int ring3_run(struct ring3_space *space, const void *fn, unsigned long arg, struct ring3_result *res);
