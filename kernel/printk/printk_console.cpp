// SPDX-License-Identifier: GPL-2.0
/*
 * Consoles: which ones are enabled ("console=", the platform's defaults,
 * boot consoles handing over to real ones), and printing the log on them.
 * Printing is done by whoever holds the console lock, when it lets go.
 */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/sprintf.h>
#include <tarvo/console.h>
#include <tarvo/spinlock.h>
#include <tarvo/init.h>
#include <tarvo/kstrtox.h>
#include <tarvo/moduleparam.h>
#include <tarvo/sched.h>
#include <tarvo/percpu.h>
#include <tarvo/delay.h>
#include "printk_ringbuffer.h"
#include "internal.h"

extern atomic_t panic_cpu;
extern "C" char __init_begin[], __init_end[];

/* ---- The console lock ----------------------------------------------------- */

/*
 * The console semaphore (count 1). It may be released by another task than
 * the one that took it (hand-over while printing).
 */
static int console_sem_count = 1;
static int console_locked;
static int console_may_schedule;
static int console_suspended;
static struct task_struct *console_owner;
static DEFINE_RAW_SPINLOCK(console_owner_lock);
static bool console_waiter;
static int panic_console_dropped;

/* Long flushes may give the processor away between records. */
static void console_yield(void)
{
}

