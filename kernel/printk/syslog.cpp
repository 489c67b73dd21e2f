// SPDX-License-Identifier: GPL-2.0
/*
 * Reading the log from user space: the syslog actions (also behind
 * /proc/kmsg) with one shared destructive reader position, and /dev/kmsg,
 * where every open file follows the log record by record on its own.
 */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/sprintf.h>
#include <tarvo/console.h>
#include <tarvo/spinlock.h>
#include <tarvo/init.h>
#include <tarvo/slab.h>
#include <tarvo/sched.h>
#include <tarvo/uaccess.h>
#include <tarvo/ratelimit.h>
#include <tarvo/kmsg.h>
#include <tarvo/sysctl.h>
#include <tarvo/kstrtox.h>
#include <tarvo/capability.h>
#include <asm/syscall.h>
#include "printk_ringbuffer.h"
#include "internal.h"

int dmesg_restrict = 1;


/* ---- Positions ---------------------------------------------------------------- */

static DEFINE_RAW_SPINLOCK(syslog_lock);
u64 syslog_seq;
static size_t syslog_partial;
static bool syslog_time;
struct latched_seq clear_seq;
static int saved_console_loglevel = -1;

void syslog_lock_take(void) { raw_spin_lock(&syslog_lock); }
void syslog_lock_release(void) { raw_spin_unlock(&syslog_lock); }

u64 latched_seq_read_nolock(struct latched_seq *ls)
{
	unsigned int seq;
	u64 val;

	do {
		seq = __atomic_load_n(&ls->latch, __ATOMIC_ACQUIRE);
		val = __atomic_load_n(&ls->val[seq & 1], __ATOMIC_RELAXED);
		__atomic_thread_fence(__ATOMIC_ACQUIRE);
	} while (__atomic_load_n(&ls->latch, __ATOMIC_RELAXED) != seq);
	return val;
}

/* Under syslog_lock. */
void latched_seq_write(struct latched_seq *ls, u64 val)
{
	__atomic_fetch_add(&ls->latch, 1, __ATOMIC_RELEASE);
	__atomic_store_n(&ls->val[0], val, __ATOMIC_RELAXED);
	__atomic_fetch_add(&ls->latch, 1, __ATOMIC_RELEASE);
	__atomic_store_n(&ls->val[1], val, __ATOMIC_RELAXED);
}

/* ---- Permissions ---------------------------------------------------------------- */

static bool syslog_action_restricted(int type)
{
	if (dmesg_restrict)
		return true;
	return type != SYSLOG_ACTION_READ_ALL && type != SYSLOG_ACTION_SIZE_BUFFER;
}

int check_syslog_permissions(int type, int source)
{
	if (source == SYSLOG_FROM_PROC && type != SYSLOG_ACTION_OPEN)
		return 0;
	if (syslog_action_restricted(type)) {
		if (capable(CAP_SYSLOG))
			return 0;
		if (capable(CAP_SYS_ADMIN)) {
			pr_warn_once("printk: %s (%d): Attempt to access syslog with CAP_SYS_ADMIN but no CAP_SYSLOG (deprecated).\n",
				     current ? current->comm : "", current_pid());
			return 0;
		}
		return -EPERM;
	}
	return 0;
}

/* ---- Reading ---------------------------------------------------------------------- */

/* Sleeps until a record is readable at seq; -ERESTARTSYS when interrupted. */
static int wait_for_record(u64 seq)
{
	while (!prb_read_valid(prb, seq, nullptr)) {
		/* Signals do not exist yet: nothing interrupts the wait. */
		schedule();
	}
	return 0;
}

