// SPDX-License-Identifier: GPL-2.0
/*
 * The kernel log: every message becomes one record of the lock-free ring
 * (printk_ringbuffer.cpp), then whoever holds the console lock prints what
 * each console has not seen yet. Messages from contexts that must not touch
 * console drivers are only stored; their output is flushed later.
 */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/sprintf.h>
#include <tarvo/console.h>
#include <tarvo/spinlock.h>
#include <tarvo/init.h>
#include <tarvo/ktime.h>
#include <tarvo/kstrtox.h>
#include <tarvo/moduleparam.h>
#include <tarvo/memblock.h>
#include <tarvo/delay.h>
#include <tarvo/sched.h>
#include <tarvo/percpu.h>
#include <tarvo/dynamic_debug.h>
#include <tarvo/ratelimit.h>
#include "printk_ringbuffer.h"
#include <tarvo/cpumask.h>
#include "internal.h"

static inline unsigned int printk_ilog2(unsigned long v)
{
	return 63 - __builtin_clzl(v);
}

static inline u64 printk_roundup_pow_of_two(u64 v)
{
	return v <= 1 ? 1 : 1ULL << (64 - __builtin_clzll(v - 1));
}

/* The tick counter as the log sees it: 250 ticks a second of the local clock. */
unsigned long printk_jiffies(void)
{
	return (unsigned long)(local_clock() / 4000000);
}

int console_printk[4] = { CONSOLE_LOGLEVEL_DEFAULT, MESSAGE_LOGLEVEL_DEFAULT, CONSOLE_LOGLEVEL_MIN,
			  CONSOLE_LOGLEVEL_DEFAULT };

struct console *console_drivers;
struct console *early_console;
int oops_in_progress;
int suppress_printk;
int suppress_panic_printk;
int printk_delay_msec;
bool ignore_loglevel;
bool printk_time = true;
bool printk_console_no_auto_verbose;
int console_msg_format = MSG_FORMAT_DEFAULT;
extern atomic_t panic_cpu;

/*
 * The static ring: 2^LOG_BUF_SHIFT bytes of text, one descriptor per 32
 * bytes on average. "log_buf_len=" and the CPU rule move it to a larger one
 * from boot memory.
 */
#define LOG_BUF_SHIFT 17
#define PRB_AVGBITS 5
#define __LOG_BUF_LEN (1 << LOG_BUF_SHIFT)

static char __log_buf[__LOG_BUF_LEN] __aligned(8);
static struct prb_desc _printk_rb_static_descs[1 << (LOG_BUF_SHIFT - PRB_AVGBITS)];
static struct printk_info _printk_rb_static_infos[1 << (LOG_BUF_SHIFT - PRB_AVGBITS)];
struct printk_ringbuffer printk_rb_static;
static struct printk_ringbuffer printk_rb_dynamic;
struct printk_ringbuffer *prb;
static char *log_buf = __log_buf;
static u32 log_buf_len = __LOG_BUF_LEN;
static unsigned long new_log_buf_len;
static bool __printk_percpu_data_ready;

/*
 * The descriptor and info arrays are zero in the image; only the few words
 * that an initialised ring has non-zero are set, on first use.
 */
static void printk_rb_static_ready(void)
{
	if (likely(prb))
		return;
	const unsigned int descbits = LOG_BUF_SHIFT - PRB_AVGBITS;
	struct printk_ringbuffer *rb = &printk_rb_static;
	rb->desc_ring.count_bits = descbits;
	rb->desc_ring.descs = _printk_rb_static_descs;
	rb->desc_ring.infos = _printk_rb_static_infos;
	rb->desc_ring.head_id = rb->desc_ring.tail_id = rb->desc_ring.last_finalized_id = PRB_DESC0_ID(descbits);
	rb->text_data_ring.size_bits = LOG_BUF_SHIFT;
	rb->text_data_ring.data = __log_buf;
	rb->text_data_ring.head_lpos = rb->text_data_ring.tail_lpos = PRB_DATA0_LPOS(LOG_BUF_SHIFT);
	struct prb_desc *last = &_printk_rb_static_descs[(1 << descbits) - 1];
	last->state_var = DESC_SV(PRB_DESC0_ID(descbits), desc_reusable);
	last->text_blk_lpos.begin = last->text_blk_lpos.next = FAILED_LPOS;
	_printk_rb_static_infos[0].seq = -(u64)(1UL << descbits);
	_printk_rb_static_infos[(1 << descbits) - 1].seq = 0;
	__atomic_store_n(&prb, rb, __ATOMIC_RELEASE);
}

