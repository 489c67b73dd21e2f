/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The ways into the kernel and back out: the 64-bit SYSCALL entry, the
 * exception and interrupt stubs, the common register-saving entry and the
 * return roads (SYSRET for plain system-call returns, IRET for the rest),
 * and the stack switch between tasks.
 *
 * The entry's per-CPU words (the parked user stack pointer and the current
 * stack top) are reached through the kernel's GS base, after SWAPGS on the
 * way in from user mode.
 */
#include <asm/page_types.h>
#include <asm/calling.h>
#include <asm/unwind_hints.h>
#include <asm/uaccess.h>

#define TSS_sp0 4
#define TSS_sp2 20
#define ENOSYS 38
#define MSR_GS_BASE_NR 0xc0000101
#define X86_EFLAGS_FIXED 0x0002
#define X86_EFLAGS_TF 0x0100
#define X86_EFLAGS_NT 0x4000
#define X86_EFLAGS_AC 0x40000

	.text

/*
 * SYSCALL from 64-bit user mode: rcx = return address, r11 = flags, the
 * processor masked interrupts, the direction, trap and AC flags.
 */
	.globl entry_SYSCALL_64
	.type entry_SYSCALL_64, @function
	.p2align 4
entry_SYSCALL_64:
	swapgs
	movq %rsp, %gs:cpu_tss_rw+TSS_sp2(%rip)
	movq %gs:cpu_current_top_of_stack(%rip), %rsp

	pushq $__USER_DS			/* ss */
	pushq %gs:cpu_tss_rw+TSS_sp2(%rip)		/* sp */
	pushq %r11				/* flags */
	pushq $__USER_CS			/* cs */
	pushq %rcx				/* ip */
	pushq %rax				/* orig_ax */
	PUSH_AND_CLEAR_REGS rax=$-ENOSYS
	UNWIND_HINT_REGS

	movq %rsp, %rdi
	movslq %eax, %rsi
	call do_syscall_64		/* true: the frame allows SYSRET */
	testb %al, %al
	jz swapgs_restore_regs_and_return_to_usermode

	/* rcx and r11 come back equal to the return address and flags. */
	POP_REGS
	movq RSP-ORIG_RAX(%rsp), %rsp
	swapgs
	sysretq
	.size entry_SYSCALL_64, . - entry_SYSCALL_64

/*
 * SYSCALL from compatibility mode: ecx = return address, r11 = flags, the
 * second argument in ebp (ecx is taken). The frame gets it in cx.
 */
	.globl entry_SYSCALL_compat
	.type entry_SYSCALL_compat, @function
	.p2align 4
entry_SYSCALL_compat:
	swapgs
	movq %rsp, %gs:cpu_tss_rw+TSS_sp2(%rip)
	movq %gs:cpu_current_top_of_stack(%rip), %rsp
	movl %eax, %eax

	pushq $__USER_DS
	pushq %gs:cpu_tss_rw+TSS_sp2(%rip)
	pushq %r11
	pushq $__USER32_CS
	pushq %rcx
	pushq %rax
	movl %edi, %edi
	movl %esi, %esi
	movl %edx, %edx
	movl %ebp, %ebp
	PUSH_AND_CLEAR_REGS rcx=%rbp, rax=$-ENOSYS
	UNWIND_HINT_REGS
	movq %rsp, %rdi
	call do_fast_syscall_32		/* true: the frame allows SYSRETL */
	testb %al, %al
	jz swapgs_restore_regs_and_return_to_usermode
	jmp sysret32_from_system_call
	.size entry_SYSCALL_compat, . - entry_SYSCALL_compat

/*
 * SYSENTER from compatibility mode: the user stack pointer is in ebp and
 * there is no return address (the call returns to the landing pad of the
 * 32-bit entry page). The processor masked interrupts but kept the trap,
 * nested-task and alignment flags: the frame keeps them for user mode, the
 * kernel runs without them.
 */
	.globl entry_SYSENTER_compat
	.type entry_SYSENTER_compat, @function
	.p2align 4