static int syslog_print(char __user *buf, int size)
{
	struct printk_info info;
	struct printk_record r;
	char *text;
	int len = 0;
	u64 seq;

	text = (char *)kmalloc(CONSOLE_LOG_MAX, GFP_KERNEL);
	if (!text)
		return -ENOMEM;
	prb_rec_init_rd(&r, &info, text, CONSOLE_LOG_MAX);

	raw_spin_lock(&syslog_lock);
	/* Wait without the lock; start over if another reader moved on. */
	do {
		seq = syslog_seq;
		raw_spin_unlock(&syslog_lock);
		len = wait_for_record(seq);
		raw_spin_lock(&syslog_lock);
		if (len) {
			raw_spin_unlock(&syslog_lock);
			goto out;
		}
	} while (syslog_seq != seq);

	while (size > 0) {
		size_t n, skip;
		int err;

		if (!prb_read_valid(prb, syslog_seq, &r))
			break;
		if (r.info->seq != syslog_seq) {
			syslog_seq = r.info->seq;
			syslog_partial = 0;
		}
		if (!syslog_partial)
			syslog_time = printk_time;

		skip = syslog_partial;
		n = record_print_text(&r, true, syslog_time);
		if (n - syslog_partial <= (size_t)size) {
			syslog_seq = r.info->seq + 1;
			n -= syslog_partial;
			syslog_partial = 0;
		} else if (!len) {
			n = size;
			syslog_partial += n;
		} else {
			n = 0;
		}
		if (!n)
			break;

		raw_spin_unlock(&syslog_lock);
		err = copy_to_user(buf, text + skip, n);
		raw_spin_lock(&syslog_lock);
		if (err) {
			if (!len)
				len = -EFAULT;
			break;
		}
		len += (int)n;
		size -= (int)n;
		buf += n;
	}
	raw_spin_unlock(&syslog_lock);
out:
	kfree(text);
	return len;
}

/* The first record from which all newer ones fit into size bytes. */
static u64 find_first_fitting_seq(u64 start_seq, u64 max_seq, size_t size, bool syslog, bool time)
{
	struct printk_info info;
	unsigned int line_count;
	size_t len = 0;
	u64 seq;

	for (seq = start_seq; prb_read_valid_info(prb, seq, &info, &line_count); seq = info.seq + 1) {
		if (info.seq >= max_seq)
			break;
		len += get_record_print_text_size(&info, line_count, syslog, time);
	}
	/* Drop from the front what does not fit, among the records counted. */
	if (seq < max_seq)
		max_seq = seq;
	for (seq = start_seq; prb_read_valid_info(prb, seq, &info, &line_count); seq = info.seq + 1) {
		if (len <= size || info.seq >= max_seq)
			break;
		len -= get_record_print_text_size(&info, line_count, syslog, time);
	}
	return seq;
}

static int syslog_print_all(char __user *buf, int size, bool clear)
{
	struct printk_info info;
	struct printk_record r;
	char *text;
	int len = 0;
	u64 seq;
	bool time;

	text = (char *)kmalloc(CONSOLE_LOG_MAX, GFP_KERNEL);
	if (!text)
		return -ENOMEM;
	time = printk_time;

	seq = find_first_fitting_seq(latched_seq_read_nolock(&clear_seq), (u64)-1, size, true, time);
	prb_rec_init_rd(&r, &info, text, CONSOLE_LOG_MAX);

	prb_for_each_record(seq, prb, seq, &r) {
		int textlen = (int)record_print_text(&r, true, time);

		if (len + textlen > size) {
			seq--;
			break;
		}
		if (copy_to_user(buf + len, text, textlen))
			len = -EFAULT;
		else
			len += textlen;
		if (len < 0)
			break;
	}

	if (clear) {
		raw_spin_lock(&syslog_lock);
		latched_seq_write(&clear_seq, seq);
		raw_spin_unlock(&syslog_lock);
	}
	kfree(text);
	return len;
}

static void syslog_clear(void)
{
	raw_spin_lock(&syslog_lock);
	latched_seq_write(&clear_seq, prb_next_seq(prb));
	raw_spin_unlock(&syslog_lock);
}