char *log_buf_addr_get(void) { return log_buf; }
u32 log_buf_len_get(void) { return log_buf_len; }
bool printk_percpu_data_ready(void) { return __printk_percpu_data_ready; }

/* Recursion of the store per context, and printk-safe sections. */
static DEFINE_PER_CPU(u8, printk_count);
static DEFINE_PER_CPU(u8, printk_count_nmi);
static u8 printk_count_early, printk_count_nmi_early;
static DEFINE_PER_CPU(int, printk_context);
static DEFINE_PER_CPU(int, printk_pending);

#define PRINTK_PENDING_WAKEUP 0x01
#define PRINTK_PENDING_OUTPUT 0x02

void __printk_safe_enter(void) { this_cpu_inc(printk_context); }
void __printk_safe_exit(void) { this_cpu_dec(printk_context); }

/* No NMI source exists yet: every context is an ordinary one. */
static inline bool printk_in_nmi(void) { return false; }
static inline bool printk_in_task(void) { return !(preempt_count() & 0x1fff00); }

static u8 *printk_recursion_counter(void)
{
	if (!printk_percpu_data_ready())
		return printk_in_nmi() ? &printk_count_nmi_early : &printk_count_early;
	return printk_in_nmi() ? &printk_count_nmi : &printk_count;
}

static u32 printk_caller_id(void)
{
	return printk_in_task() ? (u32)current_pid() : 0x80000000 + (u32)raw_smp_processor_id();
}

u16 printk_parse_prefix(const char *text, int *level, enum printk_info_flags *flags)
{
	u16 prefix_len = 0;
	int kern_level;

	while (*text) {
		kern_level = printk_get_level(text);
		if (!kern_level)
			break;
		switch (kern_level) {
		case '0' ... '7':
			if (level && *level == LOGLEVEL_DEFAULT)
				*level = kern_level - '0';
			break;
		case 'c':
			if (flags)
				*flags = (enum printk_info_flags)(*flags | LOG_CONT);
		}
		prefix_len += 2;
		text += 2;
	}
	return prefix_len;
}

static u16 printk_sprint(char *text, u16 size, int facility, enum printk_info_flags *flags, const char *fmt,
			 va_list args)
{
	u16 text_len = (u16)vscnprintf(text, size, fmt, args);

	if (text_len && text[text_len - 1] == '\n') {
		text_len--;
		*flags = (enum printk_info_flags)(*flags | LOG_NEWLINE);
	}
	if (facility == 0) {
		u16 prefix_len = printk_parse_prefix(text, nullptr, nullptr);
		if (prefix_len) {
			text_len -= prefix_len;
			memmove(text, text + prefix_len, text_len);
		}
	}
	return text_len;
}

/* The outermost message of each processor is formatted once, here, and
 * copied into its record; nested ones (a message from within the store,
 * or from an NMI) measure first and format into the record. */
static char printk_scratch[NR_CPUS][PRINTKRB_RECORD_MAX];

/* The text taken from the scratch buffer as printk_sprint would have made
 * it: the final line feed and, for kernel messages, the level prefix cut. */
static u16 printk_copy(char *text, u16 size, int facility, enum printk_info_flags *flags, const char *src,
		       u16 src_len)
{
	if (!size)
		return 0;
	if (src_len > size - 1)
		src_len = size - 1;
	if (src_len && src[src_len - 1] == '\n') {
		src_len--;
		*flags = (enum printk_info_flags)(*flags | LOG_NEWLINE);
	}
	if (facility == 0) {
		u16 prefix_len = printk_parse_prefix(src, nullptr, nullptr);
		if (prefix_len > src_len)
			prefix_len = src_len;
		src += prefix_len;
		src_len -= prefix_len;
	}
	memcpy(text, src, src_len);
	return src_len;
}