entry_SYSENTER_compat:
	swapgs
	movq %gs:cpu_current_top_of_stack(%rip), %rsp
	movl %eax, %eax

	pushq $__USER_DS		/* ss */
	pushq $0			/* sp, from bp in do_SYSENTER_32 */
	pushfq				/* flags */
	pushq $__USER32_CS		/* cs */
	pushq $0			/* ip, the landing pad */
	pushq %rax			/* orig_ax */
	movl %edi, %edi
	movl %esi, %esi
	movl %edx, %edx
	movl %ecx, %ecx
	movl %ebp, %ebp
	PUSH_AND_CLEAR_REGS rax=$-ENOSYS
	UNWIND_HINT_REGS
	cld
	testl $(X86_EFLAGS_NT | X86_EFLAGS_AC | X86_EFLAGS_TF), EFLAGS(%rsp)
	jnz .Lsysenter_fix_flags
.Lsysenter_flags_fixed:
	movq %rsp, %rdi
	call do_SYSENTER_32
	testb %al, %al
	jz swapgs_restore_regs_and_return_to_usermode
	jmp sysret32_from_system_call

.Lsysenter_fix_flags:
	pushq $X86_EFLAGS_FIXED
	popfq
	jmp .Lsysenter_flags_fixed
	.globl __end_entry_SYSENTER_compat
__end_entry_SYSENTER_compat:
	.size entry_SYSENTER_compat, . - entry_SYSENTER_compat

/*
 * SYSRETL to compatibility mode, for both fast 32-bit entries: rcx and r11
 * from the frame's ip and flags, the registers a 32-bit program sees, and
 * its stack. r12 to r15 still hold the zeros of the entry; r8 to r10 are
 * cleared here.
 */
	.type sysret32_from_system_call, @function
sysret32_from_system_call:
	movq RBX(%rsp), %rbx
	movq RBP(%rsp), %rbp
	movq EFLAGS(%rsp), %r11
	movq RIP(%rsp), %rcx
	movq RAX(%rsp), %rax
	movq RDX(%rsp), %rdx
	movq RSI(%rsp), %rsi
	movq RDI(%rsp), %rdi
	movq RSP(%rsp), %rsp
	xorl %r8d, %r8d
	xorl %r9d, %r9d
	xorl %r10d, %r10d
	swapgs
	sysretl
	.size sysret32_from_system_call, . - sysret32_from_system_call

/*
 * The common return to user mode through IRET: the exit work has run and
 * interrupts are off.
 */
	.globl swapgs_restore_regs_and_return_to_usermode
swapgs_restore_regs_and_return_to_usermode:
	POP_REGS
	addq $8, %rsp			/* orig_ax */
	testb $4, 4*8(%rsp)		/* a stack segment from the LDT */
	jnz .Lreturn_through_espfix
	swapgs
	jmp native_irq_return_iret

/*
 * A 16-bit stack segment keeps bits 16-31 of the stack pointer across
 * IRET: return from this processor's espfix stack, whose address carries
 * the user's own bits there. rax and the frame are written through the
 * writable alias; a fault on the IRETQ there becomes a double fault, which
 * hands it back to user mode as a general-protection fault.
 */
.Lreturn_through_espfix:
	pushq %rdi
	movq %gs:espfix_waddr(%rip), %rdi
	movq %rax, (%rdi)
	movq 1*8(%rsp), %rax		/* ip */
	movq %rax, 1*8(%rdi)
	movq 2*8(%rsp), %rax		/* cs */
	movq %rax, 2*8(%rdi)
	movq 3*8(%rsp), %rax		/* flags */
	movq %rax, 3*8(%rdi)
	movq 5*8(%rsp), %rax		/* ss */
	movq %rax, 5*8(%rdi)
	movq 4*8(%rsp), %rax		/* sp */
	movq %rax, 4*8(%rdi)
	andl $0xffff0000, %eax
	orq %gs:espfix_stack(%rip), %rax
	popq %rdi
	swapgs
	movq %rax, %rsp
	popq %rax
	jmp native_irq_return_iret

	.globl restore_regs_and_return_to_kernel
restore_regs_and_return_to_kernel:
	POP_REGS
	addq $8, %rsp
	/*
	 * A fault on this IRETQ belongs to the context being returned to:
	 * error_entry recognises the address.
	 */
	.globl native_irq_return_iret
