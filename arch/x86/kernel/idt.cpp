// SPDX-License-Identifier: GPL-2.0
/*
 * The interrupt descriptor table: which vector reaches which stub, with
 * which privilege and stack, filled in stages during start-up; the task
 * state segment with the entry stack words and the interrupt stacks; and
 * the processor's system-call entry registers.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/string.h>
#include <tarvo/bitmap.h>
#include <tarvo/bug.h>
#include <tarvo/page.h>
#include <tarvo/percpu.h>
#include <tarvo/sched.h>
#include <asm/cpu_entry_area.h>
#include <asm/desc.h>
#include <asm/traps.h>
#include <asm/msr.h>
#include <asm/idtentry.h>
#include <asm/hw_irq.h>
#include <asm/page_types.h>
#include <asm/ptrace.h>

struct x86_hw_tss {
	u32 reserved1;
	u64 sp0;
	u64 sp1;
	u64 sp2;	/* unused by the processor: SYSCALL parks the user rsp here */
	u64 reserved2;
	u64 ist[7];
	u32 reserved3;
	u32 reserved4;
	u16 reserved5;
	u16 io_bitmap_base;
} __attribute__((packed));
static_assert(sizeof(struct x86_hw_tss) == 104);
static_assert(__builtin_offsetof(struct x86_hw_tss, sp0) == 4);
static_assert(__builtin_offsetof(struct x86_hw_tss, sp2) == 20);

/* The entry code reaches these through GS: each processor has its own. */
DEFINE_PER_CPU_PAGE_ALIGNED(struct x86_hw_tss, cpu_tss_rw);
DEFINE_PER_CPU(unsigned long, cpu_current_top_of_stack);
extern "C" {
unsigned long kernel_cr3;
}

/* Interrupt stacks, with an unused page below each as a guard. */
#define ESTACK_SIZE (2 * PAGE_SIZE)
struct exception_stacks {
	char df_guard[PAGE_SIZE], df[ESTACK_SIZE];
	char nmi_guard[PAGE_SIZE], nmi[ESTACK_SIZE];
	char db_guard[PAGE_SIZE], db[ESTACK_SIZE];
	char mce_guard[PAGE_SIZE], mce[ESTACK_SIZE];
	char vc_guard[PAGE_SIZE], vc[ESTACK_SIZE];
};
static __aligned(PAGE_SIZE) struct exception_stacks exception_stacks;
/* The boot processor's are static, used until the entry area is mapped; a
 * processor without entry-area stacks gets its own when it starts. */
static DEFINE_PER_CPU(struct exception_stacks *, cpu_exception_stacks);

int alloc_exception_stacks(int cpu)
{
	if (per_cpu(cpu_exception_stacks, cpu))
		return 0;
	if (cpu == 0) {
		per_cpu(cpu_exception_stacks, cpu) = &exception_stacks;
		return 0;
	}
	/* Mapped in the entry area at start-up: nothing to allocate. */
	if (cea_has_estacks(cpu))
		return 0;
	constexpr unsigned int order = 5;	/* 128 KiB holds the five stacks and guards */
	static_assert(sizeof(struct exception_stacks) <= (PAGE_SIZE << order));
	void *p = (void *)__get_free_pages(GFP_KERNEL, order);
	if (!p)
		return -ENOMEM;
	memset(p, 0, sizeof(struct exception_stacks));
	per_cpu(cpu_exception_stacks, cpu) = (struct exception_stacks *)p;
	return 0;
}

const char *const estack_names[N_EXCEPTION_STACKS] = { "#DF", "NMI", "#DB", "#MC", "#VC" };

void estack_bounds(int i, unsigned long *begin, unsigned long *end)
{
	if (cea_estack_bounds(i, begin, end))
		return;
	struct exception_stacks *s = this_cpu_read(cpu_exception_stacks);
	if (!s)
		s = &exception_stacks;
	char *const base[N_EXCEPTION_STACKS] = { s->df, s->nmi, s->db, s->mce, s->vc };
	*begin = (unsigned long)base[i];
	*end = *begin + ESTACK_SIZE;
}

/* Vectors with a gate of their own; the rest from 0x20 go to the common
 * interrupt entry, which dispatches system and device vectors alike. */
static DECLARE_BITMAP(dedicated_gates, NR_VECTORS);
static bool idt_setup_done __ro_after_init;

struct idt_data {
	unsigned int vector;
	unsigned int segment;
	u16 bits;
	const void *addr;
};

#define G(_vector, _addr, _ist, _dpl) { _vector, __KERNEL_CS, (u16)((_ist) | (GATE_INTERRUPT << 8) | ((_dpl) << 13) | (1 << 15)), (const void *)(_addr) }
#define INTG(v, a) G(v, a, 0, 0)
#define SYSG(v, a) G(v, a, 0, 3)
#define ISTG(v, a, ist) G(v, a, ist, 0)

static const struct idt_data early_idts[] __initconst = {
	INTG(X86_TRAP_DB, asm_exc_debug),
	SYSG(X86_TRAP_BP, asm_exc_int3),
};

