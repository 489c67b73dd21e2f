// SPDX-License-Identifier: GPL-2.0
/*
 * Debug messages switched per call site. Each pr_debug() site has a
 * descriptor; the sites of one module form a table. Queries such as
 * "file main.c line 10-20 +p" pick sites and change their flags; they come
 * from the control file, the "dyndbg=" option and module parameters.
 */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/sprintf.h>
#include <tarvo/ctype.h>
#include <tarvo/list.h>
#include <tarvo/slab.h>
#include <tarvo/mutex.h>
#include <tarvo/parser.h>
#include <tarvo/kstrtox.h>
#include <tarvo/string_helpers.h>
#include <tarvo/dynamic_debug.h>
#include <tarvo/init.h>
#include <tarvo/moduleparam.h>
#include <tarvo/sched.h>
#include <tarvo/percpu.h>
#ifndef TARVO_HOSTED
#include <tarvo/device.h>
#include <tarvo/netdevice.h>
#include <tarvo/ib_device.h>
#endif

#undef pr_fmt
#define pr_fmt(fmt) "dyndbg: " fmt

static const char *kbasename(const char *path)
{
	const char *tail = strrchr(path, '/');
	return tail ? tail + 1 : path;
}

/* Hard or soft interrupt, or NMI, by the preemption count. */
static bool dyndbg_in_interrupt(void)
{
#ifdef TARVO_HOSTED
	return false;
#else
	return preempt_count() & 0x00fff00;
#endif
}

struct ddebug_table {
	struct list_head link;
	struct list_head maps;
	const char *mod_name;
	unsigned int num_ddebugs;
	struct _ddebug *ddebugs;
};

struct ddebug_query {
	const char *filename;
	const char *module;
	const char *function;
	const char *format;
	const char *class_string;
	unsigned int first_lineno, last_lineno;
};

struct flag_settings {
	unsigned int flags;
	unsigned int mask;
};

static LIST_HEAD(ddebug_tables);
static DEFINE_MUTEX(ddebug_lock);
static int verbose;
module_param(verbose, int, 0644);

#define v1pr_info(fmt, ...) do { if (verbose >= 1) pr_info(fmt, ##__VA_ARGS__); } while (0)
#define v2pr_info(fmt, ...) do { if (verbose >= 2) pr_info(fmt, ##__VA_ARGS__); } while (0)
#define v3pr_info(fmt, ...) do { if (verbose >= 3) pr_info(fmt, ##__VA_ARGS__); } while (0)
#define v4pr_info(fmt, ...) do { if (verbose >= 4) pr_info(fmt, ##__VA_ARGS__); } while (0)

static const struct {
	unsigned int flag;
	char opt_char;
} opt_array[] = {
	{ _DPRINTK_FLAGS_PRINT, 'p' },
	{ _DPRINTK_FLAGS_INCL_MODNAME, 'm' },
	{ _DPRINTK_FLAGS_INCL_FUNCNAME, 'f' },
	{ _DPRINTK_FLAGS_INCL_LINENO, 'l' },
	{ _DPRINTK_FLAGS_INCL_TID, 't' },
	{ _DPRINTK_FLAGS_NONE, '_' },
};

struct flagsbuf {
	char buf[ARRAY_SIZE(opt_array) + 1];
};

/* The letters of the set flags, or "_" when none is set. */
static char *ddebug_describe_flags(unsigned int flags, struct flagsbuf *fb)
{
	char *p = fb->buf;
	for (unsigned i = 0; i < ARRAY_SIZE(opt_array); ++i)
		if (flags & opt_array[i].flag)
			*p++ = opt_array[i].opt_char;
	if (p == fb->buf)
		*p++ = '_';
	*p = '\0';
	return fb->buf;
}

static void vpr_info_dq(const struct ddebug_query *query, const char *msg)
{
	int fmtlen = 0;

	if (verbose < 3)
		return;
	if (query->format) {
		fmtlen = (int)strlen(query->format);
		while (fmtlen && query->format[fmtlen - 1] == '\n')
			fmtlen--;
	}
	pr_info("%s: func=\"%s\" file=\"%s\" module=\"%s\" format=\"%.*s\" lineno=%u-%u class=%s\n", msg,
		query->function ?: "", query->filename ?: "", query->module ?: "", fmtlen, query->format ?: "",
		query->first_lineno, query->last_lineno, query->class_string);
}

