// SPDX-License-Identifier: GPL-2.0
/*
 * Walking kernel stacks with the unwind tables built from the compiler's
 * call-frame information: for each instruction they say where the caller's
 * stack pointer, frame base and return address are, so no frame pointer is
 * needed. Every stack read is checked against the known stacks first.
 */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/sched.h>
#include <tarvo/init.h>
#include <tarvo/percpu.h>
#include <tarvo/kallsyms.h>
#include <asm/ptrace.h>
#include <asm/unwind.h>
#include <asm/stacktrace.h>
#include <asm/page_types.h>
#include <asm/pgtable.h>

extern "C" {
extern int __start_orc_unwind_ip[], __stop_orc_unwind_ip[];
extern struct orc_entry __start_orc_unwind[], __stop_orc_unwind[];
extern unsigned int orc_lookup[], orc_lookup_end[];
extern char _stext[], _etext[], _sinittext[], _einittext[];
extern const char ret_from_fork[];
}

static unsigned int lookup_num_blocks;
static bool orc_init;

#define orc_warn(fmt, ...) printk_deferred_once(KERN_WARNING "WARNING: " fmt, ##__VA_ARGS__)
#define orc_warn_current(args...) \
	({ \
		if (state->task == current && !state->error) \
			orc_warn(args); \
	})

static struct orc_entry *orc_find_whole(unsigned long ip)
{
	return __orc_find(__start_orc_unwind_ip, __start_orc_unwind,
			  (unsigned int)(__stop_orc_unwind_ip - __start_orc_unwind_ip), ip);
}

/* Address 0: as if a call to nowhere had just been made. */
static struct orc_entry null_orc_entry = {
	.sp_offset = sizeof(long), .bp_offset = 0, .sp_reg = ORC_REG_SP, .bp_reg = ORC_REG_UNDEFINED,
	.type = ORC_TYPE_CALL, .end = 0, .unused = 0,
};

/* Code without tables: guess a frame-pointer frame. */
static struct orc_entry orc_fp_entry = {
	.sp_offset = 16, .bp_offset = -16, .sp_reg = ORC_REG_BP, .bp_reg = ORC_REG_PREV_SP,
	.type = ORC_TYPE_CALL, .end = 0, .unused = 0,
};

struct orc_entry *orc_find(unsigned long ip)
{
	if (ip == 0)
		return &null_orc_entry;

	if (ip >= (unsigned long)_stext && ip < (unsigned long)_etext) {
		unsigned int num = (unsigned int)(__stop_orc_unwind_ip - __start_orc_unwind_ip);
		unsigned int idx, start, stop;

		switch (orc_block_range(orc_lookup, lookup_num_blocks, num, (unsigned long)_stext, ip, &idx, &start,
					&stop)) {
		case ORC_BLOCK_BAD_INDEX:
			orc_warn("WARNING: bad lookup idx: idx=%u num=%u ip=%pB\n", idx, lookup_num_blocks,
				 (void *)ip);
			return nullptr;
		case ORC_BLOCK_BAD_VALUE:
			orc_warn("WARNING: bad lookup value: idx=%u num=%u start=%u stop=%u ip=%pB\n", idx,
				 lookup_num_blocks, start, stop, (void *)ip);
			return nullptr;
		case ORC_BLOCK_OK:
			break;
		}
		return __orc_find(__start_orc_unwind_ip + start, __start_orc_unwind + start, stop - start, ip);
	}

	if (ip >= (unsigned long)_sinittext && ip < (unsigned long)_einittext)
		return orc_find_whole(ip);

	/* No modules and no trampolines yet. */
	return nullptr;
}

void __init unwind_init(void)
{
	size_t orc_ip_size = (char *)__stop_orc_unwind_ip - (char *)__start_orc_unwind_ip;
	size_t orc_size = (char *)__stop_orc_unwind - (char *)__start_orc_unwind;
	size_t num_entries = orc_ip_size / sizeof(int);

	if (!num_entries || orc_ip_size % sizeof(int) != 0 || orc_size % sizeof(struct orc_entry) != 0 ||
	    num_entries != orc_size / sizeof(struct orc_entry)) {
		orc_warn("WARNING: Bad or missing .orc_unwind table.  Disabling unwinder.\n");
		return;
	}

	/* The tables were sorted when the image was built. */
	lookup_num_blocks = (unsigned int)(orc_lookup_end - orc_lookup);
	if (!orc_fill_lookup(__start_orc_unwind_ip, __start_orc_unwind, (unsigned int)num_entries, (unsigned long)_stext,
			     (unsigned long)_etext, orc_lookup, lookup_num_blocks)) {
		orc_warn("WARNING: Corrupt .orc_unwind table.  Disabling unwinder.\n");
		return;
	}
	orc_init = true;
}

unsigned long unwind_get_return_address(struct unwind_state *state)
{
	if (unwind_done(state))
		return 0;
	return __kernel_text_address(state->ip) ? state->ip : 0;
}

