// SPDX-License-Identifier: GPL-2.0
/*
 * Oops reports and stack dumps: serialised reports with a counter, the
 * registers, the code bytes around the faulting instruction and a call
 * trace walked by the unwinder; then the task dies, or the system panics.
 */
#include <tarvo/kexec.h>
#include <tarvo/kernel.h>
#include <tarvo/notifier.h>
#include <tarvo/reboot.h>
#include <tarvo/string.h>
#include <tarvo/sched.h>
#include <tarvo/percpu.h>
#include <tarvo/panic.h>
#include <tarvo/console.h>
#include <tarvo/kallsyms.h>
#include <tarvo/spinlock.h>
#include <generated/compile.h>
#include <asm/page_types.h>
#include <asm/irq_stack.h>
#include <asm/idtentry.h>
#include <asm/pgtable.h>
#include <asm/ptrace.h>
#include <asm/processor.h>
#include <asm/traps.h>
#include <asm/unwind.h>
#include <asm/stacktrace.h>

extern "C" char _stext[], _end[];

#define PTR_ALIGN(p, a) ((__typeof__(p))ALIGN((unsigned long)(p), (a)))

/* Interrupt-context bits of the preemption count. */
#define SOFTIRQ_MASK_OOPS 0x0000ff00
#define HARDIRQ_MASK_OOPS 0x000f0000
#define NMI_MASK_OOPS 0x00f00000
#define SIGSEGV 11

static const char *const stack_type_names[] = {
	nullptr, "TASK", "IRQ", "SOFTIRQ", "ENTRY_TRAMPOLINE", "#DF", "NMI", "#DB", "#MC", "#VC", "#VC2",
};

const char *stack_type_name(enum stack_type type)
{
	if ((unsigned)type < ARRAY_SIZE(stack_type_names))
		return stack_type_names[type];
	return nullptr;
}

static bool in_task_stack(unsigned long *stack, struct task_struct *task, struct stack_info *info)
{
	unsigned long *begin = (unsigned long *)task->stack;
	unsigned long *end = (unsigned long *)((char *)task->stack + THREAD_SIZE);

	if (!task->stack || stack < begin || stack >= end)
		return false;
	info->type = STACK_TYPE_TASK;
	info->begin = begin;
	info->end = end;
	info->next_sp = nullptr;
	return true;
}

/* The boot task runs on the image's own stack until it becomes idle. */
extern "C" char init_thread_union[] __attribute__((weak));

/* The exception stacks: a guard page between them is no stack. */
static bool in_exception_stack(unsigned long *stack, struct stack_info *info)
{
	for (int i = 0; i < N_EXCEPTION_STACKS; i++) {
		unsigned long begin, end;

		estack_bounds(i, &begin, &end);
		if ((unsigned long)stack < begin || (unsigned long)stack >= end)
			continue;
		/* The frame the exception pushed sits at the top. */
		struct pt_regs *regs = (struct pt_regs *)end - 1;
		info->type = (enum stack_type)(STACK_TYPE_EXCEPTION + i);
		info->begin = (unsigned long *)begin;
		info->end = (unsigned long *)end;
		info->next_sp = (unsigned long *)regs->sp;
		return true;
	}
	return false;
}

static bool in_irq_stack(unsigned long *stack, struct stack_info *info)
{
	unsigned long begin, end;

	if (!irq_stack_bounds(&begin, &end) || (unsigned long)stack < begin || (unsigned long)stack >= end)
		return false;
	info->type = STACK_TYPE_IRQ;
	info->begin = (unsigned long *)begin;
	info->end = (unsigned long *)end;
	/* The top word holds the stack pointer the interrupt left. */
	info->next_sp = (unsigned long *)*((unsigned long *)end - 1);
	return true;
}

bool get_stack_info_noinstr(unsigned long *stack, struct task_struct *task, struct stack_info *info)
{
	if (in_task_stack(stack, task, info))
		return true;
	if (task != current)
		return false;
	return in_exception_stack(stack, info) || in_irq_stack(stack, info);
}