int do_syslog(int type, char __user *buf, int len, int source)
{
	struct printk_info info;
	bool clear = false;
	int error;

	error = check_syslog_permissions(type, source);
	if (error)
		return error;

	switch (type) {
	case SYSLOG_ACTION_CLOSE:
	case SYSLOG_ACTION_OPEN:
		break;
	case SYSLOG_ACTION_READ:
		if (!buf || len < 0)
			return -EINVAL;
		if (!len)
			return 0;
		if (!access_ok(buf, len))
			return -EFAULT;
		error = syslog_print(buf, len);
		break;
	case SYSLOG_ACTION_READ_CLEAR:
		clear = true;
		[[fallthrough]];
	case SYSLOG_ACTION_READ_ALL:
		if (!buf || len < 0)
			return -EINVAL;
		if (!len)
			return 0;
		if (!access_ok(buf, len))
			return -EFAULT;
		error = syslog_print_all(buf, len, clear);
		break;
	case SYSLOG_ACTION_CLEAR:
		syslog_clear();
		break;
	case SYSLOG_ACTION_CONSOLE_OFF:
		if (saved_console_loglevel == -1)
			saved_console_loglevel = console_loglevel;
		console_loglevel = minimum_console_loglevel;
		break;
	case SYSLOG_ACTION_CONSOLE_ON:
		if (saved_console_loglevel != -1) {
			console_loglevel = saved_console_loglevel;
			saved_console_loglevel = -1;
		}
		break;
	case SYSLOG_ACTION_CONSOLE_LEVEL:
		if (len < 1 || len > 8)
			return -EINVAL;
		if (len < minimum_console_loglevel)
			len = minimum_console_loglevel;
		console_loglevel = len;
		saved_console_loglevel = -1;
		break;
	case SYSLOG_ACTION_SIZE_UNREAD:
		raw_spin_lock(&syslog_lock);
		if (!prb_read_valid_info(prb, syslog_seq, &info, nullptr)) {
			raw_spin_unlock(&syslog_lock);
			return 0;
		}
		if (info.seq != syslog_seq) {
			syslog_seq = info.seq;
			syslog_partial = 0;
		}
		if (source == SYSLOG_FROM_PROC) {
			error = (int)(prb_next_seq(prb) - syslog_seq);
		} else {
			bool time = syslog_partial ? syslog_time : printk_time;
			unsigned int line_count;
			u64 seq;

			prb_for_each_info(syslog_seq, prb, seq, &info, &line_count) {
				error += (int)get_record_print_text_size(&info, line_count, true, time);
				time = printk_time;
			}
			error -= (int)syslog_partial;
		}
		raw_spin_unlock(&syslog_lock);
		break;
	case SYSLOG_ACTION_SIZE_BUFFER:
		error = (int)log_buf_len_get();
		break;
	default:
		error = -EINVAL;
		break;
	}
	return error;
}

/* ---- /dev/kmsg ------------------------------------------------------------------------ */

int devkmsg_log;
char devkmsg_log_str[DEVKMSG_STR_MAX_SIZE] = "ratelimit";

static int __control_devkmsg(const char *str)
{
	if (!str)
		return -EINVAL;
	if (!strncmp(str, "on", 2)) {
		devkmsg_log = DEVKMSG_LOG_MASK_ON;
		return 2;
	} else if (!strncmp(str, "off", 3)) {
		devkmsg_log = DEVKMSG_LOG_MASK_OFF;
		return 3;
	} else if (!strncmp(str, "ratelimit", 9)) {
		devkmsg_log = 0;
		return 9;
	}
	return -EINVAL;
}

static int __init control_devkmsg(char *str)
{
	if (__control_devkmsg(str) < 0) {
		pr_warn("printk: printk.devkmsg: bad option string '%s'\n", str);
		return 1;
	}
	if (devkmsg_log == DEVKMSG_LOG_MASK_ON)
		strcpy(devkmsg_log_str, "on");
	else if (devkmsg_log == DEVKMSG_LOG_MASK_OFF)
		strcpy(devkmsg_log_str, "off");
	devkmsg_log |= DEVKMSG_LOG_MASK_LOCK;
	return 1;
}
__setup("printk.devkmsg=", control_devkmsg);