static const struct idt_data def_idts[] __initconst = {
	INTG(X86_TRAP_DE, asm_exc_divide_error),
	ISTG(X86_TRAP_NMI, asm_exc_nmi, IST_INDEX_NMI + 1),
	INTG(X86_TRAP_BR, asm_exc_bounds),
	INTG(X86_TRAP_UD, asm_exc_invalid_op),
	INTG(X86_TRAP_NM, asm_exc_device_not_available),
	INTG(X86_TRAP_OLD_MF, asm_exc_coproc_segment_overrun),
	INTG(X86_TRAP_TS, asm_exc_invalid_tss),
	INTG(X86_TRAP_NP, asm_exc_segment_not_present),
	INTG(X86_TRAP_SS, asm_exc_stack_segment),
	INTG(X86_TRAP_GP, asm_exc_general_protection),
	INTG(X86_TRAP_SPURIOUS, asm_exc_spurious_interrupt_bug),
	INTG(X86_TRAP_MF, asm_exc_coprocessor_error),
	INTG(X86_TRAP_AC, asm_exc_alignment_check),
	INTG(X86_TRAP_XF, asm_exc_simd_coprocessor_error),
	INTG(X86_TRAP_CP, asm_exc_control_protection),
	ISTG(X86_TRAP_DF, asm_exc_double_fault, IST_INDEX_DF + 1),
	ISTG(X86_TRAP_DB, asm_exc_debug, IST_INDEX_DB + 1),
	ISTG(X86_TRAP_MC, asm_exc_machine_check, IST_INDEX_MCE + 1),
	SYSG(X86_TRAP_OF, asm_exc_overflow),
	SYSG(IA32_SYSCALL_VECTOR, asm_int80_emulation),
};

static const struct idt_data apic_idts[] __initconst = {
	INTG(IRQ_WORK_VECTOR, asm_sysvec_irq_work),
};

static const struct idt_data early_pf_idts[] __initconst = {
	INTG(X86_TRAP_PF, asm_exc_page_fault),
};

static struct desc_ptr idt_descr = { NR_VECTORS * 16 - 1, (unsigned long)idt_table };

static void write_idt_entry(unsigned int n, const struct idt_data *d)
{
	unsigned long a = (unsigned long)d->addr;
	gate_desc *g = &idt_table[n];
	g->offset_low = (u16)a;
	g->segment = (u16)d->segment;
	g->bits = d->bits;
	g->offset_middle = (u16)(a >> 16);
	g->offset_high = (u32)(a >> 32);
	g->reserved = 0;
}

static void idt_setup_from_table(const struct idt_data *t, int size, bool sys)
{
	for (; size > 0; t++, size--) {
		write_idt_entry(t->vector, t);
		set_bit(t->vector, dedicated_gates);
		if (sys)
			set_bit(t->vector, system_vectors);
	}
}

void load_current_idt(void)
{
	load_idt(&idt_descr);
}

void idt_setup_early_traps(void)
{
	idt_setup_from_table(early_idts, ARRAY_SIZE(early_idts), true);
	load_idt(&idt_descr);
}

void idt_setup_early_pf(void)
{
	idt_setup_from_table(early_pf_idts, ARRAY_SIZE(early_pf_idts), true);
}

void idt_setup_traps(void)
{
	idt_setup_from_table(def_idts, ARRAY_SIZE(def_idts), true);
}

extern "C" const char irq_entries_start[];

/*
 * The local APIC's own vectors, then every other vector from 0x20 to its
 * stub into the common interrupt entry. The interrupt core installs its
 * handlers per vector (request_vector_handler) or claims a gate of its own
 * with alloc_intr_gate before this runs.
 */
void idt_setup_apic_and_irq_gates(void)
{
	idt_setup_from_table(apic_idts, ARRAY_SIZE(apic_idts), true);
	for (unsigned int i = FIRST_EXTERNAL_VECTOR; i < NR_VECTORS; i++) {
		if (test_bit(i, dedicated_gates))
			continue;
		struct idt_data d = INTG(i, irq_entries_start + 8 * (i - FIRST_EXTERNAL_VECTOR));
		write_idt_entry(i, &d);
	}
	load_idt(&idt_descr);
	idt_setup_done = true;
}

void alloc_intr_gate(unsigned int n, const void *addr)
{
	if (WARN_ON(n < FIRST_SYSTEM_VECTOR))
		return;
	if (WARN_ON(idt_setup_done))
		return;
	if (!WARN_ON(test_and_set_bit(n, dedicated_gates))) {
		set_bit(n, system_vectors);
		struct idt_data d = INTG(n, addr);
		write_idt_entry(n, &d);
	}
}

/* Any exception after this shuts the processor down. */
void idt_invalidate(void)
{
	static const struct desc_ptr idt = { 0, 0 };
	load_idt(&idt);
}