static struct ddebug_class_map *ddebug_find_valid_class(struct ddebug_table const *dt, const char *class_string,
							int *class_id)
{
	struct ddebug_class_map *map;
	int idx;

	list_for_each_entry(map, &dt->maps, link) {
		idx = match_string(map->class_names, map->length, class_string);
		if (idx >= 0) {
			*class_id = idx + map->base;
			return map;
		}
	}
	*class_id = -ENOENT;
	return nullptr;
}

/* Applies the flags to every site the query matches; returns the count. */
static int ddebug_change(const struct ddebug_query *query, struct flag_settings *modifiers)
{
	struct ddebug_table *dt;
	unsigned int newflags;
	unsigned int nfound = 0;
	struct flagsbuf fbuf, nbuf;
	struct ddebug_class_map *map = nullptr;
	int valid_class;

	mutex_lock(&ddebug_lock);
	list_for_each_entry(dt, &ddebug_tables, link) {
		if (query->module && !match_wildcard(query->module, dt->mod_name))
			continue;

		if (query->class_string) {
			map = ddebug_find_valid_class(dt, query->class_string, &valid_class);
			if (!map)
				continue;
		} else {
			valid_class = _DPRINTK_CLASS_DFLT;
		}

		for (unsigned int i = 0; i < dt->num_ddebugs; i++) {
			struct _ddebug *dp = &dt->ddebugs[i];

			if ((int)dp->class_id != valid_class)
				continue;
			if (query->filename && !match_wildcard(query->filename, dp->filename) &&
			    !match_wildcard(query->filename, kbasename(dp->filename)))
				continue;
			if (query->function && !match_wildcard(query->function, dp->function))
				continue;
			if (query->format) {
				if (*query->format == '^') {
					char *p = strstr(dp->format, query->format + 1);
					if (p != dp->format)
						continue;
				} else if (!strstr(dp->format, query->format)) {
					continue;
				}
			}
			if (query->first_lineno && dp->lineno < query->first_lineno)
				continue;
			if (query->last_lineno && dp->lineno > query->last_lineno)
				continue;

			nfound++;
			newflags = (dp->flags & modifiers->mask) | modifiers->flags;
			if (newflags == dp->flags)
				continue;
			v4pr_info("changed %s:%d [%s]%s %s => %s\n", kbasename(dp->filename), dp->lineno, dt->mod_name,
				  dp->function, ddebug_describe_flags(dp->flags, &fbuf),
				  ddebug_describe_flags(newflags, &nbuf));
			dp->flags = newflags;
		}
	}
	mutex_unlock(&ddebug_lock);

	if (!nfound && verbose)
		pr_info("no matches for query\n");
	return (int)nfound;
}

/* Splits into at most maxwords words; quotes group, '#' starts a comment. */
static int ddebug_tokenize(char *buf, char *words[], int maxwords)
{
	int nwords = 0;

	while (*buf) {
		char *end;

		buf = skip_spaces(buf);
		if (!*buf)
			break;
		if (*buf == '#')
			break;

		if (*buf == '"' || *buf == '\'') {
			int quote = *buf++;
			for (end = buf; *end && *end != quote; end++)
				;
			if (!*end) {
				pr_err("unclosed quote: %s\n", buf);
				return -EINVAL;
			}
		} else {
			for (end = buf; *end && !isspace(*end); end++)
				;
			if (end == buf) {
				pr_err("parse err after word:%d=%s\n", nwords, nwords ? words[nwords - 1] : "<none>");
				return -EINVAL;
			}
		}

		if (nwords == maxwords) {
			pr_err("too many words, legal max <=%d\n", maxwords);
			return -EINVAL;
		}
		if (*end)
			*end++ = '\0';
		words[nwords++] = buf;
		buf = end;
	}

	if (verbose >= 3) {
		int i;
		pr_info("split into words:");
		for (i = 0; i < nwords; i++)
			pr_cont(" \"%s\"", words[i]);
		pr_cont("\n");
	}
	return nwords;
}

static inline int parse_lineno(const char *str, unsigned int *val)
{
	if (*str == '\0') {
		*val = 0;
		return 0;
	}
	if (kstrtouint(str, 10, val) < 0) {
		pr_err("bad line-number: %s\n", str);
		return -EINVAL;
	}
	return 0;
}

static int parse_linerange(struct ddebug_query *query, const char *first)
{
	char *last = strchr((char *)first, '-');

	if (query->first_lineno || query->last_lineno) {
		pr_err("match-spec: line used 2x\n");
		return -EINVAL;
	}
	if (last)
		*last++ = '\0';
	if (parse_lineno(first, &query->first_lineno) < 0)
		return -EINVAL;
	if (last) {
		if (parse_lineno(last, &query->last_lineno) < 0)
			return -EINVAL;
		/* An empty or zero end means no limit. */
		if (!query->last_lineno)
			query->last_lineno = UINT_MAX;
		if (query->last_lineno < query->first_lineno) {
			pr_err("last-line:%d < 1st-line:%d\n", query->last_lineno, query->first_lineno);
			return -EINVAL;
		}
	} else {
		query->last_lineno = query->first_lineno;
	}
	v3pr_info("parsed line %d-%d\n", query->first_lineno, query->last_lineno);
	return 0;
}