/* The "printk_devkmsg" setting: reads give the policy's word; a write
 * must be one of the words and a line feed, and is refused once the boot
 * option has fixed the policy. */
int devkmsg_sysctl_set_loglvl(const struct ctl_table *table, int write, void *buffer, size_t *lenp, loff_t *ppos)
{
	char old_str[DEVKMSG_STR_MAX_SIZE];
	int old = devkmsg_log;
	const char *written = (const char *)buffer;
	size_t len = *lenp;
	int parsed;

	if (!write)
		return proc_dostring(table, 0, buffer, lenp, ppos);
	if (devkmsg_log & DEVKMSG_LOG_MASK_LOCK)
		return -EINVAL;
	if (*ppos)
		return -EINVAL;
	strscpy(old_str, devkmsg_log_str, DEVKMSG_STR_MAX_SIZE);
	/* The word is stored as text: up to the line feed, within the size. */
	size_t stored = 0;
	while (stored < len && stored < DEVKMSG_STR_MAX_SIZE - 1 && written[stored] && written[stored] != '\n')
		stored++;
	memcpy(devkmsg_log_str, written, stored);
	devkmsg_log_str[stored] = 0;
	parsed = __control_devkmsg(devkmsg_log_str);
	/* One trailing newline is expected, and nothing else. */
	if (parsed < 0 || (size_t)parsed + 1 != len) {
		devkmsg_log = old;
		strscpy(devkmsg_log_str, old_str, DEVKMSG_STR_MAX_SIZE);
		return -EINVAL;
	}
	*ppos += (loff_t)len;
	return 0;
}

struct devkmsg_user {
	u64 seq;
	struct ratelimit_state rs;
	raw_spinlock_t lock;
	char buf[CONSOLE_EXT_LOG_MAX];
	struct printk_info info;
	char text_buf[CONSOLE_EXT_LOG_MAX];
	struct printk_record record;
};

struct devkmsg_user *devkmsg_open(unsigned int f_flags, int *err)
{
	struct devkmsg_user *user;

	*err = 0;
	if (devkmsg_log & DEVKMSG_LOG_MASK_OFF) {
		*err = -EPERM;
		return nullptr;
	}
	if ((f_flags & O_ACCMODE) != O_WRONLY) {
		*err = check_syslog_permissions(SYSLOG_ACTION_READ_ALL, SYSLOG_FROM_READER);
		if (*err)
			return nullptr;
	}
	user = (struct devkmsg_user *)kvmalloc(sizeof(*user), GFP_KERNEL);
	if (!user) {
		*err = -ENOMEM;
		return nullptr;
	}
	ratelimit_state_init(&user->rs, 5 * 250, 10);
	ratelimit_set_flags(&user->rs, RATELIMIT_REPORT_AT_EXIT);
	raw_spin_lock_init(&user->lock);
	prb_rec_init_rd(&user->record, &user->info, &user->text_buf[0], sizeof(user->text_buf));
	user->seq = prb_first_valid_seq(prb);
	return user;
}

ssize_t devkmsg_read(struct devkmsg_user *user, char __user *buf, size_t count, bool nonblock)
{
	struct printk_record *r;
	size_t len;
	ssize_t ret;

	if (!user)
		return -EBADF;
	r = &user->record;
	raw_spin_lock(&user->lock);

	while (!prb_read_valid(prb, user->seq, r)) {
		if (nonblock) {
			ret = -EAGAIN;
			goto out;
		}
		raw_spin_unlock(&user->lock);
		ret = wait_for_record(user->seq);
		raw_spin_lock(&user->lock);
		if (ret)
			goto out;
	}

	if (r->info->seq != user->seq) {
		/* Overwritten before we got here: say so once, then go on. */
		user->seq = r->info->seq;
		ret = -EPIPE;
		goto out;
	}

	len = info_print_ext_header(user->buf, sizeof(user->buf), r->info);
	len += msg_print_ext_body(user->buf + len, sizeof(user->buf) - len, &r->text_buf[0], r->info->text_len,
				  &r->info->dev_info);
	user->seq = r->info->seq + 1;

	if (len > count) {
		ret = -EINVAL;
		goto out;
	}
	if (copy_to_user(buf, user->buf, len)) {
		ret = -EFAULT;
		goto out;
	}
	ret = (ssize_t)len;
out:
	raw_spin_unlock(&user->lock);
	return ret;
}