int vprintk_store(int facility, int level, const struct dev_printk_info *dev_info, const char *fmt,
		  va_list args)
{
	char *scratch = nullptr;
	u16 scratch_len = 0;
	struct prb_reserved_entry e;
	enum printk_info_flags flags = (enum printk_info_flags)0;
	struct printk_record r;
	unsigned long irqflags;
	u16 trunc_msg_len = 0;
	char prefix_buf[8];
	u8 *recursion_ptr;
	u16 reserve_size;
	va_list args2;
	u32 caller_id;
	u16 text_len;
	int ret = 0;
	u64 ts_nsec;

	printk_rb_static_ready();
	local_irq_save(irqflags);
	recursion_ptr = printk_recursion_counter();
	if (*recursion_ptr > 3) {
		local_irq_restore(irqflags);
		return 0;
	}
	(*recursion_ptr)++;

	ts_nsec = local_clock();
	caller_id = printk_caller_id();

	/* The length decides the size of the record. */
	if (*recursion_ptr == 1) {
		scratch = printk_scratch[raw_smp_processor_id()];
		scratch_len = (u16)vscnprintf(scratch, PRINTKRB_RECORD_MAX, fmt, args);
		reserve_size = scratch_len + 1;
	} else {
		va_copy(args2, args);
		int measured = vsnprintf(&prefix_buf[0], sizeof(prefix_buf), fmt, args2) + 1;
		reserve_size = (u16)min_t(int, measured, PRINTKRB_RECORD_MAX);
		va_end(args2);
	}

	if (facility == 0)
		printk_parse_prefix(scratch ? scratch : &prefix_buf[0], &level, &flags);
	if (level == LOGLEVEL_DEFAULT)
		level = default_message_loglevel;
	if (dev_info)
		flags = (enum printk_info_flags)(flags | LOG_NEWLINE);

	if (flags & LOG_CONT) {
		prb_rec_init_wr(&r, reserve_size);
		if (prb_reserve_in_last(&e, prb, &r, caller_id, PRINTKRB_RECORD_MAX)) {
			char *text = &r.text_buf[r.info->text_len];
			text_len = scratch ? printk_copy(text, reserve_size, facility, &flags, scratch, scratch_len)
					   : printk_sprint(text, reserve_size, facility, &flags, fmt, args);
			r.info->text_len += text_len;
			if (flags & LOG_NEWLINE) {
				r.info->flags |= LOG_NEWLINE;
				prb_final_commit(&e);
			} else {
				prb_commit(&e);
			}
			ret = text_len;
			goto out;
		}
	}

	prb_rec_init_wr(&r, reserve_size);
	if (!prb_reserve(&e, prb, &r)) {
		/* Cut to fit and marked, or dropped. */
		reserve_size = (u16)min_t(u32, reserve_size, log_buf_len / 4);
		if (reserve_size >= 11) {
			reserve_size -= 11;
			trunc_msg_len = 11;
		}
		prb_rec_init_wr(&r, reserve_size + trunc_msg_len);
		if (!prb_reserve(&e, prb, &r))
			goto out;
	}

	text_len = scratch ? printk_copy(&r.text_buf[0], reserve_size, facility, &flags, scratch, scratch_len)
			   : printk_sprint(&r.text_buf[0], reserve_size, facility, &flags, fmt, args);
	if (trunc_msg_len)
		memcpy(&r.text_buf[text_len], "<truncated>", trunc_msg_len);
	r.info->text_len = text_len + trunc_msg_len;
	r.info->facility = (u8)facility;
	r.info->level = level & 7;
	r.info->flags = flags & 0x1f;
	r.info->ts_nsec = ts_nsec;
	r.info->caller_id = caller_id;
	if (dev_info)
		memcpy(&r.info->dev_info, dev_info, sizeof(r.info->dev_info));

	if (flags & LOG_NEWLINE)
		prb_final_commit(&e);
	else
		prb_commit(&e);
	ret = text_len + trunc_msg_len;
out:
	(*recursion_ptr)--;
	local_irq_restore(irqflags);
	return ret;
}

static void boot_delay_msec(int level);

extern "C" int vprintk_emit(int facility, int level, const struct dev_printk_info *dev_info, const char *fmt,
			    va_list args)
{
	bool in_sched = false;
	int printed_len;

	if (unlikely(suppress_printk))
		return 0;
	if (unlikely(suppress_panic_printk) && atomic_read(&panic_cpu) != raw_smp_processor_id())
		return 0;

	if (level == LOGLEVEL_SCHED) {
		level = LOGLEVEL_DEFAULT;
		in_sched = true;
	}

	boot_delay_msec(level);
	if (unlikely(printk_delay_msec)) {
		for (int m = printk_delay_msec; m > 0; m--)
			mdelay(1);
	}

	printed_len = vprintk_store(facility, level, dev_info, fmt, args);

	if (in_sched || this_cpu_read(printk_context)) {
		defer_console_output();
		return printed_len;
	}

	preempt_disable();
	if (console_trylock_spinning())
		console_unlock();
	preempt_enable();
	wake_up_klogd();
	return printed_len;
}