native_irq_return_iret:
	iretq

/*
 * Enter user mode for the first time from a kernel thread: rdi is the
 * frame at the top of the task's stack, already prepared.
 */
	.globl ret_to_user_from_frame
ret_to_user_from_frame:
	movq %rdi, %rsp
	jmp swapgs_restore_regs_and_return_to_usermode

/*
 * error_entry: called from a stub with the error code (or -1) and the
 * hardware frame above its return address. Builds the frame, switches GS
 * when the exception came from user mode (or from the IRET road to user
 * mode) and returns the frame address in rax.
 */
	.type error_entry, @function
	.p2align 4
error_entry:
	pushq %rsi
	movq 8(%rsp), %rsi		/* our return address */
	movq %rdi, 8(%rsp)		/* its slot is the frame's di */
	PUSH_REGS save_di_si=0
	pushq %rsi			/* return address on top again */
	CLEAR_REGS
	leaq 8(%rsp), %rax

	testb $3, CS+8(%rsp)
	jz .Lerror_kernelspace
	swapgs
	ret

.Lerror_kernelspace:
	leaq native_irq_return_iret(%rip), %rcx
	cmpq %rcx, RIP+8(%rsp)
	je .Lerror_bad_iret
	movl %ecx, %ecx			/* an IRET to 32-bit code faulted: */
	cmpq %rcx, RIP+8(%rsp)		/* the address was truncated */
	je .Lbstep_iret
	leaq .Lgs_change(%rip), %rcx
	cmpq %rcx, RIP+8(%rsp)
	jne .Lerror_entry_done
	swapgs				/* the user's GS base was loaded */
.Lerror_entry_done:
	ret

.Lbstep_iret:
	leaq native_irq_return_iret(%rip), %rcx
	movq %rcx, RIP+8(%rsp)
.Lerror_bad_iret:
	/* The fault belongs to user mode: take the kernel GS base back and
	 * rebuild the frame as a user fault on the task's stack. */
	swapgs
	movq %rax, %rdi
	call fixup_bad_iret
	ret
	.size error_entry, . - error_entry

	.globl error_return
error_return:
	testb $3, CS(%rsp)
	jnz swapgs_restore_regs_and_return_to_usermode
	jmp restore_regs_and_return_to_kernel

/*
 * Paranoid entry for vectors on their own stacks (NMI, double fault,
 * machine check, debug): the interrupted code may be anywhere, even
 * between SWAPGS and the stack switch, so the GS base itself decides.
 * Returns in ebx: 1 when no SWAPGS is needed on the way out.
 */
	.type paranoid_entry, @function
	.p2align 4
paranoid_entry:
	pushq %rsi
	movq 8(%rsp), %rsi
	movq %rdi, 8(%rsp)
	PUSH_REGS save_di_si=0
	pushq %rsi
	CLEAR_REGS
	movl $1, %ebx
	movl $MSR_GS_BASE_NR, %ecx
	rdmsr
	testl %edx, %edx
	js 1f				/* a kernel GS base: nothing to do */
	swapgs
	xorl %ebx, %ebx
1:	ret
	.size paranoid_entry, . - paranoid_entry

paranoid_exit:
	testl %ebx, %ebx
	jnz 1f
	swapgs
1:	POP_REGS
	addq $8, %rsp
	iretq

/* Exception stubs. */
.macro idtentry vector:req asmsym:req cfunc:req has_error_code:req
	.globl \asmsym
	.type \asmsym, @function
	.p2align 4
\asmsym:
	ASM_CLAC
	cld
	.if \has_error_code == 0
	pushq $-1
	.endif
	call error_entry
	movq %rax, %rsp
	UNWIND_HINT_REGS
	movq %rsp, %rdi
	.if \has_error_code == 1
	movq ORIG_RAX(%rsp), %rsi
	movq $-1, ORIG_RAX(%rsp)
	.endif
	call \cfunc
	jmp error_return
	.size \asmsym, . - \asmsym
.endm

.macro idtentry_paranoid vector:req asmsym:req cfunc:req has_error_code:req
	.globl \asmsym
	.type \asmsym, @function
	.p2align 4
