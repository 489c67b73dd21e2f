// SPDX-License-Identifier: GPL-2.0
/*
 * The kernel log: messages are formatted once, kept in a ring of records and
 * written to every enabled console. A console that registers late gets the
 * whole ring replayed, so nothing printed before it is lost.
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
#include <tarvo/dynamic_debug.h>

int console_printk[4] = { CONSOLE_LOGLEVEL_DEFAULT, MESSAGE_LOGLEVEL_DEFAULT, 1, CONSOLE_LOGLEVEL_DEFAULT };

struct console *console_drivers;
struct console *early_console;
int oops_in_progress;
bool printk_suppressed;

#define LOG_BUF_LEN (1 << 17)
#define PREFIX_MAX 32
#define LOG_LINE_MAX 1024

/*
 * Records: a header, then the text, 8-byte aligned. Positions only grow; a
 * position's place in the buffer is the position modulo its size. A record
 * never straddles the end: the rest of the buffer is skipped as padding,
 * marked by a header with PAD_LEN when one fits.
 */
struct printk_record {
	u64 ts_nsec;
	u16 len;
	u8 level;
	u8 cont;	/* no newline before it: it continues the previous line */
};

#define PAD_LEN 0xffff

static char __log_buf[LOG_BUF_LEN] __aligned(8);
static u64 log_head, log_tail;	/* positions: next write, oldest record */
static u64 log_first_seq, log_next_seq;
static DEFINE_RAW_SPINLOCK(logbuf_lock);
static bool last_ended_line = true;

struct preferred_console {
	char name[16];
	short index;
	bool used;
};
#define MAX_PREFERRED 8
static struct preferred_console preferred[MAX_PREFERRED];
static int nr_preferred;

int add_preferred_console(const char *name, short idx, char *options)
{
	(void)options;
	for (int i = 0; i < nr_preferred; i++)
		if (!strcmp(preferred[i].name, name) && preferred[i].index == idx)
			return 0;
	if (nr_preferred >= MAX_PREFERRED)
		return -E2BIG;
	strscpy(preferred[nr_preferred].name, name, sizeof(preferred[0].name));
	preferred[nr_preferred].index = idx;
	nr_preferred++;
	return 0;
}

static int console_setup(char *str)
{
	char buf[20];
	char *s, *options;
	short idx = 0;

	strscpy(buf, str, sizeof(buf));
	options = strchr(str, ',');
	if (options)
		*(options++) = 0;
	s = strchr(buf, ',');
	if (s)
		*s = 0;
	for (s = buf; *s; s++)
		if ((*s >= '0' && *s <= '9') || *s == ',')
			break;
	if (*s >= '0' && *s <= '9') {
		idx = (short)simple_strtoul(s, nullptr, 10);
		*s = 0;
	}
	add_preferred_console(buf, idx, options);
	return 1;
}
__setup("console=", console_setup);

static u32 record_size(u32 textlen)
{
	return ALIGN(sizeof(struct printk_record) + textlen, 8);
}

static struct printk_record *rec_at(u64 pos)
{
	return (struct printk_record *)(__log_buf + pos % LOG_BUF_LEN);
}

/* Bytes from pos to the end of the buffer, when that stretch is padding. */
static u32 padding_at(u64 pos)
{
	u32 left = LOG_BUF_LEN - pos % LOG_BUF_LEN;
	if (left < sizeof(struct printk_record) || rec_at(pos)->len == PAD_LEN)
		return left;
	return 0;
}

static void log_drop_oldest(void)
{
	if (u32 pad = padding_at(log_tail)) {
		log_tail += pad;
		return;
	}
	log_tail += record_size(rec_at(log_tail)->len);
	log_first_seq++;
}

static void log_store(int level, bool cont, u64 ts, const char *text, u16 len)
{
	u32 size = record_size(len);
	u32 left = LOG_BUF_LEN - log_head % LOG_BUF_LEN;
	u32 pad = size > left ? left : 0;

	while (LOG_BUF_LEN - (log_head - log_tail) < pad + size)
		log_drop_oldest();
	if (pad) {
		if (pad >= sizeof(struct printk_record))
			rec_at(log_head)->len = PAD_LEN;
		log_head += pad;
	}
	struct printk_record *r = rec_at(log_head);
	r->ts_nsec = ts;
	r->len = len;
	r->level = (u8)level;
	r->cont = cont;
	memcpy(r + 1, text, len);
	log_head += size;
	log_next_seq++;
}

static size_t print_time(u64 ts, char *buf, size_t size)
{
	unsigned long rem_nsec = ts % 1000000000;
	return snprintf(buf, size, "[%5lu.%06lu] ", (unsigned long)(ts / 1000000000), rem_nsec / 1000);
}

static void call_console(struct console *con, const char *text, size_t len)
{
	if (con->write)
		con->write(con, text, (unsigned)len);
}

/* Write one piece of a message, with the time prefix at line starts. */
static void console_emit(struct console *only, int level, bool line_start, u64 ts, const char *text, size_t len)
{
	char prefix[PREFIX_MAX];
	size_t plen = line_start ? print_time(ts, prefix, sizeof(prefix)) : 0;

	for (struct console *con = console_drivers; con; con = con->next) {
		if (only && con != only)
			continue;
		if (!(con->flags & CON_ENABLED))
			continue;
		if (level >= console_loglevel && !oops_in_progress)
			continue;
		if (plen)
			call_console(con, prefix, plen);
		call_console(con, text, len);
	}
}