/* The task state segment's descriptor: 16 bytes at GDT_ENTRY_TSS. */
static void set_tss_desc(void)
{
	unsigned long base = (unsigned long)this_cpu_ptr(&cpu_tss_rw);
	u64 limit = sizeof(cpu_tss_rw) - 1;
	struct gdt_page *gdt = this_cpu_ptr(&gdt_page);
	u64 lo = (limit & 0xffff) | ((base & 0xffffff) << 16) | (0x89ULL << 40) | (((limit >> 16) & 0xf) << 48) |
		 (((base >> 24) & 0xff) << 56);
	gdt->gdt[GDT_ENTRY_TSS] = lo;
	gdt->gdt[GDT_ENTRY_TSS + 1] = base >> 32;
}

void load_ldt_table(const void *table, unsigned int entries)
{
	struct gdt_page *gdt = this_cpu_ptr(&gdt_page);
	unsigned long base = (unsigned long)table;
	u64 limit = entries * 8 - 1;

	if (!entries) {
		asm volatile("lldt %w0" : : "q"(0));
		return;
	}
	gdt->gdt[GDT_ENTRY_LDT] = (limit & 0xffff) | ((base & 0xffffff) << 16) | (0x82ULL << 40) |
				  (((limit >> 16) & 0xf) << 48) | (((base >> 24) & 0xff) << 56);
	gdt->gdt[GDT_ENTRY_LDT + 1] = base >> 32;
	asm volatile("lldt %w0" : : "q"(GDT_ENTRY_LDT * 8));
}

extern "C" void entry_SYSCALL_64(void);
extern "C" void entry_SYSCALL_compat(void);
extern "C" void entry_SYSENTER_compat(void);

#define X86_CR0_AM 0x00040000UL
#define X86_EFLAGS_TF_BIT 0x100
#define X86_EFLAGS_DF_BIT 0x400
#define X86_EFLAGS_IOPL_BITS 0x3000
#define X86_EFLAGS_NT_BIT 0x4000
#define X86_EFLAGS_RF_BIT 0x10000
#define X86_EFLAGS_AC_BIT 0x40000
#define X86_EFLAGS_ID_BIT 0x200000

/* SYSCALL enters at entry_SYSCALL_64 with these flags cleared. */
void syscall_init(void)
{
	wrmsrl(MSR_STAR, ((u64)__USER32_CS << 48) | ((u64)__KERNEL_CS << 32));
	wrmsrl(MSR_LSTAR, (unsigned long)entry_SYSCALL_64);
	wrmsrl(MSR_CSTAR, (unsigned long)entry_SYSCALL_compat);
	/* SYSENTER from compatibility mode. The entry loads the task's stack
	 * before it pushes anything; the stack word only has to be sane. */
	wrmsrl_safe(MSR_IA32_SYSENTER_CS, __KERNEL_CS);
	wrmsrl_safe(MSR_IA32_SYSENTER_ESP, this_cpu_read(cpu_current_top_of_stack));
	wrmsrl_safe(MSR_IA32_SYSENTER_EIP, (unsigned long)entry_SYSENTER_compat);
	wrmsrl(MSR_SYSCALL_MASK, X86_EFLAGS_CF | X86_EFLAGS_TF_BIT | X86_EFLAGS_IF | X86_EFLAGS_DF_BIT |
					 X86_EFLAGS_IOPL_BITS | X86_EFLAGS_NT_BIT | X86_EFLAGS_RF_BIT | X86_EFLAGS_AC_BIT |
					 X86_EFLAGS_ID_BIT);
	wrmsrl(MSR_EFER, native_read_msr(MSR_EFER) | (1UL << EFER_SCE));
}

/* This processor's entry state: TSS with stack words and interrupt
 * stacks, the GDT's TSS descriptor and the task register, SYSCALL. */
void cpu_init_exception_handling(void)
{
	extern char init_thread_union[];
	unsigned long begin, end;
	struct x86_hw_tss *tss = this_cpu_ptr(&cpu_tss_rw);
	int cpu = smp_processor_id();

	if (alloc_exception_stacks(cpu))
		panic("CPU%d: no memory for its exception stacks", cpu);
	memset(tss, 0, sizeof(*tss));
	tss->io_bitmap_base = sizeof(*tss);	/* no I/O bitmap */
	for (int i = 0; i < N_EXCEPTION_STACKS; i++) {
		estack_bounds(i, &begin, &end);
		tss->ist[i] = end;
	}
	/* The running task's stack: the boot task's, or a starting
	 * processor's idle task. */
	unsigned long top = (unsigned long)init_thread_union + THREAD_SIZE;
	if (current && current->stack)
		top = (unsigned long)current->stack + THREAD_SIZE;
	this_cpu_write(cpu_current_top_of_stack, top);
	tss->sp0 = top;
	if (!kernel_cr3)
		kernel_cr3 = __read_cr3();
	set_tss_desc();
	load_tr(GDT_ENTRY_TSS * 8);
	load_current_idt();
	syscall_init();
	/* Alignment checks for user code that asks for them (EFLAGS.AC). */
	asm volatile("mov %0, %%cr0" : : "r"(read_cr0() | X86_CR0_AM) : "memory");
}