unsigned long *unwind_get_return_address_ptr(struct unwind_state *state)
{
	if (unwind_done(state))
		return nullptr;
	if (state->regs)
		return &state->regs->ip;
	if (state->sp)
		return (unsigned long *)state->sp - 1;
	return nullptr;
}

static bool stack_access_ok(struct unwind_state *state, unsigned long _addr, size_t len)
{
	struct stack_info *info = &state->stack_info;
	void *addr = (void *)_addr;

	if (on_stack(info, addr, len))
		return true;
	return !get_stack_info((unsigned long *)addr, state->task, info, &state->stack_mask) &&
	       on_stack(info, addr, len);
}

static bool deref_stack_reg(struct unwind_state *state, unsigned long addr, unsigned long *val)
{
	if (!stack_access_ok(state, addr, sizeof(long)))
		return false;
	*val = READ_ONCE(*(unsigned long *)addr);
	return true;
}

static bool deref_stack_regs(struct unwind_state *state, unsigned long addr, unsigned long *ip, unsigned long *sp)
{
	struct pt_regs *regs = (struct pt_regs *)addr;

	if (!stack_access_ok(state, addr, sizeof(struct pt_regs)))
		return false;
	*ip = READ_ONCE(regs->ip);
	*sp = READ_ONCE(regs->sp);
	return true;
}

/* The interrupt frame: ip, cs, flags, sp, ss. */
#define IRET_FRAME_OFFSET (offsetof(struct pt_regs, ip))
#define IRET_FRAME_SIZE (sizeof(struct pt_regs) - IRET_FRAME_OFFSET)

static bool deref_stack_iret_regs(struct unwind_state *state, unsigned long addr, unsigned long *ip,
				  unsigned long *sp)
{
	struct pt_regs *regs = (struct pt_regs *)(addr - IRET_FRAME_OFFSET);

	if (!stack_access_ok(state, addr, IRET_FRAME_SIZE))
		return false;
	*ip = READ_ONCE(regs->ip);
	*sp = READ_ONCE(regs->sp);
	return true;
}

/* A register of the interrupted context, from the last register frame. */
static bool get_reg(struct unwind_state *state, unsigned int reg_off, unsigned long *val)
{
	unsigned int reg = reg_off / 8;

	if (!state->regs)
		return false;
	if (state->full_regs) {
		*val = READ_ONCE(((unsigned long *)state->regs)[reg]);
		return true;
	}
	if (state->prev_regs) {
		*val = READ_ONCE(((unsigned long *)state->prev_regs)[reg]);
		return true;
	}
	return false;
}