static int printk_emit_va(int facility, int level, const char *fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	int r = vprintk_emit(facility, level, nullptr, fmt, args);
	va_end(args);
	return r;
}

/* A user-space message: the level prefixes in it are not interpreted. */
int printk_emit_text(int facility, int level, const char *text)
{
	return printk_emit_va(facility, level, "%s", text);
}

static int vprintk_default(const char *fmt, va_list args)
{
	return vprintk_emit(0, LOGLEVEL_DEFAULT, nullptr, fmt, args);
}

extern "C" int vprintk_deferred(const char *fmt, va_list args)
{
	return vprintk_emit(0, LOGLEVEL_SCHED, nullptr, fmt, args);
}

extern "C" int vprintk(const char *fmt, va_list args)
{
	if (this_cpu_read(printk_context) || printk_in_nmi())
		return vprintk_deferred(fmt, args);
	return vprintk_default(fmt, args);
}

/*
 * Wake-ups and deferred console output. The work runs as lazy interrupt
 * work once that exists; until then whatever is pending is done by the
 * next message printed outside a deferring context, or by
 * printk_trigger_flush.
 */
struct wait_queue_head log_wait = __WAIT_QUEUE_HEAD_INITIALIZER(log_wait);

static void wake_up_klogd_work_func(void)
{
	int pending = __atomic_exchange_n(&printk_pending, 0, __ATOMIC_SEQ_CST);

	if (pending & PRINTK_PENDING_OUTPUT) {
		if (console_trylock())
			console_unlock();
	}
	if (pending & PRINTK_PENDING_WAKEUP)
		__wake_up(&log_wait, TASK_INTERRUPTIBLE, 0, nullptr);
}

static void __wake_up_klogd(int val)
{
	if (!printk_percpu_data_ready())
		return;
	preempt_disable();
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	if (waitqueue_active(&log_wait) || (val & PRINTK_PENDING_OUTPUT)) {
		__atomic_fetch_or(&printk_pending, val, __ATOMIC_SEQ_CST);
		/* Run the work now when this context allows it. */
		if (!this_cpu_read(printk_context) && !printk_in_nmi() && !(val & PRINTK_PENDING_OUTPUT))
			wake_up_klogd_work_func();
	}
	preempt_enable();
}

void wake_up_klogd(void) { __wake_up_klogd(PRINTK_PENDING_WAKEUP); }
void defer_console_output(void) { __wake_up_klogd(PRINTK_PENDING_WAKEUP | PRINTK_PENDING_OUTPUT); }

void printk_trigger_flush(void)
{
	defer_console_output();
	if (!this_cpu_read(printk_context))
		wake_up_klogd_work_func();
}

/* The CPU-sync lock: serialises multi-line reports across CPUs. */
static atomic_t printk_cpu_sync_owner = ATOMIC_INIT(-1);
static atomic_t printk_cpu_sync_nested = ATOMIC_INIT(0);

int __printk_cpu_sync_try_get(void)
{
	int cpu = raw_smp_processor_id();
	int old = -1;

	if (atomic_try_cmpxchg(&printk_cpu_sync_owner, &old, cpu) || old == cpu) {
		if (old == cpu)
			atomic_inc(&printk_cpu_sync_nested);
		return 1;
	}
	return 0;
}

void __printk_cpu_sync_wait(void)
{
	do {
		cpu_relax();
	} while (atomic_read(&printk_cpu_sync_owner) != -1);
}

void __printk_cpu_sync_put(void)
{
	if (atomic_read(&printk_cpu_sync_nested)) {
		atomic_dec(&printk_cpu_sync_nested);
		return;
	}
	atomic_set_release(&printk_cpu_sync_owner, -1);
}

/* ---- Log buffer size ---------------------------------------------------- */

static void log_buf_len_update(u64 size)
{
	if (size > (u64)1 << 31) {
		pr_err("printk: log_buf over 2G is not supported.\n");
		size = (u64)1 << 31;
	}
	if (size)
		size = printk_roundup_pow_of_two(size);
	if (size > log_buf_len)
		new_log_buf_len = (unsigned long)size;
}