static bool console_sem_trylock(void)
{
	int one = 1;
	return __atomic_compare_exchange_n(&console_sem_count, &one, 0, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}

static void console_sem_up(void)
{
	__atomic_store_n(&console_sem_count, 1, __ATOMIC_RELEASE);
}

static bool other_cpu_in_panic(void)
{
	int cpu = atomic_read(&panic_cpu);
	return cpu != -1 && cpu != raw_smp_processor_id();
}

static bool panic_in_progress(void)
{
	return atomic_read(&panic_cpu) != -1;
}

void console_lock(void)
{
	while (other_cpu_in_panic())
		mdelay(1000);
	while (!console_sem_trylock())
		cpu_relax();
	if (console_suspended)
		return;
	console_locked = 1;
	console_may_schedule = 1;
}

int console_trylock(void)
{
	unsigned long flags;
	bool got;

	if (other_cpu_in_panic())
		return 0;
	local_irq_save(flags);
	__printk_safe_enter();
	got = console_sem_trylock();
	__printk_safe_exit();
	local_irq_restore(flags);
	if (!got)
		return 0;
	if (console_suspended) {
		console_sem_up();
		return 0;
	}
	console_locked = 1;
	console_may_schedule = 0;
	return 1;
}

int is_console_locked(void)
{
	return console_locked;
}

void console_conditional_schedule(void)
{
	if (console_may_schedule)
		console_yield();
}

/* A CPU entering the log takes over printing from the current owner. */
int console_trylock_spinning(void)
{
	struct task_struct *owner = nullptr;
	unsigned long flags;
	bool waiter;
	bool spin = false;

	if (console_trylock())
		return 1;
	if (panic_in_progress())
		return 0;

	local_irq_save(flags);
	__printk_safe_enter();
	raw_spin_lock(&console_owner_lock);
	owner = READ_ONCE(console_owner);
	waiter = READ_ONCE(console_waiter);
	if (!waiter && owner && owner != current) {
		WRITE_ONCE(console_waiter, true);
		spin = true;
	}
	raw_spin_unlock(&console_owner_lock);

	if (!spin) {
		__printk_safe_exit();
		local_irq_restore(flags);
		return 0;
	}
	while (READ_ONCE(console_waiter))
		cpu_relax();
	__printk_safe_exit();
	local_irq_restore(flags);
	console_may_schedule = 0;
	return 1;
}

static void console_lock_spinning_enable(void)
{
	if (panic_in_progress())
		return;
	raw_spin_lock(&console_owner_lock);
	console_owner = current;
	raw_spin_unlock(&console_owner_lock);
}

/* Returns 1 when a waiter took the console lock over from us. */
static int console_lock_spinning_disable_and_check(void)
{
	int waiter;

	if (panic_in_progress())
		return 0;
	raw_spin_lock(&console_owner_lock);
	waiter = READ_ONCE(console_waiter);
	console_owner = nullptr;
	raw_spin_unlock(&console_owner_lock);
	if (!waiter)
		return 0;
	WRITE_ONCE(console_waiter, false);
	return 1;
}

/* ---- Text forms ------------------------------------------------------------- */

static size_t print_syslog(unsigned int level, char *buf)
{
	return sprintf(buf, "<%u>", level);
}

static size_t print_time(u64 ts, char *buf)
{
	unsigned long rem_nsec = (unsigned long)(ts % 1000000000);
	return sprintf(buf, "[%5lu.%06lu]", (unsigned long)(ts / 1000000000), rem_nsec / 1000);
}

size_t info_print_prefix(const struct printk_info *info, bool syslog, bool time, char *buf)
{
	size_t len = 0;

	if (syslog)
		len = print_syslog((info->facility << 3) | info->level, buf);
	if (time)
		len += print_time(info->ts_nsec, buf + len);
	if (time) {
		buf[len++] = ' ';
		buf[len] = '\0';
	}
	return len;
}

/*
 * Formats the record in place, line by line, each with its own prefix and
 * newline; returns the length (the buffer ends with a NUL).
 */
size_t record_print_text(struct printk_record *r, bool syslog, bool time)
{
	size_t text_len = r->info->text_len;
	size_t buf_size = r->text_buf_size;
	char *text = r->text_buf;
	char prefix[PRINTK_PREFIX_MAX];
	bool truncated = false;
	size_t prefix_len;
	size_t line_len;
	size_t len = 0;
	char *next;

	if (text_len > buf_size)
		text_len = buf_size;

	prefix_len = info_print_prefix(r->info, syslog, time, prefix);

	for (;;) {
		next = (char *)memchr(text, '\n', text_len);
		if (next) {
			line_len = next - text;
		} else {
			if (truncated)
				break;
			line_len = text_len;
		}

		if (len + prefix_len + text_len + 1 + 1 > buf_size) {
			if (len + prefix_len + line_len + 1 + 1 > buf_size)
				break;
			text_len = buf_size - len - prefix_len - 1 - 1;
			truncated = true;
		}

		memmove(text + prefix_len, text, text_len);
		memcpy(text, prefix, prefix_len);
		len += prefix_len + line_len + 1;
		if (text_len == line_len) {
			text[prefix_len + line_len] = '\n';
			break;
		}
		text += prefix_len + line_len + 1;
		text_len -= line_len + 1;
	}

	if (buf_size > 0)
		r->text_buf[len] = 0;
	return len;
}

size_t get_record_print_text_size(struct printk_info *info, unsigned int line_count, bool syslog, bool time)
{
	char prefix[PRINTK_PREFIX_MAX];
	size_t prefix_len = info_print_prefix(info, syslog, time, prefix);

	return (prefix_len * line_count) + info->text_len + 1;
}

/* The extended form: "<prio>,<seq>,<usec>,<flag>;" then the escaped text. */
size_t info_print_ext_header(char *buf, size_t size, struct printk_info *info)
{
	u64 ts_usec = info->ts_nsec / 1000;

	return scnprintf(buf, size, "%u,%llu,%llu,%c%s;", (info->facility << 3) | info->level,
			 (unsigned long long)info->seq, (unsigned long long)ts_usec,
			 info->flags & LOG_CONT ? 'c' : '-', "");
}

static size_t append_char(char **pp, char *e, char c)
{
	if (*pp < e)
		*(*pp)++ = c;
	return 1;
}

static size_t msg_add_ext_text(char *buf, size_t size, const char *text, size_t text_len, unsigned char endc)
{
	char *p = buf, *e = buf + size;

	for (size_t i = 0; i < text_len; i++) {
		unsigned char c = text[i];
		if (c < ' ' || c >= 127 || c == '\\') {
			p += scnprintf(p, e - p, "\\x%02x", c);
		} else {
			append_char(&p, e, c);
		}
	}
	append_char(&p, e, endc);
	return p - buf;
}

static size_t msg_add_dict_text(char *buf, size_t size, const char *key, const char *val)
{
	size_t val_len = strlen(val);
	size_t len;

	if (!val_len)
		return 0;
	len = msg_add_ext_text(buf, size, "", 0, ' ');
	len += msg_add_ext_text(buf + len, size - len, key, strlen(key), '=');
	len += msg_add_ext_text(buf + len, size - len, val, val_len, '\n');
	return len;
}

size_t msg_print_ext_body(char *buf, size_t size, char *text, size_t text_len, struct dev_printk_info *dev_info)
{
	size_t len = msg_add_ext_text(buf, size, text, text_len, '\n');

	if (!dev_info)
		goto out;
	len += msg_add_dict_text(buf + len, size - len, "SUBSYSTEM", dev_info->subsystem);
	len += msg_add_dict_text(buf + len, size - len, "DEVICE", dev_info->device);
out:
	return len;
}

/* ---- Printing on the consoles ----------------------------------------------- */

static char console_text[CONSOLE_LOG_MAX];
static char console_ext_text[CONSOLE_EXT_LOG_MAX];
static char console_dropped_text[64];

static bool console_is_usable(struct console *con)
{
	if (!(con->flags & CON_ACTIVE))
		return false;
	if (!con->write)
		return false;
	/* Every processor that runs is online here. */
	return true;
}

/* Prints the console's next record; false when there was none. */
static bool console_emit_next_record(struct console *con, char *text, char *ext_text, char *dropped_text,
				     bool *handover)
{
	static int panic_console_dropped_warned;
	struct printk_info info;
	struct printk_record r;
	unsigned long flags;
	char *write_text;
	size_t len;

	prb_rec_init_rd(&r, &info, text, CONSOLE_LOG_MAX);
	*handover = false;

	if (!prb_read_valid(prb, con->seq, &r))
		return false;

	if (con->seq != r.info->seq) {
		con->dropped += r.info->seq - con->seq;
		con->seq = r.info->seq;
		if (panic_in_progress() && panic_console_dropped++ > 10) {
			suppress_panic_printk = 1;
			if (!panic_console_dropped_warned++)
				printk_deferred(KERN_WARNING "printk: Too many dropped messages. Suppress messages on "
							     "non-panic CPUs to prevent livelock.\n");
		}
	}

	if (r.info->level >= console_loglevel && !ignore_loglevel) {
		con->seq++;
		return true;
	}

	if (ext_text) {
		write_text = ext_text;
		len = info_print_ext_header(ext_text, CONSOLE_EXT_LOG_MAX, r.info);
		len += msg_print_ext_body(ext_text + len, CONSOLE_EXT_LOG_MAX - len, &r.text_buf[0],
					  r.info->text_len, &r.info->dev_info);
	} else {
		write_text = text;
		len = record_print_text(&r, console_msg_format & MSG_FORMAT_SYSLOG, printk_time);
	}

	local_irq_save(flags);
	__printk_safe_enter();
	console_lock_spinning_enable();

	if (con->dropped && dropped_text) {
		size_t dlen = scnprintf(dropped_text, 64, "** %lu printk messages dropped **\n", con->dropped);
		con->dropped = 0;
		con->write(con, dropped_text, (unsigned)dlen);
	}
	con->write(con, write_text, (unsigned)len);
	con->seq++;

	*handover = console_lock_spinning_disable_and_check();
	__printk_safe_exit();
	local_irq_restore(flags);
	return true;
}

static bool console_flush_all(bool do_cond_resched, u64 *next_seq, bool *handover)
{
	bool any_usable = false;
	bool any_progress;

	*next_seq = 0;
	*handover = false;

	do {
		any_progress = false;
		for (struct console *con = console_drivers; con; con = con->next) {
			bool progress;

			if (!console_is_usable(con))
				continue;
			any_usable = true;
			if (con->flags & CON_EXTFMT)
				progress = console_emit_next_record(con, console_text, console_ext_text, nullptr,
								    handover);
			else
				progress = console_emit_next_record(con, console_text, nullptr,
								    console_dropped_text, handover);
			if (*handover)
				return false;
			if (con->seq > *next_seq)
				*next_seq = con->seq;
			if (!progress)
				continue;
			any_progress = true;
			if (other_cpu_in_panic())
				return false;
			if (do_cond_resched)
				console_yield();
		}
	} while (any_progress);

	return any_usable;
}

static void __console_unlock(void)
{
	console_locked = 0;
	console_sem_up();
}

void console_unlock(void)
{
	bool do_cond_resched;
	bool handover;
	bool flushed;
	u64 next_seq;

	if (console_suspended) {
		console_sem_up();
		return;
	}

	do_cond_resched = console_may_schedule;
	do {
		console_may_schedule = 0;
		flushed = console_flush_all(do_cond_resched, &next_seq, &handover);
		if (!handover) {
			unsigned long flags;
			local_irq_save(flags);
			__printk_safe_enter();
			__console_unlock();
			__printk_safe_exit();
			local_irq_restore(flags);
		}
		if (!flushed)
			break;
	} while (prb_read_valid(prb, next_seq, nullptr) && console_trylock());
}

void console_unblank(void)
{
	if (oops_in_progress) {
		if (!console_sem_trylock())
			return;
	} else {
		console_lock();
	}
	console_locked = 1;
	console_may_schedule = 0;
	for (struct console *c = console_drivers; c; c = c->next)
		if ((c->flags & CON_ACTIVE) && c->unblank)
			c->unblank();
	console_unlock();
	if (!oops_in_progress)
		pr_flush(1000, true);
}

void console_flush_on_panic(enum con_flush_mode mode)
{
	console_trylock();
	console_may_schedule = 0;
	if (mode == CONSOLE_REPLAY_ALL) {
		u64 seq = prb_first_valid_seq(prb);
		for (struct console *c = console_drivers; c; c = c->next)
			c->seq = seq;
	}
	console_unlock();
}

/* Waits until the consoles printed what was logged so far. */
static bool __pr_flush(struct console *con, int timeout_ms, bool reset_on_progress)
{
	int remaining = timeout_ms;
	u64 last_diff = 0;
	u64 seq = prb_next_seq(prb);
	u64 diff;

	for (;;) {
		diff = 0;
		console_lock();
		for (struct console *c = console_drivers; c; c = c->next) {
			if (con && con != c)
				continue;
			if (!console_is_usable(c))
				continue;
			if (c->seq < seq)
				diff += seq - c->seq;
		}
		if (console_suspended)
			remaining = 0;
		else if (diff != last_diff && reset_on_progress)
			remaining = timeout_ms;
		console_unlock();

		if (diff == 0 || remaining == 0)
			break;
		if (remaining < 100) {
			mdelay(remaining);
			remaining = 0;
		} else {
			mdelay(100);
			remaining -= 100;
		}
		last_diff = diff;
	}
	return diff == 0;
}

bool pr_flush(int timeout_ms, bool reset_on_progress)
{
	return __pr_flush(nullptr, timeout_ms, reset_on_progress);
}

/* ---- The registry -------------------------------------------------------------- */

struct console_cmdline {
	char name[16];
	int index;
	bool user_specified;
	char *options;
	char *brl_options;
};

#define MAX_CMDLINECONSOLES 8
static struct console_cmdline console_cmdline[MAX_CMDLINECONSOLES];
int preferred_console = -1;
int console_set_on_cmdline;
static int keep_bootcon;
static bool console_suspend_enabled = true;

static int __add_preferred_console(const char *name, int idx, char *options, char *brl_options,
				   bool user_specified)
{
	struct console_cmdline *c;
	int i;

	for (i = 0, c = console_cmdline; i < MAX_CMDLINECONSOLES && c->name[0]; i++, c++) {
		if (strcmp(c->name, name) == 0 && c->index == idx) {
			if (!brl_options)
				preferred_console = i;
			if (user_specified) {
				c->user_specified = true;
				console_set_on_cmdline = 1;
			}
			return 0;
		}
	}
	if (i == MAX_CMDLINECONSOLES)
		return -E2BIG;
	if (!brl_options)
		preferred_console = i;
	strscpy(c->name, name, sizeof(c->name));
	c->options = options;
	if (user_specified) {
		c->user_specified = true;
		console_set_on_cmdline = 1;
	}
	c->brl_options = brl_options;
	c->index = idx;
	return 0;
}

int add_preferred_console(const char *name, int idx, char *options)
{
	return __add_preferred_console(name, idx, options, nullptr, false);
}

/* "console=name[index][,options]", "console=brl,..." for braille. */
static int __init console_setup(char *str)
{
	char buf[sizeof(console_cmdline[0].name) + 4];
	char *s, *options, *brl_options = nullptr;
	int idx;

	if (str[0] == 0 || strcmp(str, "null") == 0) {
		__add_preferred_console("ttynull", 0, nullptr, nullptr, true);
		return 1;
	}
	if (!strncmp(str, "brl,", 4)) {
		brl_options = (char *)"";
		str += 4;
	} else if (!strncmp(str, "brl=", 4)) {
		brl_options = str + 4;
		str = strchr(brl_options, ',');
		if (!str) {
			pr_err("braille: need port name after brl=\n");
			return 1;
		}
		*(str++) = 0;
	}

	if (str[0] >= '0' && str[0] <= '9') {
		strcpy(buf, "ttyS");
		strncpy(buf + 4, str, sizeof(buf) - 5);
	} else {
		strncpy(buf, str, sizeof(buf) - 1);
	}
	buf[sizeof(buf) - 1] = 0;
	options = strchr(str, ',');
	if (options)
		*(options++) = 0;
	for (s = buf; *s; s++)
		if ((*s >= '0' && *s <= '9') || *s == ',')
			break;
	idx = (int)simple_strtoul(s, nullptr, 10);
	*s = 0;

	__add_preferred_console(buf, idx, options, brl_options, true);
	return 1;
}
__setup("console=", console_setup);

static int __init keep_bootcon_setup(char *str)
{
	keep_bootcon = 1;
	pr_info("printk: debug: skip boot console de-registration.\n");
	return 0;
}
early_param("keep_bootcon", keep_bootcon_setup);

static int __init console_suspend_disable(char *str)
{
	console_suspend_enabled = false;
	return 1;
}
__setup("no_console_suspend", console_suspend_disable);

#undef MODULE_PARAM_PREFIX
#define MODULE_PARAM_PREFIX "printk."
module_param_named(console_suspend, console_suspend_enabled, bool, 0644);

static int try_enable_preferred_console(struct console *newcon, bool user_specified)
{
	struct console_cmdline *c;
	int i, err;

	for (i = 0, c = console_cmdline; i < MAX_CMDLINECONSOLES && c->name[0]; i++, c++) {
		if (c->user_specified != user_specified)
			continue;
		if (!newcon->match || newcon->match(newcon, c->name, c->index, c->options) != 0) {
			if (strcmp(c->name, newcon->name) != 0)
				continue;
			if (newcon->index >= 0 && newcon->index != c->index)
				continue;
			if (newcon->index < 0)
				newcon->index = (short)c->index;
			if (c->brl_options) {
				/* No braille driver: the console is handed to nobody. */
				newcon->flags |= CON_BRAILLE;
				return 0;
			}
			if (newcon->setup) {
				console_lock();
				err = newcon->setup(newcon, c->options);
				console_unlock();
				if (err)
					return err;
			}
		}
		newcon->flags |= CON_ACTIVE;
		if (i == preferred_console)
			newcon->flags |= CON_PRIMARY;
		return 0;
	}

	if ((newcon->flags & CON_ACTIVE) && !user_specified)
		return 0;
	return -ENOENT;
}

static void try_enable_default_console(struct console *newcon)
{
	if (newcon->index < 0)
		newcon->index = 0;
	if (newcon->setup) {
		console_lock();
		int err = newcon->setup(newcon, nullptr);
		console_unlock();
		if (err)
			return;
	}
	newcon->flags |= CON_ACTIVE;
	if (newcon->device)
		newcon->flags |= CON_PRIMARY;
}

static bool console_is_registered(struct console *con)
{
	for (struct console *c = console_drivers; c; c = c->next)
		if (c == con)
			return true;
	return false;
}

extern "C" void register_console(struct console *newcon)
{
	struct console *con;
	bool bootcon_registered = false;
	bool realcon_registered = false;
	int err;

	if (console_is_registered(newcon)) {
		WARN(1, "console '%s%d' already registered\n", newcon->name, newcon->index);
		return;
	}

	for (con = console_drivers; con; con = con->next) {
		if (con->flags & CON_EARLYBOOT)
			bootcon_registered = true;
		else
			realcon_registered = true;
	}

	if ((newcon->flags & CON_EARLYBOOT) && realcon_registered) {
		pr_info("printk: Too late to register bootconsole %s%d\n", newcon->name, newcon->index);
		return;
	}

	if (preferred_console < 0 &&
	    (!console_drivers || !console_drivers->device || (console_drivers->flags & CON_EARLYBOOT)))
		try_enable_default_console(newcon);

	err = try_enable_preferred_console(newcon, true);
	if (err == -ENOENT)
		err = try_enable_preferred_console(newcon, false);
	if (err || (newcon->flags & CON_BRAILLE))
		return;

	/* The boot console already showed the early messages. */
	if (bootcon_registered && (newcon->flags & (CON_PRIMARY | CON_EARLYBOOT)) == CON_PRIMARY)
		newcon->flags &= ~CON_REPLAY;

	console_lock();
	if ((newcon->flags & CON_PRIMARY) || !console_drivers) {
		newcon->next = console_drivers;
		if (console_drivers)
			console_drivers->flags &= ~CON_PRIMARY;
		console_drivers = newcon;
		newcon->flags |= CON_PRIMARY;
	} else {
		newcon->next = console_drivers->next;
		console_drivers->next = newcon;
	}
	newcon->dropped = 0;
	if (newcon->flags & CON_REPLAY) {
		syslog_lock_take();
		newcon->seq = syslog_seq;
		syslog_lock_release();
	} else {
		newcon->seq = prb_next_seq(prb);
	}
	console_unlock();

	pr_info("printk: %sconsole [%s%d] enabled\n", (newcon->flags & CON_EARLYBOOT) ? "boot" : "", newcon->name,
		newcon->index);

	if (bootcon_registered && (newcon->flags & (CON_PRIMARY | CON_EARLYBOOT)) == CON_PRIMARY && !keep_bootcon) {
		for (struct console *c = console_drivers, *n; c; c = n) {
			n = c->next;
			if (c->flags & CON_EARLYBOOT)
				unregister_console(c);
		}
	}
}

extern "C" int unregister_console(struct console *console)
{
	struct console *con;
	int res;

	pr_info("printk: %sconsole [%s%d] disabled\n", (console->flags & CON_EARLYBOOT) ? "boot" : "",
		console->name, console->index);

	if (console->flags & CON_BRAILLE)
		return 0;

	res = -ENODEV;
	console_lock();
	if (console_drivers == console) {
		console_drivers = console->next;
		res = 0;
	} else {
		for (con = console_drivers; con; con = con->next) {
			if (con->next == console) {
				con->next = console->next;
				res = 0;
				break;
			}
		}
	}
	if (res) {
		console->flags &= ~CON_ACTIVE;
		console_unlock();
		return res;
	}
	if (console_drivers && (console->flags & CON_PRIMARY))
		console_drivers->flags |= CON_PRIMARY;
	console->flags &= ~CON_ACTIVE;
	console_unlock();

	if (console->exit)
		return console->exit(console);
	return 0;
}

struct tty_driver *console_device(int *index)
{
	struct tty_driver *driver = nullptr;

	console_lock();
	for (struct console *c = console_drivers; c; c = c->next) {
		if (!c->device)
			continue;
		driver = c->device(c, index);
		if (driver)
			break;
	}
	console_unlock();
	return driver;
}

void console_stop(struct console *console)
{
	__pr_flush(console, 1000, true);
	console_lock();
	console->flags &= ~CON_ACTIVE;
	console_unlock();
}

void console_start(struct console *console)
{
	console_lock();
	console->flags |= CON_ACTIVE;
	console_unlock();
	__pr_flush(console, 1000, true);
}

void suspend_console(void)
{
	if (!console_suspend_enabled)
		return;
	pr_info("printk: Suspending console(s) (use no_console_suspend to debug)\n");
	pr_flush(1000, true);
	console_lock();
	console_suspended = 1;
	console_sem_up();
}

void resume_console(void)
{
	if (!console_suspend_enabled)
		return;
	while (!console_sem_trylock())
		cpu_relax();
	console_suspended = 0;
	console_unlock();
	pr_flush(1000, true);
}

extern "C" void console_init(void)
{
	for (initcall_entry_t *ce = __con_initcall_start; ce < __con_initcall_end; ce++)
		do_one_initcall(initcall_from_entry(ce));
}

static bool in_init_memory(const void *p)
{
	return (const char *)p >= __init_begin && (const char *)p < __init_end;
}

/* Boot consoles that live in memory freed after boot must go before it is. */
static int __init printk_late_init(void)
{
	for (struct console *con = console_drivers, *n; con; con = n) {
		n = con->next;
		if (!(con->flags & CON_EARLYBOOT))
			continue;
		if (in_init_memory(con) || in_init_memory((void *)con->write) || in_init_memory((void *)con->read) ||
		    in_init_memory((void *)con->device) || in_init_memory((void *)con->unblank) ||
		    in_init_memory(con->data)) {
			pr_warn("printk: bootconsole [%s%d] uses init memory and must be disabled even before the real one is ready\n",
				con->name, con->index);
			unregister_console(con);
		}
	}
	printk_sysctl_init();
	return 0;
}
late_initcall(printk_late_init);