static int check_set(const char **dest, char *src, const char *name)
{
	int rc = 0;

	if (*dest) {
		rc = -EINVAL;
		pr_err("match-spec:%s val:%s overridden by %s\n", name, *dest, src);
	}
	*dest = src;
	return rc;
}

static int ddebug_parse_query(char *words[], int nwords, struct ddebug_query *query, const char *modname)
{
	int i;
	int rc = 0;
	char *fline;

	if (nwords % 2 != 0) {
		pr_err("expecting pairs of match-spec <value>\n");
		return -EINVAL;
	}

	for (i = 0; i < nwords; i += 2) {
		char *keyword = words[i];
		char *arg = words[i + 1];

		if (!strcmp(keyword, "func")) {
			rc = check_set(&query->function, arg, "func");
		} else if (!strcmp(keyword, "file")) {
			if (check_set(&query->filename, arg, "file"))
				return -EINVAL;
			/* "file name:tail": a function or a line range. */
			fline = strchr(query->filename, ':');
			if (!fline)
				continue;
			*fline++ = '\0';
			if (isalpha(*fline) || *fline == '*' || *fline == '?') {
				if (check_set(&query->function, fline, "func"))
					return -EINVAL;
			} else {
				if (parse_linerange(query, fline))
					return -EINVAL;
			}
		} else if (!strcmp(keyword, "module")) {
			rc = check_set(&query->module, arg, "module");
		} else if (!strcmp(keyword, "format")) {
			string_unescape(arg, arg, strlen(arg) + 1, STR_UNESC_SPACE | STR_UNESC_OCTAL | STR_UNESC_SPECIAL);
			rc = check_set(&query->format, arg, "format");
		} else if (!strcmp(keyword, "line")) {
			if (parse_linerange(query, arg))
				return -EINVAL;
		} else if (!strcmp(keyword, "class")) {
			rc = check_set(&query->class_string, arg, "class");
		} else {
			pr_err("unknown keyword \"%s\"\n", keyword);
			return -EINVAL;
		}
		if (rc)
			return rc;
	}
	if (!query->module && modname)
		query->module = modname;

	vpr_info_dq(query, "parsed");
	return 0;
}

static int ddebug_parse_flags(const char *str, struct flag_settings *modifiers)
{
	int op;

	switch (*str) {
	case '+':
	case '-':
	case '=':
		op = *str++;
		break;
	default:
		pr_err("bad flag-op %c, at start of %s\n", *str, str);
		return -EINVAL;
	}
	v3pr_info("op='%c'\n", op);

	for (; *str; ++str) {
		int i;
		for (i = (int)ARRAY_SIZE(opt_array) - 1; i >= 0; i--) {
			if (*str == opt_array[i].opt_char) {
				modifiers->flags |= opt_array[i].flag;
				break;
			}
		}
		if (i < 0) {
			pr_err("unknown flag '%c'\n", *str);
			return -EINVAL;
		}
	}
	v3pr_info("flags=0x%x\n", modifiers->flags);

	switch (op) {
	case '=':
		modifiers->mask = 0;
		break;
	case '+':
		modifiers->mask = ~0U;
		break;
	case '-':
		modifiers->mask = ~modifiers->flags;
		modifiers->flags = 0;
		break;
	}
	v3pr_info("*flagsp=0x%x *maskp=0x%x\n", modifiers->flags, modifiers->mask);
	return 0;
}

#define MAXWORDS 9

static int ddebug_exec_query(char *query_string, const char *modname)
{
	struct flag_settings modifiers = {};
	struct ddebug_query query = {};
	char *words[MAXWORDS];
	int nfound, nwords;

	nwords = ddebug_tokenize(query_string, words, MAXWORDS);
	if (nwords <= 0) {
		pr_err("tokenize failed\n");
		return -EINVAL;
	}
	/* The last word says which flags to set or clear. */
	if (ddebug_parse_flags(words[nwords - 1], &modifiers)) {
		pr_err("flags parse failed\n");
		return -EINVAL;
	}
	if (ddebug_parse_query(words, nwords - 1, &query, modname)) {
		pr_err("query parse failed\n");
		return -EINVAL;
	}
	nfound = ddebug_change(&query, &modifiers);
	vpr_info_dq(&query, nfound ? "applied" : "no-match");
	return nfound;
}

