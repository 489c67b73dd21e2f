// SPDX-License-Identifier: GPL-2.0
/*
 * Run-time settings: the registry of tables under /proc/sys and the
 * standard handlers. A read gives the value as text with a trailing line
 * feed; a write parses the whole text and changes the value only when all
 * of it is valid.
 */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/ctype.h>
#include <tarvo/sprintf.h>
#include <tarvo/kstrtox.h>
#include <tarvo/jiffies.h>
#include <tarvo/mutex.h>
#include <tarvo/slab.h>
#include <tarvo/sched.h>
#include <tarvo/sysctl.h>

int sysctl_vals[] = { 0, 1, 2, 3, 4, 100, 200, 1000, 3000, INT_MAX, 65535, -1 };

static LIST_HEAD(sysctl_tables);
static DEFINE_MUTEX(sysctl_lock);

/* ---- Handlers ----------------------------------------------------------------- */

/* Copies the text of a read out, honouring the position: the value is
 * read in one piece. */
static int sysctl_emit(const char *text, size_t tlen, void *buffer, size_t *lenp, loff_t *ppos)
{
	if (*ppos || !*lenp) {
		*lenp = 0;
		return 0;
	}
	if (tlen > *lenp)
		tlen = *lenp;
	memcpy(buffer, text, tlen);
	*lenp = tlen;
	*ppos += (loff_t)tlen;
	return 0;
}

/* Next number of a written vector: skips blanks, takes an optional sign.
 * 1 for a number, 0 at the end, -EINVAL for anything else. */
static int parse_long(const char **pp, const char *end, long *val)
{
	const char *p = *pp;
	char num[24];
	size_t n = 0;

	while (p < end && isspace((unsigned char)*p))
		p++;
	if (p == end || !*p) {
		*pp = p;
		return 0;
	}
	if (*p == '-' || *p == '+')
		num[n++] = *p++;
	while (p < end && isdigit((unsigned char)*p) && n < sizeof(num) - 1)
		num[n++] = *p++;
	num[n] = 0;
	if (p < end && *p && !isspace((unsigned char)*p))
		return -EINVAL;
	if (kstrtol(num, 10, val))
		return -EINVAL;
	*pp = p;
	return 1;
}

enum conv { CONV_PLAIN, CONV_JIFFIES };

static int do_int_vec(const struct ctl_table *table, int write, void *buffer, size_t *lenp, loff_t *ppos,
		      const int *min, const int *max, enum conv conv)
{
	int *vals = (int *)table->data;
	size_t n = (size_t)table->maxlen / sizeof(int);

	if (!vals || !n || (*ppos && !write)) {
		*lenp = 0;
		return 0;
	}
	if (!write) {
		char text[256];
		size_t len = 0;
		for (size_t i = 0; i < n && len < sizeof(text); i++) {
			int v = conv == CONV_JIFFIES ? vals[i] / HZ : vals[i];
			len += scnprintf(text + len, sizeof(text) - len, "%s%d", i ? "\t" : "", v);
		}
		len += scnprintf(text + len, sizeof(text) - len, "\n");
		return sysctl_emit(text, len, buffer, lenp, ppos);
	}

	/* Writes start at the beginning; all values are checked before any
	 * is stored. */
	if (*ppos)
		return -EINVAL;
	int parsed[16];
	const char *p = (const char *)buffer, *end = p + *lenp;
	size_t got = 0;
	if (n > ARRAY_SIZE(parsed))
		n = ARRAY_SIZE(parsed);
	while (got < n) {
		long v;
		int r = parse_long(&p, end, &v);
		if (r < 0)
			return r;
		if (!r)
			break;
		if (conv == CONV_JIFFIES) {
			if (v < 0 || v > INT_MAX / HZ)
				return -EINVAL;
			v *= HZ;
		} else if (v < INT_MIN || v > INT_MAX) {
			return -EINVAL;
		}
		if ((min && v < *min) || (max && v > *max))
			return -EINVAL;
		parsed[got++] = (int)v;
	}
	if (!got)
		return -EINVAL;
	while (p < end && *p && isspace((unsigned char)*p))
		p++;
	if (p < end && *p)
		return -EINVAL;
	for (size_t i = 0; i < got; i++)
		WRITE_ONCE(vals[i], parsed[i]);
	*ppos += (loff_t)*lenp;
	return 0;
}

int proc_dointvec(const struct ctl_table *table, int write, void *buffer, size_t *lenp, loff_t *ppos)
{
	return do_int_vec(table, write, buffer, lenp, ppos, nullptr, nullptr, CONV_PLAIN);
}

int proc_dointvec_minmax(const struct ctl_table *table, int write, void *buffer, size_t *lenp, loff_t *ppos)
{
	return do_int_vec(table, write, buffer, lenp, ppos, (const int *)table->extra1, (const int *)table->extra2,
			  CONV_PLAIN);
}

int proc_dointvec_jiffies(const struct ctl_table *table, int write, void *buffer, size_t *lenp, loff_t *ppos)
{
	return do_int_vec(table, write, buffer, lenp, ppos, nullptr, nullptr, CONV_JIFFIES);
}