int get_stack_info(unsigned long *stack, struct task_struct *task, struct stack_info *info,
		   unsigned long *visit_mask)
{
	task = task ? task : current;
	if (!stack || !task)
		goto unknown;
	if (!get_stack_info_noinstr(stack, task, info))
		goto unknown;
	if (visit_mask) {
		if (*visit_mask & (1UL << info->type)) {
			if (task == current)
				printk_deferred_once(KERN_WARNING "WARNING: stack recursion on stack type %d\n",
						     info->type);
			goto unknown;
		}
		*visit_mask |= 1UL << info->type;
	}
	return 0;
unknown:
	info->type = STACK_TYPE_UNKNOWN;
	return -EINVAL;
}

/* ---- Code bytes and registers -------------------------------------------------- */

#define PROLOGUE_SIZE 42
#define EPILOGUE_SIZE 21
#define OPCODE_BUFSIZE (PROLOGUE_SIZE + 1 + EPILOGUE_SIZE)

/*
 * Reads kernel memory that may not be there. Until fault-tolerant copies
 * exist, only the image itself counts as readable.
 */
static bool copy_code_bytes(u8 *dst, unsigned long src, size_t n)
{
	if (src < (unsigned long)_stext || src + n > (unsigned long)_end || src + n < src)
		return false;
	memcpy(dst, (const void *)src, n);
	return true;
}

void show_opcodes(struct pt_regs *regs, const char *loglvl)
{
	u8 opcodes[OPCODE_BUFSIZE];
	unsigned long prologue = regs->ip - PROLOGUE_SIZE;

	if (user_mode(regs)) {
		/* User frames: only the current task's own, once user copies
		 * from any context exist. */
		return;
	}
	if (!copy_code_bytes(opcodes, prologue, sizeof(opcodes))) {
		printk("%sCode: Unable to access opcode bytes at 0x%lx.\n", loglvl, prologue);
		return;
	}
	printk("%sCode: %" __stringify(PROLOGUE_SIZE) "ph <%02x> %" __stringify(EPILOGUE_SIZE) "ph\n", loglvl,
	       opcodes, opcodes[PROLOGUE_SIZE], opcodes + PROLOGUE_SIZE + 1);
}

void show_ip(struct pt_regs *regs, const char *loglvl)
{
	printk("%sRIP: %04x:%pS\n", loglvl, (int)regs->cs, (void *)regs->ip);
	show_opcodes(regs, loglvl);
}

void show_iret_regs(struct pt_regs *regs, const char *log_lvl)
{
	show_ip(regs, log_lvl);
	printk("%sRSP: %04x:%016lx EFLAGS: %08lx", log_lvl, (int)regs->ss, regs->sp, regs->flags);
}

void __show_regs(struct pt_regs *regs, enum show_regs_mode mode, const char *log_lvl)
{
	show_iret_regs(regs, log_lvl);
	if (regs->orig_ax != ~0UL)
		pr_cont(" ORIG_RAX: %016lx\n", regs->orig_ax);
	else
		pr_cont("\n");
	printk("%sRAX: %016lx RBX: %016lx RCX: %016lx\n", log_lvl, regs->ax, regs->bx, regs->cx);
	printk("%sRDX: %016lx RSI: %016lx RDI: %016lx\n", log_lvl, regs->dx, regs->si, regs->di);
	printk("%sRBP: %016lx R08: %016lx R09: %016lx\n", log_lvl, regs->bp, regs->r8, regs->r9);
	printk("%sR10: %016lx R11: %016lx R12: %016lx\n", log_lvl, regs->r10, regs->r11, regs->r12);
	printk("%sR13: %016lx R14: %016lx R15: %016lx\n", log_lvl, regs->r13, regs->r14, regs->r15);
	if (mode == SHOW_REGS_SHORT)
		return;
	printk("%sCR2: %016lx CR3: %016lx CR4: %016lx\n", log_lvl, read_cr2(), __read_cr3(), __read_cr4());
}

/* ---- Call traces ----------------------------------------------------------------- */

static void printk_stack_address(unsigned long address, int reliable, const char *log_lvl)
{
	printk("%s %s%pBb\n", log_lvl, reliable ? "" : "? ", (void *)address);
}