bool unwind_next_frame(struct unwind_state *state)
{
	unsigned long ip_p, sp, tmp, orig_ip = state->ip, prev_sp = state->sp;
	enum stack_type prev_type = state->stack_info.type;
	struct orc_entry *orc;
	bool indirect = false;

	if (unwind_done(state))
		return false;

	preempt_disable();

	if (state->regs && user_mode(state->regs))
		goto the_end;

	/* A return address points after the call: look the call itself up. */
	orc = orc_find(state->signal ? state->ip : state->ip - 1);
	if (!orc) {
		orc = &orc_fp_entry;
		state->error = true;
	}

	if (orc->sp_reg == ORC_REG_UNDEFINED) {
		if (!orc->end)
			goto err;
		goto the_end;
	}

	switch (orc->sp_reg) {
	case ORC_REG_SP:
		sp = state->sp + orc->sp_offset;
		break;
	case ORC_REG_BP:
		sp = state->bp + orc->sp_offset;
		break;
	case ORC_REG_SP_INDIRECT:
		sp = state->sp;
		indirect = true;
		break;
	case ORC_REG_BP_INDIRECT:
		sp = state->bp + orc->sp_offset;
		indirect = true;
		break;
	case ORC_REG_R10:
		if (!get_reg(state, offsetof(struct pt_regs, r10), &sp)) {
			orc_warn_current("missing R10 value at %pB\n", (void *)state->ip);
			goto err;
		}
		break;
	case ORC_REG_R13:
		if (!get_reg(state, offsetof(struct pt_regs, r13), &sp)) {
			orc_warn_current("missing R13 value at %pB\n", (void *)state->ip);
			goto err;
		}
		break;
	case ORC_REG_DI:
		if (!get_reg(state, offsetof(struct pt_regs, di), &sp)) {
			orc_warn_current("missing RDI value at %pB\n", (void *)state->ip);
			goto err;
		}
		break;
	case ORC_REG_DX:
		if (!get_reg(state, offsetof(struct pt_regs, dx), &sp)) {
			orc_warn_current("missing DX value at %pB\n", (void *)state->ip);
			goto err;
		}
		break;
	default:
		orc_warn("unknown SP base reg %d at %pB\n", orc->sp_reg, (void *)state->ip);
		goto err;
	}

	if (indirect) {
		if (!deref_stack_reg(state, sp, &sp))
			goto err;
		if (orc->sp_reg == ORC_REG_SP_INDIRECT)
			sp += orc->sp_offset;
	}

	switch (orc->type) {
	case ORC_TYPE_CALL:
		ip_p = sp - sizeof(long);
		if (!deref_stack_reg(state, ip_p, &state->ip))
			goto err;
		state->sp = sp;
		state->regs = nullptr;
		state->prev_regs = nullptr;
		state->signal = false;
		break;

	case ORC_TYPE_REGS:
		if (!deref_stack_regs(state, sp, &state->ip, &state->sp)) {
			orc_warn_current("can't access registers at %pB\n", (void *)orig_ip);
			goto err;
		}
		state->regs = (struct pt_regs *)sp;
		state->prev_regs = nullptr;
		state->full_regs = true;
		state->signal = true;
		break;

	case ORC_TYPE_REGS_PARTIAL:
		if (!deref_stack_iret_regs(state, sp, &state->ip, &state->sp)) {
			orc_warn_current("can't access iret registers at %pB\n", (void *)orig_ip);
			goto err;
		}
		if (state->full_regs)
			state->prev_regs = state->regs;
		state->regs = (struct pt_regs *)(sp - IRET_FRAME_OFFSET);
		state->full_regs = false;
		state->signal = true;
		break;

	default:
		orc_warn("unknown .orc_unwind entry type %d at %pB\n", orc->type, (void *)orig_ip);
		goto err;
	}

	switch (orc->bp_reg) {
	case ORC_REG_UNDEFINED:
		if (get_reg(state, offsetof(struct pt_regs, bp), &tmp))
			state->bp = tmp;
		break;
	case ORC_REG_PREV_SP:
		if (!deref_stack_reg(state, sp + orc->bp_offset, &state->bp))
			goto err;
		break;
	case ORC_REG_BP:
		if (!deref_stack_reg(state, state->bp + orc->bp_offset, &state->bp))
			goto err;
		break;
	default:
		orc_warn("unknown BP base reg %d for ip %pB\n", orc->bp_reg, (void *)orig_ip);
		goto err;
	}

	/* The stack only grows towards the caller. */
	if (state->stack_info.type == prev_type && on_stack(&state->stack_info, (void *)state->sp, sizeof(long)) &&
	    state->sp <= prev_sp) {
		orc_warn_current("stack going in the wrong direction? at %pB\n", (void *)orig_ip);
		goto err;
	}

	preempt_enable();
	return true;

err:
	state->error = true;
the_end:
	preempt_enable();
	state->stack_info.type = STACK_TYPE_UNKNOWN;
	return false;
}

/* The frame a sleeping task left in the switch code. */
struct inactive_task_frame {
	unsigned long r15, r14, r13, r12, bx, bp, ret_addr;
};

void __unwind_start(struct unwind_state *state, struct task_struct *task, struct pt_regs *regs,
		    unsigned long *first_frame)
{
	memset(state, 0, sizeof(*state));
	state->task = task;

	if (!orc_init)
		goto err;

	if (regs) {
		if (user_mode(regs))
			goto the_end;
		state->ip = regs->ip;
		state->sp = regs->sp;
		state->bp = regs->bp;
		state->regs = regs;
		state->full_regs = true;
		state->signal = true;
	} else if (task == current) {
		asm volatile("lea (%%rip), %0\n\t"
			     "mov %%rsp, %1\n\t"
			     "mov %%rbp, %2\n\t"
			     : "=r"(state->ip), "=r"(state->sp), "=r"(state->bp));
	} else {
		struct inactive_task_frame *frame = (struct inactive_task_frame *)task->thread.sp;

		state->sp = task->thread.sp + sizeof(*frame);
		state->bp = READ_ONCE(frame->bp);
		state->ip = READ_ONCE(frame->ret_addr);
		state->signal = (void *)state->ip == (void *)ret_from_fork;
	}

	if (get_stack_info((unsigned long *)state->sp, state->task, &state->stack_info, &state->stack_mask)) {
		/* The pointer may have run into a guard page: try the next page. */
		void *next_page = (void *)PAGE_ALIGN((unsigned long)state->sp);
		state->error = true;
		if (get_stack_info((unsigned long *)next_page, state->task, &state->stack_info, &state->stack_mask))
			return;
	}

	if (regs) {
		/* The register frame itself is not a frame of the walk. */
		unwind_next_frame(state);
		return;
	}

	while (!unwind_done(state) && (!on_stack(&state->stack_info, first_frame, sizeof(long)) ||
				       state->sp <= (unsigned long)first_frame))
		unwind_next_frame(state);
	return;

err:
	state->error = true;
the_end:
	state->stack_info.type = STACK_TYPE_UNKNOWN;
}