static int __init log_buf_len_setup(char *str)
{
	if (!str)
		return -EINVAL;
	log_buf_len_update(memparse(str, &str));
	return 0;
}
early_param("log_buf_len", log_buf_len_setup);

#define __LOG_CPU_MAX_BUF_LEN (1 << 12)

static void __init log_buf_add_cpu(void)
{
	unsigned int possible_cpus = cpumask_weight(cpu_possible_mask);

	if (possible_cpus == 1)
		return;
	unsigned int cpu_extra = (possible_cpus - 1) * __LOG_CPU_MAX_BUF_LEN;
	if (cpu_extra <= __LOG_BUF_LEN / 2)
		return;
	pr_info("printk: log_buf_len individual max cpu contribution: %d bytes\n", __LOG_CPU_MAX_BUF_LEN);
	pr_info("printk: log_buf_len total cpu_extra contributions: %d bytes\n", cpu_extra);
	pr_info("printk: log_buf_len min size: %d bytes\n", __LOG_BUF_LEN);
	log_buf_len_update(cpu_extra + __LOG_BUF_LEN);
}

/* Copies one record into the new ring; returns its text space. */
static unsigned int __init add_to_rb(struct printk_ringbuffer *rb, struct printk_record *r)
{
	struct prb_reserved_entry e;
	struct printk_record dest_r;

	prb_rec_init_wr(&dest_r, r->info->text_len);
	if (!prb_reserve(&e, rb, &dest_r))
		return 0;
	memcpy(&dest_r.text_buf[0], &r->text_buf[0], r->info->text_len);
	dest_r.info->text_len = r->info->text_len;
	dest_r.info->facility = r->info->facility;
	dest_r.info->level = r->info->level;
	dest_r.info->flags = r->info->flags;
	dest_r.info->ts_nsec = r->info->ts_nsec;
	dest_r.info->caller_id = r->info->caller_id;
	memcpy(&dest_r.info->dev_info, &r->info->dev_info, sizeof(dest_r.info->dev_info));
	prb_final_commit(&e);
	return prb_record_text_space(&e);
}

static char setup_text_buf[PRINTKRB_RECORD_MAX] __initdata;

void __init setup_log_buf(int early)
{
	struct printk_info *new_infos;
	unsigned int new_descs_count;
	struct prb_desc *new_descs;
	struct printk_info info;
	struct printk_record r;
	unsigned int text_size;
	size_t new_descs_size;
	size_t new_infos_size;
	unsigned long flags;
	char *new_log_buf;
	unsigned int free;
	u64 seq;

	printk_rb_static_ready();
	if (!early)
		__printk_percpu_data_ready = true;
	if (log_buf != __log_buf)
		return;
	if (!early && !new_log_buf_len)
		log_buf_add_cpu();
	if (!new_log_buf_len)
		return;

	new_descs_count = (unsigned int)(new_log_buf_len >> PRB_AVGBITS);
	if (new_descs_count == 0) {
		pr_err("printk: new_log_buf_len: %lu too small\n", new_log_buf_len);
		return;
	}
	new_log_buf = (char *)memblock_alloc(new_log_buf_len, 8);
	if (unlikely(!new_log_buf)) {
		pr_err("printk: log_buf_len: %lu text bytes not available\n", new_log_buf_len);
		return;
	}
	new_descs_size = new_descs_count * sizeof(struct prb_desc);
	new_descs = (struct prb_desc *)memblock_alloc(new_descs_size, 8);
	if (unlikely(!new_descs)) {
		pr_err("printk: log_buf_len: %zu desc bytes not available\n", new_descs_size);
		memblock_free(new_log_buf, new_log_buf_len);
		return;
	}
	new_infos_size = new_descs_count * sizeof(struct printk_info);
	new_infos = (struct printk_info *)memblock_alloc(new_infos_size, 8);
	if (unlikely(!new_infos)) {
		pr_err("printk: log_buf_len: %zu info bytes not available\n", new_infos_size);
		memblock_free(new_descs, new_descs_size);
		memblock_free(new_log_buf, new_log_buf_len);
		return;
	}

	prb_rec_init_rd(&r, &info, &setup_text_buf[0], sizeof(setup_text_buf));
	prb_init(&printk_rb_dynamic, new_log_buf, printk_ilog2(new_log_buf_len), new_descs, printk_ilog2(new_descs_count),
		 new_infos);

	local_irq_save(flags);
	log_buf_len = (u32)new_log_buf_len;
	log_buf = new_log_buf;
	new_log_buf_len = 0;
	free = __LOG_BUF_LEN;
	prb_for_each_record(0, &printk_rb_static, seq, &r) {
		text_size = add_to_rb(&printk_rb_dynamic, &r);
		if (text_size > free)
			free = 0;
		else
			free -= text_size;
	}
	prb = &printk_rb_dynamic;
	local_irq_restore(flags);

	/* Whatever arrived meanwhile (from NMI context) is copied as well. */
	prb_for_each_record(seq, &printk_rb_static, seq, &r)
		add_to_rb(&printk_rb_dynamic, &r);
	if (seq != prb_next_seq(&printk_rb_static))
		pr_err("printk: dropped %llu messages\n", prb_next_seq(&printk_rb_static) - seq);

	pr_info("printk: log_buf_len: %u bytes\n", log_buf_len);
	pr_info("printk: early log buf free: %u(%u%%)\n", free, (free * 100) / __LOG_BUF_LEN);
}