int ddebug_exec_queries(char *query, const char *modname)
{
	char *split;
	int i, errs = 0, exitcode = 0, rc, nfound = 0;

	for (i = 0; query; query = split) {
		split = strpbrk(query, ";\n");
		if (split)
			*split++ = '\0';

		query = skip_spaces(query);
		if (!*query || *query == '#')
			continue;

		v1pr_info("query %d: \"%s\" mod:%s\n", i, query, modname ?: "*");

		rc = ddebug_exec_query(query, modname);
		if (rc < 0) {
			errs++;
			exitcode = rc;
		} else {
			nfound += rc;
		}
		i++;
	}
	if (i)
		v2pr_info("processed %d queries, with %d matches, %d errs\n", i, nfound, errs);
	if (exitcode)
		return exitcode;
	return nfound;
}

/* The control file's write: at most 4095 bytes of queries. */
#define USER_BUF_PAGE 4096

ssize_t ddebug_proc_write_text(const char *ubuf, size_t len)
{
	char *tmpbuf;
	int ret;

	if (len == 0)
		return 0;
	if (len > USER_BUF_PAGE - 1) {
		pr_warn("expected <%d bytes into control\n", USER_BUF_PAGE);
		return -E2BIG;
	}
	tmpbuf = (char *)kmalloc(len + 1, GFP_KERNEL);
	if (!tmpbuf)
		return -ENOMEM;
	memcpy(tmpbuf, ubuf, len);
	tmpbuf[len] = '\0';
	v2pr_info("read %zu bytes from userspace\n", len);

	ret = ddebug_exec_queries(tmpbuf, nullptr);
	kfree(tmpbuf);
	if (ret < 0)
		return ret;
	return (ssize_t)len;
}

/* One line of the control file for a site; returns its length. */
int ddebug_site_line(char *buf, size_t size, const char *mod_name, const struct _ddebug *dp)
{
	struct flagsbuf flags;
	int len = scnprintf(buf, size, "%s:%u [%s]%s =%s \"", dp->filename, dp->lineno, mod_name, dp->function,
			    ddebug_describe_flags(dp->flags, &flags));
	for (const char *p = dp->format; *p && (size_t)len + 3 < size; p++) {
		switch (*p) {
		case '\t':
			len += scnprintf(buf + len, size - len, "\\t");
			break;
		case '\r':
			len += scnprintf(buf + len, size - len, "\\r");
			break;
		case '\n':
			len += scnprintf(buf + len, size - len, "\\n");
			break;
		case '"':
			len += scnprintf(buf + len, size - len, "\\\"");
			break;
		default:
			buf[len++] = *p;
			buf[len] = '\0';
		}
	}
	len += scnprintf(buf + len, size - len, "\"");
	if (dp->class_id != _DPRINTK_CLASS_DFLT)
		len += scnprintf(buf + len, size - len, " class unknown, _id:%d", dp->class_id);
	len += scnprintf(buf + len, size - len, "\n");
	return len;
}

static void ddebug_attach_module_classes(struct ddebug_table *dt, struct ddebug_class_map *classes,
					 int num_classes)
{
	struct ddebug_class_map *cm;
	int i, nc = 0;

	for (cm = classes, i = 0; i < num_classes; i++, cm++) {
		if (!strcmp(cm->mod_name, dt->mod_name)) {
			v2pr_info("class[%d]: module:%s base:%d len:%d ty:%d\n", i, cm->mod_name, cm->base, cm->length,
				  cm->map_type);
			list_add(&cm->link, &dt->maps);
			nc++;
		}
	}
	if (nc)
		v1pr_info("module:%s attached %d classes\n", dt->mod_name, nc);
}

int ddebug_add_module(struct _ddebug_info *di, const char *modname)
{
	struct ddebug_table *dt;

	v3pr_info("add-module: %s.%d sites\n", modname, di->num_descs);
	if (!di->num_descs) {
		v3pr_info(" skip %s\n", modname);
		return 0;
	}
	dt = (struct ddebug_table *)kzalloc(sizeof(*dt), GFP_KERNEL);
	if (dt == nullptr) {
		pr_err("error adding module: %s\n", modname);
		return -ENOMEM;
	}
	dt->mod_name = modname;
	dt->ddebugs = di->descs;
	dt->num_ddebugs = di->num_descs;
	INIT_LIST_HEAD(&dt->link);
	INIT_LIST_HEAD(&dt->maps);
	if (di->classes && di->num_classes)
		ddebug_attach_module_classes(dt, di->classes, di->num_classes);

	mutex_lock(&ddebug_lock);
	list_add_tail(&dt->link, &ddebug_tables);
	mutex_unlock(&ddebug_lock);

	v1pr_info("%3u debug prints in module %s\n", di->num_descs, modname);
	return 0;
}