static void show_regs_if_on_stack(struct stack_info *info, struct pt_regs *regs, bool partial,
				  const char *log_lvl)
{
	if (!partial && on_stack(info, regs, sizeof(*regs))) {
		__show_regs(regs, SHOW_REGS_SHORT, log_lvl);
	} else if (partial && on_stack(info, &regs->ip, sizeof(*regs) - offsetof(struct pt_regs, ip))) {
		show_iret_regs(regs, log_lvl);
		pr_cont("\n");
	}
}

void show_trace_log_lvl(struct task_struct *task, struct pt_regs *regs, unsigned long *stack, const char *log_lvl)
{
	struct unwind_state state;
	struct stack_info stack_info = {};
	unsigned long visit_mask = 0;
	int graph_idx = 0;
	bool partial = false;

	struct pt_regs *start_regs = regs;

	printk("%sCall Trace:\n", log_lvl);
	task = task ? task : current;

	unwind_start(&state, task, regs, stack);
	regs = unwind_get_entry_regs(&state, &partial);

	if (!stack) {
		if (start_regs)
			stack = (unsigned long *)start_regs->sp;
		else if (task == current)
			stack = (unsigned long *)__builtin_frame_address(0);
		else
			stack = (unsigned long *)task->thread.sp;
	}

	for (; stack; stack = PTR_ALIGN(stack_info.next_sp, sizeof(long))) {
		const char *stack_name;

		stack = PTR_ALIGN(stack, sizeof(long));
		if (get_stack_info(stack, task, &stack_info, &visit_mask)) {
			/* Overflowed into a guard page: try the next page. */
			stack = (unsigned long *)PAGE_ALIGN((unsigned long)stack);
			if (get_stack_info(stack, task, &stack_info, &visit_mask))
				break;
		}

		stack_name = stack_type_name(stack_info.type);
		if (stack_name)
			printk("%s <%s>\n", log_lvl, stack_name);
		if (regs)
			show_regs_if_on_stack(&stack_info, regs, partial, log_lvl);

		for (; stack < stack_info.end; stack++) {
			unsigned long real_addr;
			int reliable = 0;
			unsigned long addr = READ_ONCE(*stack);
			unsigned long *ret_addr_p = unwind_get_return_address_ptr(&state);

			if (!__kernel_text_address(addr))
				continue;

			/* The interrupted instruction was shown with the registers. */
			if (regs && stack == &regs->ip)
				goto next;

			if (stack == ret_addr_p)
				reliable = 1;
			real_addr = addr;
			(void)graph_idx;
			printk_stack_address(real_addr, reliable, log_lvl);

			if (!reliable)
				continue;
next:
			unwind_next_frame(&state);
			regs = unwind_get_entry_regs(&state, &partial);
			if (regs)
				show_regs_if_on_stack(&stack_info, regs, partial, log_lvl);
		}

		if (stack_name)
			printk("%s </%s>\n", log_lvl, stack_name);
	}
}

void show_stack(struct task_struct *task, unsigned long *sp, const char *loglvl)
{
	task = task ? task : current;
	if (!sp && task == current)
		sp = (unsigned long *)__builtin_frame_address(0);
	show_trace_log_lvl(task, nullptr, sp, loglvl);
}

void show_stack_regs(struct pt_regs *regs)
{
	show_trace_log_lvl(current, regs, nullptr, KERN_DEFAULT);
}

/* ---- Identity lines and dump_stack ---------------------------------------------------- */

static char dump_stack_arch_desc_str[128];

void dump_stack_set_arch_desc(const char *fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	vsnprintf(dump_stack_arch_desc_str, sizeof(dump_stack_arch_desc_str), fmt, args);
	va_end(args);
}

void dump_stack_print_info(const char *log_lvl)
{
	const char *version = UTS_VERSION;
	int vlen = (int)(strchr(version, ' ') ? strchr(version, ' ') - version : strlen(version));

	printk("%sCPU: %d PID: %d Comm: %.20s %s%s %s %.*s %s%s\n", log_lvl, raw_smp_processor_id(), current_pid(),
	       current ? current->comm : "", "", print_tainted(), UTS_RELEASE, vlen, version,
	       TARVO_PACKAGER_VERSION, "");
	if (dump_stack_arch_desc_str[0] != '\0')
		printk("%sHardware name: %s\n", log_lvl, dump_stack_arch_desc_str);
}

void show_regs_print_info(const char *log_lvl)
{
	dump_stack_print_info(log_lvl);
}