int proc_doulongvec_minmax(const struct ctl_table *table, int write, void *buffer, size_t *lenp, loff_t *ppos)
{
	unsigned long *val = (unsigned long *)table->data;
	const unsigned long *min = (const unsigned long *)table->extra1, *max = (const unsigned long *)table->extra2;

	if (!val || (*ppos && !write)) {
		*lenp = 0;
		return 0;
	}
	if (!write) {
		char text[32];
		size_t len = scnprintf(text, sizeof(text), "%lu\n", *val);
		return sysctl_emit(text, len, buffer, lenp, ppos);
	}
	if (*ppos)
		return -EINVAL;
	char text[32];
	size_t len = *lenp;
	while (len && isspace(((const unsigned char *)buffer)[len - 1]))
		len--;
	if (!len || len >= sizeof(text))
		return -EINVAL;
	memcpy(text, buffer, len);
	text[len] = 0;
	unsigned long v;
	if (kstrtoul(text, 10, &v) || (min && v < *min) || (max && v > *max))
		return -EINVAL;
	WRITE_ONCE(*val, v);
	*ppos += (loff_t)*lenp;
	return 0;
}

/* Text up to maxlen - 1 characters; a write ends at the first line feed. */
int proc_dostring(const struct ctl_table *table, int write, void *buffer, size_t *lenp, loff_t *ppos)
{
	char *data = (char *)table->data;
	size_t maxlen = (size_t)table->maxlen;

	if (!data || !maxlen) {
		*lenp = 0;
		return 0;
	}
	if (!write) {
		char text[256];
		size_t len = strnlen(data, maxlen - 1);
		if (len > sizeof(text) - 1)
			len = sizeof(text) - 1;
		memcpy(text, data, len);
		text[len++] = '\n';
		return sysctl_emit(text, len, buffer, lenp, ppos);
	}
	if (*ppos)
		return -EINVAL;
	size_t len = 0;
	const char *in = (const char *)buffer;
	while (len < *lenp && in[len] && in[len] != '\n')
		len++;
	if (len > maxlen - 1)
		len = maxlen - 1;
	memcpy(data, in, len);
	data[len] = 0;
	*ppos += (loff_t)*lenp;
	return 0;
}

/* ---- Registry ----------------------------------------------------------------- */

static const struct ctl_table *find_locked(const char *path, const char *name)
{
	struct ctl_table_header *h;

	list_for_each_entry(h, &sysctl_tables, list) {
		if (strcmp(h->path, path))
			continue;
		for (size_t i = 0; i < h->count; i++)
			if (!strcmp(h->table[i].procname, name))
				return &h->table[i];
	}
	return nullptr;
}

struct ctl_table_header *register_sysctl_sz(const char *path, const struct ctl_table *table, size_t count)
{
	struct ctl_table_header *h = (struct ctl_table_header *)kzalloc(sizeof(*h), GFP_KERNEL);
	if (!h)
		return nullptr;
	h->path = path;
	h->table = table;
	h->count = count;
	mutex_lock(&sysctl_lock);
	for (size_t i = 0; i < count; i++) {
		if (find_locked(path, table[i].procname)) {
			mutex_unlock(&sysctl_lock);
			pr_err("sysctl duplicate entry: /%s/%s\n", path, table[i].procname);
			kfree(h);
			return nullptr;
		}
	}
	list_add_tail(&h->list, &sysctl_tables);
	mutex_unlock(&sysctl_lock);
	return h;
}

void unregister_sysctl_table(struct ctl_table_header *header)
{
	if (!header)
		return;
	mutex_lock(&sysctl_lock);
	list_del(&header->list);
	mutex_unlock(&sysctl_lock);
	kfree(header);
}

void __register_sysctl_init(const char *path, const struct ctl_table *table, const char *table_name, size_t count)
{
	if (!register_sysctl_sz(path, table, count))
		pr_err("failed when register_sysctl_sz %s to %s\n", table_name, path);
}

const struct ctl_table *sysctl_find(const char *path, const char *name)
{
	mutex_lock(&sysctl_lock);
	const struct ctl_table *t = find_locked(path, name);
	mutex_unlock(&sysctl_lock);
	return t;
}

ssize_t sysctl_read(const char *path, const char *name, char *buf, size_t len)
{
	const struct ctl_table *t = sysctl_find(path, name);
	loff_t pos = 0;

	if (!t)
		return -ENOENT;
	if (!(t->mode & 0444))
		return -EPERM;
	int err = t->proc_handler(t, 0, buf, &len, &pos);
	return err ? err : (ssize_t)len;
}

ssize_t sysctl_write(const char *path, const char *name, const char *buf, size_t len)
{
	const struct ctl_table *t = sysctl_find(path, name);
	loff_t pos = 0;

	if (!t)
		return -ENOENT;
	/* The files belong to the superuser: the owner's write bit is the
	 * superuser's, the others' bit everyone's. */
	if (!(t->mode & 0002) && !((t->mode & 0200) && (!current || current->sched_cred_euid == 0)))
		return -EPERM;
	int err = t->proc_handler(t, 1, (void *)buf, &len, &pos);
	return err ? err : (ssize_t)len;
}