static void ddebug_table_free(struct ddebug_table *dt)
{
	list_del_init(&dt->link);
	kfree(dt);
}

int ddebug_remove_module(const char *mod_name)
{
	struct ddebug_table *dt, *nextdt;
	int ret = -ENOENT;

	mutex_lock(&ddebug_lock);
	list_for_each_entry_safe(dt, nextdt, &ddebug_tables, link) {
		if (dt->mod_name == mod_name) {
			ddebug_table_free(dt);
			ret = 0;
			break;
		}
	}
	mutex_unlock(&ddebug_lock);
	if (!ret)
		v2pr_info("removed module \"%s\"\n", mod_name);
	return ret;
}

/* "dyndbg" and "<module>.dyndbg" parameters, at boot and for modules. */
static int ddebug_dyndbg_param_cb(char *param, char *val, const char *modname, int on_err)
{
	char *sep;

	sep = strchr(param, '.');
	if (sep) {
		*sep = '\0';
		modname = param;
		param = sep + 1;
	}
	if (strcmp(param, "dyndbg"))
		return on_err;
	ddebug_exec_queries((val ? val : (char *)"+p"), modname);
	return 0;
}

int ddebug_dyndbg_boot_param_cb(char *param, char *val, const char *unused, void *arg)
{
	v1pr_info("%s=\"%s\"\n", param, val);
	return ddebug_dyndbg_param_cb(param, val, nullptr, 0);
}

int ddebug_dyndbg_module_param_cb(char *param, char *val, const char *module)
{
	v1pr_info("module: %s %s=\"%s\"\n", module, param, val);
	return ddebug_dyndbg_param_cb(param, val, module, -ENOENT);
}

/* ---- Class parameters ----------------------------------------------------------- */

#define CLASSMAP_BITMASK(width) ((1UL << (width)) - 1)
#define KP_NAME(kp) ((kp)->name)

/* Runs one class query for every class whose bit differs; returns the
 * number of sites changed. */
static int ddebug_apply_class_bitmap(const struct ddebug_class_param *dcp, const unsigned long *new_bits,
				     const unsigned long *old_bits)
{
	const struct ddebug_class_map *map = dcp->map;
	char query[128];
	int matches = 0;

	v2pr_info("apply: 0x%lx to: 0x%lx\n", *new_bits, *old_bits);
	for (int bi = 0; bi < map->length; bi++) {
		bool on = (*new_bits >> bi) & 1;
		if (on == (bool)((*old_bits >> bi) & 1))
			continue;
		snprintf(query, sizeof(query), "class %s %c%s", map->class_names[bi], on ? '+' : '-', dcp->flags);
		int ct = ddebug_exec_queries(query, nullptr);
		matches += ct > 0 ? ct : 0;
		v2pr_info("bit_%d: %d matches on class: %s -> 0x%lx\n", bi, ct, map->class_names[bi], *new_bits);
	}
	return matches;
}

static int ddebug_find_class_index(const struct ddebug_class_map *map, const char *name)
{
	for (int i = 0; i < map->length; i++)
		if (!strcmp(map->class_names[i], name))
			return i;
	return -ENOENT;
}

/* Comma-separated class names, each turned on ("+name" or "name") or off
 * ("-name"). Unknown names are reported and skipped. */