\asmsym:
	ASM_CLAC
	cld
	.if \has_error_code == 0
	pushq $-1
	.endif
	call paranoid_entry
	UNWIND_HINT_REGS
	movq %rsp, %rdi
	.if \has_error_code == 1
	movq ORIG_RAX(%rsp), %rsi
	movq $-1, ORIG_RAX(%rsp)
	.endif
	call \cfunc
	jmp paranoid_exit
	.size \asmsym, . - \asmsym
.endm

	idtentry 0, asm_exc_divide_error, exc_divide_error, 0
	idtentry 3, asm_exc_int3, exc_int3, 0
	idtentry 4, asm_exc_overflow, exc_overflow, 0
	idtentry 5, asm_exc_bounds, exc_bounds, 0
	idtentry 6, asm_exc_invalid_op, exc_invalid_op, 0
	idtentry 7, asm_exc_device_not_available, exc_device_not_available, 0
	idtentry 9, asm_exc_coproc_segment_overrun, exc_coproc_segment_overrun, 0
	idtentry 10, asm_exc_invalid_tss, exc_invalid_tss, 1
	idtentry 11, asm_exc_segment_not_present, exc_segment_not_present, 1
	idtentry 12, asm_exc_stack_segment, exc_stack_segment, 1
	idtentry 13, asm_exc_general_protection, exc_general_protection, 1
	idtentry 14, asm_exc_page_fault, exc_page_fault, 1
	idtentry 15, asm_exc_spurious_interrupt_bug, exc_spurious_interrupt_bug, 0
	idtentry 16, asm_exc_coprocessor_error, exc_coprocessor_error, 0
	idtentry 17, asm_exc_alignment_check, exc_alignment_check, 1
	idtentry 19, asm_exc_simd_coprocessor_error, exc_simd_coprocessor_error, 0
	idtentry 21, asm_exc_control_protection, exc_control_protection, 1
	idtentry 0x80, asm_int80_emulation, do_int80_emulation, 0
	idtentry 0xf6, asm_sysvec_irq_work, sysvec_irq_work, 0

/*
 * An exception from user mode that arrived on an interrupt stack, with rdx
 * saved above the hardware frame: take the kernel GS base, move the frame
 * to the task's stack (no entry from user mode is in progress there) and
 * complete it, orig_ax -1. Returns like any user entry.
 */
.macro USER_FRAME_TO_TASK_STACK
	swapgs
	movq %rsp, %rdx
	movq %gs:cpu_current_top_of_stack(%rip), %rsp
	pushq 5*8(%rdx)			/* ss */
	pushq 4*8(%rdx)			/* sp */
	pushq 3*8(%rdx)			/* flags */
	pushq 2*8(%rdx)			/* cs */
	pushq 1*8(%rdx)			/* ip */
	pushq $-1			/* orig_ax */
	PUSH_AND_CLEAR_REGS rdx=(%rdx)
	UNWIND_HINT_REGS
.endm

/*
 * Debug: from kernel mode on its own stack through the paranoid entry;
 * from user mode the frame moves to the task's stack and returns like
 * any user entry, with the exit work (a single-step trap is a signal).
 */
	.globl asm_exc_debug
	.type asm_exc_debug, @function
	.p2align 4
asm_exc_debug:
	ASM_CLAC
	cld
	testb $3, 8(%rsp)		/* cs */
	jnz .Ldebug_from_user
	pushq $-1
	call paranoid_entry
	UNWIND_HINT_REGS
	movq %rsp, %rdi
	call exc_debug
	jmp paranoid_exit

.Ldebug_from_user:
	pushq %rdx
	USER_FRAME_TO_TASK_STACK
	movq %rsp, %rdi
	call noist_exc_debug
	jmp swapgs_restore_regs_and_return_to_usermode
	.size asm_exc_debug, . - asm_exc_debug