/* ---- Boot delay ---------------------------------------------------------- */

static int boot_delay;	/* milliseconds per message during boot */
static unsigned long long loops_per_msec;

static int __init boot_delay_setup(char *str)
{
	unsigned long lpj = 1000000;	/* no preset loops-per-jiffy yet */

	loops_per_msec = (unsigned long long)lpj / 1000 * 250;
	if (str)
		get_option(&str, &boot_delay);
	if (boot_delay > 10 * 1000)
		boot_delay = 0;
	pr_debug("boot_delay: %u, preset_lpj: %ld, lpj: %lu, HZ: %d, loops_per_msec: %llu\n", boot_delay,
		 0L, lpj, 250, loops_per_msec);
	return 0;
}
early_param("boot_delay", boot_delay_setup);

static bool suppress_message_printing(int level)
{
	return level >= console_loglevel && !ignore_loglevel;
}

static void boot_delay_msec(int level)
{
	if (boot_delay == 0 || system_state >= SYSTEM_RUNNING)
		return;
	if (level != LOGLEVEL_DEFAULT && suppress_message_printing(level))
		return;
	/* A busy wait of boot_delay ms per message. */
	for (int m = boot_delay; m > 0; m--)
		mdelay(1);
}

/* ---- Settings ------------------------------------------------------------ */

static int __init ignore_loglevel_setup(char *str)
{
	ignore_loglevel = true;
	pr_info("printk: debug: ignoring loglevel setting.\n");
	return 0;
}
early_param("ignore_loglevel", ignore_loglevel_setup);

static int __init console_msg_format_setup(char *str)
{
	if (!strcmp(str, "syslog"))
		console_msg_format = MSG_FORMAT_SYSLOG;
	if (!strcmp(str, "default"))
		console_msg_format = MSG_FORMAT_DEFAULT;
	return 1;
}
__setup("console_msg_format=", console_msg_format_setup);

#undef MODULE_PARAM_PREFIX
#define MODULE_PARAM_PREFIX "printk."
module_param_named(time, printk_time, bool, 0644);
module_param_named(ignore_loglevel, ignore_loglevel, bool, 0644);
module_param_named(console_no_auto_verbose, printk_console_no_auto_verbose, bool, 0644);

void console_verbose(void)
{
	if (console_loglevel && !printk_console_no_auto_verbose)
		console_loglevel = CONSOLE_LOGLEVEL_MOTORMOUTH;
}

/* ---- Rate limits ---------------------------------------------------------- */

DEFINE_RATELIMIT_STATE(printk_ratelimit_state, 5 * 250, 10);

int __printk_ratelimit(const char *func)
{
	return ___ratelimit(&printk_ratelimit_state, func);
}

bool printk_timed_ratelimit(unsigned long *caller_jiffies, unsigned int interval_msecs)
{
	unsigned long now = printk_jiffies();
	unsigned long elapsed = now - *caller_jiffies;

	if (*caller_jiffies && elapsed <= (interval_msecs * 250UL + 999) / 1000)
		return false;
	*caller_jiffies = now;
	return true;
}