void dump_stack_lvl(const char *log_lvl)
{
	unsigned long flags;

	printk_cpu_sync_get_irqsave(flags);
	dump_stack_print_info(log_lvl);
	show_stack(nullptr, nullptr, log_lvl);
	printk_cpu_sync_put_irqrestore(flags);
}

extern "C" void dump_stack(void)
{
	dump_stack_lvl(KERN_DEFAULT);
}

void show_regs(struct pt_regs *regs)
{
	show_regs_print_info(KERN_DEFAULT);
	__show_regs(regs, user_mode(regs) ? SHOW_REGS_USER : SHOW_REGS_ALL, KERN_DEFAULT);
	if (!user_mode(regs))
		show_trace_log_lvl(current, regs, nullptr, KERN_DEFAULT);
}

/* ---- The oops path ----------------------------------------------------------------------- */

/* A plain lock word: usable with lock debugging off and from NMI. */
static int die_lock;

static bool die_lock_try(void)
{
	int zero = 0;
	return __atomic_compare_exchange_n(&die_lock, &zero, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}
static int die_owner = -1;
static unsigned int die_nest_count;
static int die_counter;
static struct pt_regs exec_summary_regs;

unsigned long oops_begin(void)
{
	int cpu;
	unsigned long flags;

	oops_enter();
	local_irq_save(flags);
	cpu = raw_smp_processor_id();
	if (!die_lock_try()) {
		/* A nested oops on the owner carries on; others wait. */
		if (cpu != die_owner)
			while (!die_lock_try())
				cpu_relax();
	}
	die_nest_count++;
	die_owner = cpu;
	console_verbose();
	bust_spinlocks(1);
	return flags;
}

void oops_end(unsigned long flags, struct pt_regs *regs, int signr)
{
	if (regs && kexec_should_crash(current))
		crash_kexec(regs);
	bust_spinlocks(0);
	die_owner = -1;
	add_taint(TAINT_DIE, LOCKDEP_NOW_UNRELIABLE);
	die_nest_count--;
	if (!die_nest_count)
		__atomic_store_n(&die_lock, 0, __ATOMIC_RELEASE);
	local_irq_restore(flags);
	oops_exit();

	/* The executive summary, in case the report scrolled away. */
	__show_regs(&exec_summary_regs, SHOW_REGS_ALL, KERN_DEFAULT);

	if (!signr)
		return;
	if (preempt_count() & (HARDIRQ_MASK_OOPS | SOFTIRQ_MASK_OOPS | NMI_MASK_OOPS))
		panic("Fatal exception in interrupt");
	if (panic_on_oops)
		panic("Fatal exception");

	/* The task dies; its stack is abandoned where it stands. */
	preempt_count_set(0);
	local_irq_enable();
	do_exit(signr);
}

static void __die_header(const char *str, struct pt_regs *regs, long err)
{
	if (die_counter == 0)
		exec_summary_regs = *regs;
	printk(KERN_DEFAULT "%s: %04lx [#%d]%s%s%s%s%s\n", str, err & 0xffff, ++die_counter, " PREEMPT", " SMP", "",
	       "", " NOPTI");
}

static int __die_body(const char *str, struct pt_regs *regs, long err)
{
	show_regs_print_info(KERN_DEFAULT);
	__show_regs(regs, user_mode(regs) ? SHOW_REGS_USER : SHOW_REGS_ALL, KERN_DEFAULT);
	if (!user_mode(regs))
		show_trace_log_lvl(current, regs, nullptr, KERN_DEFAULT);
	/* A die notifier that takes the oops over ends it without a signal. */
	if (notify_die(DIE_OOPS, str, regs, err, 0, SIGSEGV) == NOTIFY_STOP)
		return 1;
	return 0;
}

int __die(const char *str, struct pt_regs *regs, long err)
{
	__die_header(str, regs, err);
	return __die_body(str, regs, err);
}

void die(const char *str, struct pt_regs *regs, long err)
{
	unsigned long flags = oops_begin();
	int sig = SIGSEGV;

	if (__die(str, regs, err))
		sig = 0;
	oops_end(flags, regs, sig);
}

void die_addr(const char *str, struct pt_regs *regs, long err, long gp_addr)
{
	die(str, regs, err);
}