/*
 * NMI. From user mode no NMI can be in progress on this processor: the
 * frame moves to the task stack and returns like any user entry. From
 * kernel mode an NMI can arrive while another one runs (an exception
 * inside the handler ends with IRETQ, which lets NMIs through again), and
 * it would land on the same stack. The top of the NMI stack (T) is laid
 * out as:
 *	T-40..T-8	hardware frame of the latest NMI
 *	T-48		its saved rdx
 *	T-56		"NMI executing" word
 *	T-96..T-64	the frame the outer NMI returns through
 *	T-136..T-104	copy of the outermost hardware frame
 *	below		the register frame of the handler
 * A nested NMI does not run the handler: it points the outer NMI's return
 * frame at repeat_nmi and returns, so the outer one runs the handler once
 * more before it returns to where it was interrupted.
 */
	.globl asm_exc_nmi
	.type asm_exc_nmi, @function
	.p2align 4
asm_exc_nmi:
	ASM_CLAC
	pushq %rdx
	testb $3, 2*8(%rsp)		/* cs */
	jz .Lnmi_from_kernel

	cld
	USER_FRAME_TO_TASK_STACK
	movq %rsp, %rdi
	call exc_nmi
	jmp swapgs_restore_regs_and_return_to_usermode

.Lnmi_from_kernel:
	/* Interrupted while the outer NMI prepares its repeat: it will run
	 * the handler anyway. */
	leaq repeat_nmi(%rip), %rdx
	cmpq 1*8(%rsp), %rdx
	ja 1f
	leaq end_repeat_nmi(%rip), %rdx
	cmpq 1*8(%rsp), %rdx
	ja .Lnmi_restore
1:
	/* Nested: the outer NMI is executing, or is at its final IRETQ
	 * (the interrupted stack is this one and the direction flag, its
	 * marker, is set). */
	cmpq $1, -1*8(%rsp)
	je .Lnested_nmi
	leaq 6*8(%rsp), %rdx		/* top of this stack */
	cmpq %rdx, 4*8(%rsp)
	ja .Lfirst_nmi
	subq $8192, %rdx
	cmpq %rdx, 4*8(%rsp)
	jb .Lfirst_nmi
	testq $0x400, 3*8(%rsp)		/* direction flag */
	jz .Lfirst_nmi

.Lnested_nmi:
	/* Rewrite the outer return frame (T-96..T-64) to enter repeat_nmi
	 * with the stack at T-136. */
	subq $8, %rsp			/* at the executing word */
	leaq -10*8(%rsp), %rdx
	pushq $__KERNEL_DS
	pushq %rdx
	pushfq
	pushq $__KERNEL_CS
	pushq $repeat_nmi
	addq $6*8, %rsp			/* back at the saved rdx */
.Lnmi_restore:
	popq %rdx
	iretq

.Lfirst_nmi:
	movq (%rsp), %rdx		/* rdx as interrupted */
	pushq $0			/* executing word */
	subq $5*8, %rsp			/* return frame */
	.rept 5
	pushq 11*8(%rsp)		/* outermost frame: the hardware one */
	.endr

	.globl repeat_nmi
repeat_nmi:
	/* Between here and end_repeat_nmi an NMI only returns (see above). */
	movq $1, 10*8(%rsp)
	addq $10*8, %rsp
	.rept 5
	pushq -6*8(%rsp)		/* return frame from the outermost one */
	.endr
	subq $5*8, %rsp
	.globl end_repeat_nmi
end_repeat_nmi:
	cld
	pushq $-1			/* orig_ax */
	call paranoid_entry
	UNWIND_HINT_REGS
	movq %rsp, %rdi
	call exc_nmi
	testl %ebx, %ebx
	jnz 2f
	swapgs
2:	POP_REGS
	addq $6*8, %rsp			/* orig_ax and the outermost frame */
	/* Mark the final return, then leave the executing state. */
	std
	movq $0, 5*8(%rsp)
	iretq
	.size asm_exc_nmi, . - asm_exc_nmi
	idtentry_paranoid 8, asm_exc_double_fault, exc_double_fault, 1
	idtentry_paranoid 18, asm_exc_machine_check, exc_machine_check, 0

/*
 * Device and system vectors without a gate of their own: 8-byte stubs
 * that push the vector as a sign-extended byte and join the common
 * interrupt entry, which takes the low byte back.
 */
	.p2align 3
	.globl irq_entries_start
irq_entries_start:
	.set vector, 0x20
	.rept 0x100 - 0x20