static int param_set_dyndbg_classnames(const char *instr, const struct kernel_param *kp)
{
	const struct ddebug_class_param *dcp = (const struct ddebug_class_param *)kp->arg;
	const struct ddebug_class_map *map = dcp->map;
	unsigned long curr_bits, old_bits;
	int totct = 0;

	char *in_str = kstrdup(instr, GFP_KERNEL);
	if (!in_str) {
		pr_err("expect string input\n");
		return -ENOMEM;
	}
	char *nl = strchr(in_str, '\n');
	if (nl)
		*nl = '\0';

	if (map->map_type == DD_CLASS_TYPE_DISJOINT_NAMES)
		curr_bits = old_bits = *dcp->bits;
	else
		curr_bits = old_bits = CLASSMAP_BITMASK(*dcp->lvl);
	v1pr_info("\"%s\" > %s:0x%lx\n", in_str, KP_NAME(kp), curr_bits);

	for (char *cl_str = in_str, *p; cl_str; cl_str = p) {
		p = strchr(cl_str, ',');
		if (p)
			*p++ = '\0';
		bool wanted = true;
		if (*cl_str == '-') {
			wanted = false;
			cl_str++;
		} else if (*cl_str == '+') {
			cl_str++;
		}
		int cls_id = ddebug_find_class_index(map, cl_str);
		if (cls_id < 0) {
			pr_err("%s unknown to %s\n", cl_str, KP_NAME(kp));
			continue;
		}
		switch (map->map_type) {
		case DD_CLASS_TYPE_DISJOINT_NAMES:
			if (((curr_bits >> cls_id) & 1) == (unsigned long)wanted) {
				v3pr_info("no change on %s\n", cl_str);
				continue;
			}
			curr_bits ^= 1UL << cls_id;
			totct += ddebug_apply_class_bitmap(dcp, &curr_bits, dcp->bits);
			*dcp->bits = curr_bits;
			v2pr_info("%s: changed bit %d:%s\n", KP_NAME(kp), cls_id, map->class_names[cls_id]);
			break;
		case DD_CLASS_TYPE_LEVEL_NAMES: {
			unsigned int lvl = (unsigned int)(wanted ? cls_id + 1 : cls_id);
			unsigned long new_bits = CLASSMAP_BITMASK(lvl);
			old_bits = CLASSMAP_BITMASK(*dcp->lvl);
			totct += ddebug_apply_class_bitmap(dcp, &new_bits, &old_bits);
			*dcp->lvl = lvl;
			v2pr_info("%s: changed bit-%d: \"%s\" %lx->%lx\n", KP_NAME(kp), cls_id, map->class_names[cls_id],
				  old_bits, new_bits);
			break;
		}
		default:
			break;
		}
	}
	kfree(in_str);
	v1pr_info("total matches: %d\n", totct);
	return 0;
}

int param_set_dyndbg_classes(const char *instr, const struct kernel_param *kp)
{
	const struct ddebug_class_param *dcp = (const struct ddebug_class_param *)kp->arg;
	const struct ddebug_class_map *map = dcp->map;
	unsigned long inrep, new_bits, old_bits;
	int totct = 0;

	switch (map->map_type) {
	case DD_CLASS_TYPE_DISJOINT_NAMES:
	case DD_CLASS_TYPE_LEVEL_NAMES:
		return param_set_dyndbg_classnames(instr, kp);
	case DD_CLASS_TYPE_DISJOINT_BITS:
	case DD_CLASS_TYPE_LEVEL_NUM:
		break;
	default:
		pr_err("%s: bad map type: %d\n", KP_NAME(kp), map->map_type);
		return -EINVAL;
	}

	if (*instr == '+')
		instr++;
	if (kstrtoul(instr, 0, &inrep)) {
		pr_err("expecting numeric input: %s > %s\n", instr, KP_NAME(kp));
		return -EINVAL;
	}

	if (map->map_type == DD_CLASS_TYPE_DISJOINT_BITS) {
		if (inrep & ~CLASSMAP_BITMASK(map->length)) {
			pr_warn("%s: input: 0x%lx exceeds mask: 0x%lx, masking\n", KP_NAME(kp), inrep,
				CLASSMAP_BITMASK(map->length));
			inrep &= CLASSMAP_BITMASK(map->length);
		}
		v2pr_info("bits:%lx > %s\n", inrep, KP_NAME(kp));
		totct += ddebug_apply_class_bitmap(dcp, &inrep, dcp->bits);
		*dcp->bits = inrep;
	} else {
		if (inrep > (unsigned long)map->length) {
			pr_warn("%s: level:%ld exceeds max:%d, clamping\n", KP_NAME(kp), (long)inrep, map->length);
			inrep = (unsigned long)map->length;
		}
		old_bits = CLASSMAP_BITMASK(*dcp->lvl);
		new_bits = CLASSMAP_BITMASK(inrep);
		v2pr_info("lvl:%ld bits:0x%lx > %s\n", (long)inrep, new_bits, KP_NAME(kp));
		totct += ddebug_apply_class_bitmap(dcp, &new_bits, &old_bits);
		*dcp->lvl = (unsigned int)inrep;
	}
	v1pr_info("%s: total matches: %d\n", KP_NAME(kp), totct);
	return 0;
}