extern "C" int vprintk(const char *fmt, va_list args)
{
	char textbuf[LOG_LINE_MAX];
	int level = MESSAGE_LOGLEVEL_DEFAULT;
	bool cont = false;
	unsigned long flags;

	if (printk_suppressed)
		return 0;
	/* Formatting may fault on a bad argument: do it before taking the
	 * lock, so that the oops it causes can still be printed. */
	int n = vscnprintf(textbuf, sizeof(textbuf), fmt, args);
	char *text = textbuf;
	while (text[0] == KERN_SOH_ASCII && text[1]) {
		char l = text[1];
		if (l >= '0' && l <= '7')
			level = l - '0';
		else if (l == 'c')
			cont = true;
		text += 2;
		n -= 2;
	}

	local_irq_save(flags);
	/* While an oops is printed, a lock held by the code that died must
	 * not silence the report. */
	bool locked = true;
	if (unlikely(oops_in_progress))
		locked = raw_spin_trylock(&logbuf_lock);
	else
		raw_spin_lock(&logbuf_lock);
	u64 ts = local_clock();
	bool line_start = last_ended_line || !cont;
	if (!last_ended_line && !cont) {
		/* An unfinished line is cut by a new message. */
		console_emit(nullptr, level, false, ts, "\n", 1);
	}
	if (n > 0) {
		log_store(level, !line_start, ts, text, (u16)n);
		console_emit(nullptr, level, line_start, ts, text, n);
		last_ended_line = text[n - 1] == '\n';
	}
	if (locked)
		raw_spin_unlock(&logbuf_lock);
	local_irq_restore(flags);
	return n;
}

/* Replay the whole ring to a console that just arrived. */
static void console_replay(struct console *con)
{
	bool ended = true;
	for (u64 pos = log_tail; pos < log_head;) {
		if (u32 pad = padding_at(pos)) {
			pos += pad;
			continue;
		}
		struct printk_record *r = rec_at(pos);
		const char *text = (const char *)(r + 1);
		if (!r->cont && !ended)
			console_emit(con, r->level, false, r->ts_nsec, "\n", 1);
		console_emit(con, r->level, !r->cont, r->ts_nsec, text, r->len);
		ended = r->len && text[r->len - 1] == '\n';
		pos += record_size(r->len);
	}
}

/* The "console=" entry that names this console, if any. */
static struct preferred_console *console_preferred_entry(struct console *con)
{
	for (int i = 0; i < nr_preferred; i++)
		if (!strcmp(preferred[i].name, con->name) && (con->index < 0 || preferred[i].index == con->index))
			return &preferred[i];
	return nullptr;
}

extern "C" void register_console(struct console *newcon)
{
	unsigned long flags;
	bool boot = newcon->flags & CON_BOOT;

	if (!boot) {
		/* A real console: enabled when named by "console=", or when
		 * nothing was named and it is the first one. */
		if (nr_preferred) {
			struct preferred_console *pc = console_preferred_entry(newcon);
			if (!pc)
				return;
			if (newcon->index < 0)
				newcon->index = pc->index;
		} else if (console_drivers && !(console_drivers->flags & CON_BOOT)) {
			return;
		}
		if (newcon->index < 0)
			newcon->index = 0;
		if (newcon->setup && newcon->setup(newcon, nullptr))
			return;
	}
	if (newcon->index < 0)
		newcon->index = 0;
	newcon->flags |= CON_ENABLED;

	raw_spin_lock_irqsave(&logbuf_lock, flags);
	/* A real console replaces the boot consoles, unless they are kept;
	 * it then needs no replay of what they already showed. */
	bool had_boot = false;
	if (!boot) {
		for (struct console **pp = &console_drivers; *pp;) {
			if ((*pp)->flags & CON_BOOT) {
				had_boot = true;
				*pp = (*pp)->next;
			} else {
				pp = &(*pp)->next;
			}
		}
	}
	newcon->next = console_drivers;
	console_drivers = newcon;
	if ((newcon->flags & CON_PRINTBUFFER) && !had_boot)
		console_replay(newcon);
	raw_spin_unlock_irqrestore(&logbuf_lock, flags);
	if (had_boot)
		pr_info("printk: console [%s%d] enabled, bootconsole disabled\n", newcon->name, newcon->index);
	else if (boot)
		pr_info("printk: bootconsole [%s%d] enabled\n", newcon->name, newcon->index);
	else
		pr_info("printk: console [%s%d] enabled\n", newcon->name, newcon->index);
}

extern "C" int unregister_console(struct console *con)
{
	for (struct console **pp = &console_drivers; *pp; pp = &(*pp)->next) {
		if (*pp == con) {
			*pp = con->next;
			con->flags &= ~CON_ENABLED;
			return 0;
		}
	}
	return -ENODEV;
}

extern "C" void console_init(void)
{
	for (initcall_entry_t *ce = __con_initcall_start; ce < __con_initcall_end; ce++)
		do_one_initcall(initcall_from_entry(ce));
}

static bool ignore_loglevel;
static int __init ignore_loglevel_setup(char *str)
{
	ignore_loglevel = true;
	console_loglevel = 15;
	return 0;
}
early_param("ignore_loglevel", ignore_loglevel_setup);

extern "C" void __dynamic_pr_debug(struct _ddebug *descriptor, const char *fmt, ...)
{
	char buf[LOG_LINE_MAX];
	va_list args;
	va_start(args, fmt);
	vscnprintf(buf, sizeof(buf), fmt, args);
	va_end(args);
	printk(KERN_DEBUG "%s", buf);
}