0:	.byte 0x6a, vector		/* pushq $vector (sign-extended byte) */
	jmp asm_common_interrupt
	.fill 8 - (. - 0b), 1, 0xcc
	.set vector, vector + 1
	.endr

	.type asm_common_interrupt, @function
	.p2align 4
asm_common_interrupt:
	ASM_CLAC
	cld
	call error_entry
	movq %rax, %rsp
	UNWIND_HINT_REGS
	movq %rsp, %rdi
	movzbl ORIG_RAX(%rsp), %esi
	movq $-1, ORIG_RAX(%rsp)
	call common_interrupt
	jmp error_return
	.size asm_common_interrupt, . - asm_common_interrupt

/*
 * Load a user GS selector without losing the kernel's GS base: swap the
 * user base in, load, swap back. A bad selector leaves GS null.
 */
	.globl asm_load_gs_index
	.type asm_load_gs_index, @function
asm_load_gs_index:
	swapgs
.Lgs_change:
	movl %edi, %gs
2:	swapgs
	ret
.Lbad_gs:
	swapgs
	movl $__USER_DS, %eax
	movl %eax, %gs
	xorl %eax, %eax
	movl %eax, %gs
	jmp 2b
	_ASM_EXTABLE(.Lgs_change, .Lbad_gs)
	.size asm_load_gs_index, . - asm_load_gs_index

/*
 * __switch_to_asm(prev, next): save the callee-saved registers of prev on
 * its stack, switch stacks, point the entry stack words and the page tables
 * at next, and finish in __switch_to on next's stack.
 */
	.globl __switch_to_asm
	.type __switch_to_asm, @function
__switch_to_asm:
	pushq %rbp
	pushq %rbx
	pushq %r12
	pushq %r13
	pushq %r14
	pushq %r15
	movq %rsp, TASK_threadsp(%rdi)
	movq TASK_threadsp(%rsi), %rsp

	movq TASK_stack(%rsi), %rax
	addq $THREAD_SIZE, %rax
	movq %rax, %gs:cpu_current_top_of_stack(%rip)
	movq %rax, %gs:cpu_tss_rw+TSS_sp0(%rip)

	/* Tasks that run in a user address space of their own carry its
	 * page tables; every other task runs on the kernel's. */
	movq TASK_cr3(%rsi), %rax
	testq %rax, %rax
	jnz 1f
	movq kernel_cr3(%rip), %rax
1:	movq %cr3, %rcx
	cmpq %rax, %rcx
	je 2f
	movq %rax, %cr3
2:
	popq %r15
	popq %r14
	popq %r13
	popq %r12
	popq %rbx
	popq %rbp
	jmp __switch_to
	.size __switch_to_asm, . - __switch_to_asm

/*
 * A new task starts here: finish the switch, then call fn(arg) from the
 * callee-saved registers the creator left (rbx = fn, r12 = arg).
 */
	.globl ret_from_fork
ret_from_fork:
	UNWIND_HINT_END_OF_STACK
	movq %rax, %rdi
	call schedule_tail
	movq %r12, %rdi
	call *%rbx
	movl %eax, %edi
	call kthread_exit_from_fn
	ud2

/*
 * Floors for the entry benchmarks: the least a SYSCALL and an INT can cost,
 * with nothing done inside.
 */
	.globl entry_SYSCALL_bare
	.p2align 4
entry_SYSCALL_bare:
	sysretq

	.globl asm_bare_int
	.p2align 4
asm_bare_int:
	iretq

/*
 * A second system-call floor: the frame every entry must build, clear and
 * restore, and nothing else (no dispatch, no checks, no exit work).
 */
	.globl entry_SYSCALL_frame_only
	.p2align 4
entry_SYSCALL_frame_only:
	swapgs
	movq %rsp, %gs:cpu_tss_rw+TSS_sp2(%rip)
	movq %gs:cpu_current_top_of_stack(%rip), %rsp
	pushq $__USER_DS
	pushq %gs:cpu_tss_rw+TSS_sp2(%rip)
	pushq %r11
	pushq $__USER_CS
	pushq %rcx
	pushq %rax
	PUSH_AND_CLEAR_REGS rax=$-ENOSYS
	POP_REGS
	movq RSP-ORIG_RAX(%rsp), %rsp
	swapgs
	sysretq