int param_get_dyndbg_classes(char *buffer, const struct kernel_param *kp)
{
	const struct ddebug_class_param *dcp = (const struct ddebug_class_param *)kp->arg;

	switch (dcp->map->map_type) {
	case DD_CLASS_TYPE_DISJOINT_NAMES:
	case DD_CLASS_TYPE_DISJOINT_BITS:
		return scnprintf(buffer, 4096, "0x%lx\n", *dcp->bits);
	case DD_CLASS_TYPE_LEVEL_NAMES:
	case DD_CLASS_TYPE_LEVEL_NUM:
		return scnprintf(buffer, 4096, "%d\n", *dcp->lvl);
	default:
		return -EPERM;
	}
}

const struct kernel_param_ops param_ops_dyndbg_classes = {
	.set = param_set_dyndbg_classes,
	.get = param_get_dyndbg_classes,
};

/* ---- Output ------------------------------------------------------------------- */

#define PREFIX_SIZE 64

static int remaining(int wrote)
{
	if (PREFIX_SIZE - wrote > 0)
		return PREFIX_SIZE - wrote;
	return 0;
}

static char *__dynamic_emit_prefix(const struct _ddebug *desc, char *buf)
{
	int pos_after_tid;
	int pos = 0;

	if (desc->flags & _DPRINTK_FLAGS_INCL_TID) {
		if (dyndbg_in_interrupt())
			pos += snprintf(buf + pos, remaining(pos), "<intr> ");
		else
			pos += snprintf(buf + pos, remaining(pos), "[%d] ", current_pid());
	}
	pos_after_tid = pos;
	if (desc->flags & _DPRINTK_FLAGS_INCL_MODNAME)
		pos += snprintf(buf + pos, remaining(pos), "%s:", desc->modname);
	if (desc->flags & _DPRINTK_FLAGS_INCL_FUNCNAME)
		pos += snprintf(buf + pos, remaining(pos), "%s:", desc->function);
	if (desc->flags & _DPRINTK_FLAGS_INCL_LINENO)
		pos += snprintf(buf + pos, remaining(pos), "%d:", desc->lineno);
	if (pos - pos_after_tid)
		pos += snprintf(buf + pos, remaining(pos), " ");
	if (pos >= PREFIX_SIZE)
		buf[PREFIX_SIZE - 1] = '\0';
	return buf;
}

static inline char *dynamic_emit_prefix(struct _ddebug *desc, char *buf)
{
	if (unlikely(desc->flags & _DPRINTK_FLAGS_INCL_ANY))
		return __dynamic_emit_prefix(desc, buf);
	return buf;
}

extern "C" void __dynamic_pr_debug(struct _ddebug *descriptor, const char *fmt, ...)
{
	va_list args;
	struct va_format vaf;
	char buf[PREFIX_SIZE] = "";

	BUG_ON(!descriptor);
	BUG_ON(!fmt);

	va_start(args, fmt);
	vaf.fmt = fmt;
	vaf.va = &args;
	printk(KERN_DEBUG "%s%pV", dynamic_emit_prefix(descriptor, buf), &vaf);
	va_end(args);
}

#ifndef TARVO_HOSTED
/* Messages about objects: the device's driver and name come after the
 * prefix; an object without a parent device is named by itself, plainly. */
extern "C" void __dynamic_dev_dbg(struct _ddebug *descriptor, const struct device *dev, const char *fmt, ...)
{
	struct va_format vaf;
	va_list args;

	BUG_ON(!descriptor);
	BUG_ON(!fmt);

	va_start(args, fmt);
	vaf.fmt = fmt;
	vaf.va = &args;
	if (!dev) {
		printk(KERN_DEBUG "(NULL device *): %pV", &vaf);
	} else {
		char buf[PREFIX_SIZE] = "";
		dev_printk_emit(LOGLEVEL_DEBUG, dev, "%s%s %s: %pV", dynamic_emit_prefix(descriptor, buf),
				dev_driver_string(dev), dev_name(dev), &vaf);
	}
	va_end(args);
}

static const char *const netdev_reg_states[] = {
	[NETREG_UNINITIALIZED] = " (uninitialized)",
	[NETREG_REGISTERED] = "",
	[NETREG_UNREGISTERING] = " (unregistering)",
	[NETREG_UNREGISTERED] = " (unregistered)",
	[NETREG_RELEASED] = " (released)",
	[NETREG_DUMMY] = " (dummy)",
};

const char *netdev_reg_state(const struct net_device *dev)
{
	if (dev->reg_state < ARRAY_SIZE(netdev_reg_states))
		return netdev_reg_states[dev->reg_state];
	WARN_ONCE(1, "%s: unknown reg_state %d\n", dev->name, dev->reg_state);
	return " (unknown)";
}