/* Logs one message from text of len bytes (already in kernel memory). */
ssize_t devkmsg_write_text(struct devkmsg_user *user, const char *text, size_t len)
{
	int level = default_message_loglevel;
	int facility = 1;	/* LOG_USER */
	char *buf, *line;

	if (!user || len > PRINTKRB_RECORD_MAX)
		return -EINVAL;
	if (devkmsg_log & DEVKMSG_LOG_MASK_OFF)
		return (ssize_t)len;
	if (!(devkmsg_log & DEVKMSG_LOG_MASK_ON)) {
		if (!___ratelimit(&user->rs, current ? current->comm : "kmsg"))
			return (ssize_t)len;
	}

	buf = (char *)kmalloc(len + 1, GFP_KERNEL);
	if (!buf)
		return -ENOMEM;
	memcpy(buf, text, len);
	buf[len] = '\0';

	/* "<prio>" selects level and facility; the kernel facility is kept
	 * for the kernel's own records. */
	line = buf;
	if (line[0] == '<') {
		char *endp = nullptr;
		unsigned int u = (unsigned int)simple_strtoul(line + 1, &endp, 10);
		if (endp && endp[0] == '>') {
			level = u & 7;
			facility = (u >> 3) & 0xff;
			if (facility == 0)
				facility = 1;
			endp++;
			line = endp;
		}
	}

	printk_emit_text(facility, level, line);
	kfree(buf);
	return (ssize_t)len;
}

ssize_t devkmsg_write(struct devkmsg_user *user, const char __user *ubuf, size_t len)
{
	char tmp[PRINTKRB_RECORD_MAX] = {};

	if (!user || len > PRINTKRB_RECORD_MAX)
		return -EINVAL;
	if (copy_from_user(tmp, ubuf, len))
		return -EFAULT;
	return devkmsg_write_text(user, tmp, len);
}

int devkmsg_llseek(struct devkmsg_user *user, loff_t offset, int whence)
{
	if (!user)
		return -EBADF;
	if (offset)
		return -ESPIPE;
	switch (whence) {
	case SEEK_SET:
		user->seq = prb_first_valid_seq(prb);
		return 0;
	case SEEK_DATA:
		user->seq = latched_seq_read_nolock(&clear_seq);
		return 0;
	case SEEK_END:
		user->seq = prb_next_seq(prb);
		return 0;
	default:
		return -EINVAL;
	}
}

unsigned int devkmsg_poll(struct devkmsg_user *user)
{
	struct printk_info info;
	unsigned int ret = 0;

	if (!user)
		return EPOLLERR | EPOLLNVAL;
	if (prb_read_valid_info(prb, user->seq, &info, nullptr)) {
		ret = EPOLLIN | EPOLLRDNORM;
		if (info.seq != user->seq)
			ret |= EPOLLERR | EPOLLPRI;
	}
	return ret;
}

int devkmsg_release(struct devkmsg_user *user)
{
	if (!user)
		return 0;
	if (user->rs.missed)
		pr_warn("printk: %s: %d output lines suppressed due to ratelimiting\n",
			current ? current->comm : "", user->rs.missed);
	kvfree(user);
	return 0;
}

SYSCALL_DEFINE3(syslog, int, type, char __user *, buf, int, len)
{
	return do_syslog(type, buf, len, SYSLOG_FROM_READER);
}

/* The 32-bit entry: the same arguments from bx, cx and dx. */
extern "C" long __ia32_sys_syslog(const struct pt_regs *regs)
{
	return __do_sys_syslog((int)regs->bx, (char __user *)(unsigned long)(u32)regs->cx, (int)regs->dx);
}