extern "C" void __dynamic_netdev_dbg(struct _ddebug *descriptor, const struct net_device *dev, const char *fmt, ...)
{
	struct va_format vaf;
	va_list args;

	BUG_ON(!descriptor);
	BUG_ON(!fmt);

	va_start(args, fmt);
	vaf.fmt = fmt;
	vaf.va = &args;
	if (dev && dev->dev.parent) {
		char buf[PREFIX_SIZE] = "";
		dev_printk_emit(LOGLEVEL_DEBUG, dev->dev.parent, "%s%s %s %s%s: %pV",
				dynamic_emit_prefix(descriptor, buf), dev_driver_string(dev->dev.parent),
				dev_name(dev->dev.parent), netdev_name(dev), netdev_reg_state(dev), &vaf);
	} else if (dev) {
		printk(KERN_DEBUG "%s%s: %pV", netdev_name(dev), netdev_reg_state(dev), &vaf);
	} else {
		printk(KERN_DEBUG "(NULL net_device): %pV", &vaf);
	}
	va_end(args);
}

extern "C" void __dynamic_ibdev_dbg(struct _ddebug *descriptor, const struct ib_device *ibdev, const char *fmt, ...)
{
	struct va_format vaf;
	va_list args;

	BUG_ON(!descriptor);
	BUG_ON(!fmt);

	va_start(args, fmt);
	vaf.fmt = fmt;
	vaf.va = &args;
	if (ibdev && ibdev->dev.parent) {
		char buf[PREFIX_SIZE] = "";
		dev_printk_emit(LOGLEVEL_DEBUG, ibdev->dev.parent, "%s%s %s %s: %pV",
				dynamic_emit_prefix(descriptor, buf), dev_driver_string(ibdev->dev.parent),
				dev_name(ibdev->dev.parent), dev_name(&ibdev->dev), &vaf);
	} else if (ibdev) {
		printk(KERN_DEBUG "%s: %pV", dev_name(&ibdev->dev), &vaf);
	} else {
		printk(KERN_DEBUG "(NULL ib_device): %pV", &vaf);
	}
	va_end(args);
}
#endif

/* ---- Start-up ------------------------------------------------------------------- */

#ifndef TARVO_HOSTED
extern struct _ddebug __start___dyndbg[], __stop___dyndbg[];
extern char *saved_command_line;
static bool ddebug_init_success;

static int __init dyndbg_setup(char *str)
{
	return 1;	/* handled by dynamic_debug_init */
}
__setup("dyndbg=", dyndbg_setup);

static int __init dynamic_debug_init(void)
{
	struct _ddebug *iter, *iter_mod_start;
	int ret, i, mod_sites, mod_ct;
	const char *modname;
	char *cmdline;
	struct _ddebug_info di = {};

	if (&__start___dyndbg[0] == &__stop___dyndbg[0]) {
		pr_warn("_ddebug table is empty in a CONFIG_DYNAMIC_DEBUG build\n");
		return 1;
	}

	iter = iter_mod_start = __start___dyndbg;
	modname = iter->modname;
	i = mod_sites = mod_ct = 0;

	for (; iter < __stop___dyndbg; iter++, i++, mod_sites++) {
		if (strcmp(modname, iter->modname)) {
			mod_ct++;
			di.num_descs = mod_sites;
			di.descs = iter_mod_start;
			ret = ddebug_add_module(&di, modname);
			if (ret)
				goto out_err;
			mod_sites = 0;
			modname = iter->modname;
			iter_mod_start = iter;
		}
	}
	di.num_descs = mod_sites;
	di.descs = iter_mod_start;
	ret = ddebug_add_module(&di, modname);
	if (ret)
		goto out_err;

	ddebug_init_success = true;
	v1pr_info("%d prdebugs in %d modules, %d KiB in ddebug tables, %d kiB in __dyndbg section\n", i, mod_ct + 1,
		  (int)((mod_ct + 1) * sizeof(struct ddebug_table)) >> 10, (int)(i * sizeof(struct _ddebug)) >> 10);

	/* Every "dyndbg" and "<module>.dyndbg" option of the command line. */
	cmdline = kstrdup(saved_command_line, GFP_KERNEL);
	if (cmdline) {
		parse_args("dyndbg params", cmdline, nullptr, 0, 0, 0, nullptr, ddebug_dyndbg_boot_param_cb);
		kfree(cmdline);
	}
	return 0;

out_err:
	{
		struct ddebug_table *dt, *n;
		mutex_lock(&ddebug_lock);
		list_for_each_entry_safe(dt, n, &ddebug_tables, link)
			ddebug_table_free(dt);
		mutex_unlock(&ddebug_lock);
	}
	return 0;
}
early_initcall(dynamic_debug_init);
#endif
