// SPDX-License-Identifier: GPL-2.0
/*
 * The parameter parser: one tokenizer and dispatcher for the command line,
 * module parameters and the parameter files, and the standard parameter
 * types.
 *
 * Locking: every setter and getter runs under the parameter mutex. Modules
 * have no lock of their own yet, so param_lock serves them too.
 * kmalloced_params_lock nests inside it and only covers list changes.
 */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/ctype.h>
#include <tarvo/kstrtox.h>
#include <tarvo/moduleparam.h>
#include <tarvo/spinlock.h>
#include <tarvo/mutex.h>
#include <tarvo/sprintf.h>
#include <tarvo/slab.h>
#include <tarvo/list.h>

/* Services of other subsystems that are not linked into every build. */
extern "C" __weak int security_locked_down(int what);
#define LOCKDOWN_MODULE_PARAMETERS 13

#define PARAM_BUF_SIZE 4096

static DEFINE_MUTEX(param_lock);

void kernel_param_lock(struct module *mod)
{
	mutex_lock(&param_lock);
}

void kernel_param_unlock(struct module *mod)
{
	mutex_unlock(&param_lock);
}

/* Array setters and getters call element operations and rely on the lock. */
static void check_kparam_locked(struct module *mod)
{
	BUG_ON(!mutex_is_locked(&param_lock));
}

/* Strings that param_set_charp allocated; only these may be freed. */
struct kmalloced_param {
	struct list_head list;
	char val[];
};
static LIST_HEAD(kmalloced_params);
static DEFINE_SPINLOCK(kmalloced_params_lock);

static void *kmalloc_parameter(unsigned int size)
{
	struct kmalloced_param *p = (struct kmalloced_param *)kmalloc(sizeof(*p) + size, GFP_KERNEL);
	if (!p)
		return nullptr;
	spin_lock(&kmalloced_params_lock);
	list_add(&p->list, &kmalloced_params);
	spin_unlock(&kmalloced_params_lock);
	return p->val;
}

/* Free the string only if we allocated it; start-up strings point into the
 * command line and stay. */
static void maybe_kfree_parameter(void *param)
{
	struct kmalloced_param *p, *found = nullptr;

	spin_lock(&kmalloced_params_lock);
	list_for_each_entry(p, &kmalloced_params, list) {
		if (p->val == param) {
			list_del(&p->list);
			found = p;
			break;
		}
	}
	spin_unlock(&kmalloced_params_lock);
	kfree(found);
}

static char dash2underscore(char c)
{
	return c == '-' ? '_' : c;
}

bool parameqn(const char *a, const char *b, size_t n)
{
	for (size_t i = 0; i < n; i++)
		if (dash2underscore(a[i]) != dash2underscore(b[i]))
			return false;
	return true;
}

bool parameq(const char *a, const char *b)
{
	return parameqn(a, b, strlen(a) + 1);
}

bool param_check_unsafe(const struct kernel_param *kp)
{
	if ((kp->flags & KERNEL_PARAM_FL_HWPARAM) && security_locked_down &&
	    security_locked_down(LOCKDOWN_MODULE_PARAMETERS))
		return false;
	if (kp->flags & KERNEL_PARAM_FL_UNSAFE) {
		pr_notice("Setting dangerous option %s - tainting kernel\n", kp->name);
		add_taint(TAINT_USER, LOCKDEP_STILL_OK);
	}
	return true;
}

static int parse_one(char *param, char *val, const char *doing, const struct kernel_param *params,
		     unsigned num_params, s16 min_level, s16 max_level, void *arg,
		     int (*handle_unknown)(char *param, char *val, const char *doing, void *arg))
{
	for (unsigned i = 0; i < num_params; i++) {
		const struct kernel_param *kp = &params[i];

		if (!parameq(param, kp->name))
			continue;
		if (kp->level < min_level || kp->level > max_level)
			return 0;
		if (!val && !(kp->ops->flags & KERNEL_PARAM_OPS_FL_NOARG))
			return -EINVAL;
		pr_debug("handling %s with %p\n", param, (void *)kp->ops->set);
		int err = -EPERM;
		kernel_param_lock(kp->mod);
		if (param_check_unsafe(kp))
			err = kp->ops->set(val, kp);
		kernel_param_unlock(kp->mod);
		return err;
	}
	if (handle_unknown) {
		pr_debug("doing %s: %s='%s'\n", doing, param, val ?: "");
		return handle_unknown(param, val, doing, arg);
	}
	pr_debug("Unknown argument '%s'\n", param);
	return -ENOENT;
}

/*
 * Cut the next word off args: name, optional "=" and value, double quotes
 * grouping blanks into a word and removed around the name or the value.
 * args starts at a non-blank; returns the rest after the blanks.
 */
char *next_arg(char *args, char **param, char **val)
{
	unsigned int i, equals = 0;
	int in_quote = 0, quoted = 0;

	if (*args == '"') {
		args++;
		in_quote = 1;
		quoted = 1;
	}
	for (i = 0; args[i]; i++) {
		if (isspace(args[i]) && !in_quote)
			break;
		if (equals == 0 && args[i] == '=')
			equals = i;
		else if (args[i] == '"')
			in_quote = !in_quote;
	}
	*param = args;
	if (!equals) {
		*val = nullptr;
	} else {
		args[equals] = '\0';
		*val = args + equals + 1;
		if (**val == '"') {
			(*val)++;
			if (args[i - 1] == '"')
				args[i - 1] = '\0';
		}
	}
	if (quoted && i > 0 && args[i - 1] == '"')
		args[i - 1] = '\0';
	if (args[i]) {
		args[i] = '\0';
		args += i + 1;
	} else {
		args += i;
	}
	return skip_spaces(args);
}

char *parse_args(const char *doing, char *args, const struct kernel_param *params, unsigned num,
		 s16 min_level, s16 max_level, void *arg,
		 int (*unknown)(char *param, char *val, const char *doing, void *arg))
{
	char *param, *val, *err = nullptr;

	args = skip_spaces(args);
	if (*args)
		pr_debug("doing %s, parsing ARGS: '%s'\n", doing, args);
	while (*args) {
		int ret;
		bool irq_was_disabled;

		args = next_arg(args, &param, &val);
		/* "--" ends the parameters; the rest is for process 1. */
		if (!val && strcmp(param, "--") == 0)
			return err ?: args;
		irq_was_disabled = irqs_disabled();
		ret = parse_one(param, val, doing, params, num, min_level, max_level, arg, unknown);
		if (irq_was_disabled && !irqs_disabled())
			pr_warn("%s: option '%s' enabled irq's!\n", doing, param);

		switch (ret) {
		case 0:
			continue;
		case -ENOENT:
			pr_err("%s: Unknown parameter `%s'\n", doing, param);
			break;
		case -ENOSPC:
			pr_err("%s: `%s' too large for parameter `%s'\n", doing, val ?: "", param);
			break;
		default:
			pr_err("%s: `%s' invalid for parameter `%s'\n", doing, val ?: "", param);
			break;
		}
		err = ERR_PTR(ret);
	}
	return err;
}

/* Scalar parameter types: automatic base, the strict parsers' range checks. */
#define STANDARD_PARAM_DEF(name, type, format, strtolfn) \
	int param_set_##name(const char *val, const struct kernel_param *kp) \
	{ \
		return strtolfn(val, 0, (type *)kp->arg); \
	} \
	int param_get_##name(char *buffer, const struct kernel_param *kp) \
	{ \
		return scnprintf(buffer, PARAM_BUF_SIZE, format "\n", *((type *)kp->arg)); \
	} \
	constinit const struct kernel_param_ops param_ops_##name = { \
		.flags = 0, .set = param_set_##name, .get = param_get_##name, .free = nullptr, \
	};

STANDARD_PARAM_DEF(byte, unsigned char, "%hhu", kstrtou8)
STANDARD_PARAM_DEF(short, short, "%hi", kstrtos16)
STANDARD_PARAM_DEF(ushort, unsigned short, "%hu", kstrtou16)
STANDARD_PARAM_DEF(int, int, "%i", kstrtoint)
STANDARD_PARAM_DEF(uint, unsigned int, "%u", kstrtouint)
STANDARD_PARAM_DEF(long, long, "%li", kstrtol)
STANDARD_PARAM_DEF(ulong, unsigned long, "%lu", kstrtoul)
STANDARD_PARAM_DEF(ullong, unsigned long long, "%llu", kstrtoull)
STANDARD_PARAM_DEF(hexint, unsigned int, "%#08x", kstrtouint)

int param_set_uint_minmax(const char *val, const struct kernel_param *kp, unsigned int min, unsigned int max)
{
	unsigned int num;
	int ret;

	if (!val)
		return -EINVAL;
	ret = kstrtouint(val, 0, &num);
	if (ret)
		return ret;
	if (num < min || num > max)
		return -EINVAL;
	*((unsigned int *)kp->arg) = num;
	return 0;
}

int param_set_charp(const char *val, const struct kernel_param *kp)
{
	char **slot = (char **)kp->arg;

	if (strlen(val) > 1024) {
		pr_err("%s: string parameter too long\n", kp->name);
		return -ENOSPC;
	}
	maybe_kfree_parameter(*slot);

	/* Before the allocators exist the text stays where the command line
	 * holds it, which lives on. */
	if (slab_is_available()) {
		*slot = (char *)kmalloc_parameter(strlen(val) + 1);
		if (!*slot)
			return -ENOMEM;
		strcpy(*slot, val);
	} else {
		*(const char **)slot = val;
	}
	return 0;
}

int param_get_charp(char *buffer, const struct kernel_param *kp)
{
	return scnprintf(buffer, PARAM_BUF_SIZE, "%s\n", *((char **)kp->arg));
}

void param_free_charp(void *arg)
{
	maybe_kfree_parameter(*((char **)arg));
}

constinit const struct kernel_param_ops param_ops_charp = {
	.flags = 0, .set = param_set_charp, .get = param_get_charp, .free = param_free_charp,
};

int param_set_bool(const char *val, const struct kernel_param *kp)
{
	/* No value means "set it". */
	if (!val)
		val = "1";
	return kstrtobool(val, (bool *)kp->arg);
}

int param_get_bool(char *buffer, const struct kernel_param *kp)
{
	return sprintf(buffer, "%c\n", *(bool *)kp->arg ? 'Y' : 'N');
}

constinit const struct kernel_param_ops param_ops_bool = {
	.flags = KERNEL_PARAM_OPS_FL_NOARG, .set = param_set_bool, .get = param_get_bool, .free = nullptr,
};

/* A switch that can be turned on, never off again. */
int param_set_bool_enable_only(const char *val, const struct kernel_param *kp)
{
	bool *slot = (bool *)kp->arg;
	bool v;
	int err;

	if (!val)
		val = "1";
	err = kstrtobool(val, &v);
	if (err)
		return err;
	if (v) {
		*slot = true;
		return 0;
	}
	return *slot ? -EROFS : 0;
}

constinit const struct kernel_param_ops param_ops_bool_enable_only = {
	.flags = KERNEL_PARAM_OPS_FL_NOARG, .set = param_set_bool_enable_only, .get = param_get_bool,
	.free = nullptr,
};

int param_set_invbool(const char *val, const struct kernel_param *kp)
{
	bool boolval;
	int ret = kstrtobool(val, &boolval);

	if (ret == 0)
		*(bool *)kp->arg = !boolval;
	return ret;
}

int param_get_invbool(char *buffer, const struct kernel_param *kp)
{
	return sprintf(buffer, "%c\n", (*(bool *)kp->arg) ? 'N' : 'Y');
}

constinit const struct kernel_param_ops param_ops_invbool = {
	.flags = 0, .set = param_set_invbool, .get = param_get_invbool, .free = nullptr,
};

int param_set_bint(const char *val, const struct kernel_param *kp)
{
	bool v;

	if (!val)
		val = "1";
	int ret = kstrtobool(val, &v);
	if (ret == 0)
		*(int *)kp->arg = v;
	return ret;
}

int param_get_bint(char *buffer, const struct kernel_param *kp)
{
	return param_get_int(buffer, kp);
}

constinit const struct kernel_param_ops param_ops_bint = {
	.flags = KERNEL_PARAM_OPS_FL_NOARG, .set = param_set_bint, .get = param_get_int, .free = nullptr,
};

/* Arrays: comma-separated elements, each handed to the element type. */
int param_array_set(const char *val, const struct kernel_param *kp)
{
	const struct kparam_array *arr = kp->arr;
	unsigned int temp_num;
	unsigned int *num = arr->num ?: &temp_num;
	struct kernel_param elem = {
		.name = kp->name, .mod = kp->mod, .ops = arr->ops, .perm = 0, .level = kp->level,
		.flags = 0, .arg = arr->elem,
	};
	char *text = (char *)val;
	char save;

	*num = 0;
	do {
		if (*num == arr->max) {
			pr_err("%s: can only take %i arguments\n", kp->name, arr->max);
			return -EINVAL;
		}
		size_t len = strcspn(text, ",");
		save = text[len];
		text[len] = '\0';
		check_kparam_locked(kp->mod);
		int ret = arr->ops->set(text, &elem);
		if (ret != 0)
			return ret;
		elem.arg = (char *)elem.arg + arr->elemsize;
		text += len + 1;
		(*num)++;
	} while (save == ',');
	return 0;
}

/*
 * Element getters may each write a whole page, so they write into a
 * scratch page and only what still fits is copied out: a long array is cut
 * short instead of running off the end of the caller's page.
 */
int param_array_get(char *buffer, const struct kernel_param *kp)
{
	const struct kparam_array *arr = kp->arr;
	unsigned int n = arr->num ? *arr->num : arr->max;
	struct kernel_param p = *kp;
	int off = 0;
	char *scratch = (char *)kmalloc(PARAM_BUF_SIZE, GFP_KERNEL);

	if (!scratch)
		return -ENOMEM;
	for (unsigned int i = 0; i < n; i++) {
		p.arg = (char *)arr->elem + arr->elemsize * i;
		check_kparam_locked(p.mod);
		int ret = arr->ops->get(scratch, &p);
		if (ret < 0) {
			kfree(scratch);
			return ret;
		}
		/* Replace the previous element's newline with a comma. */
		if (i && off)
			buffer[off - 1] = ',';
		int room = PARAM_BUF_SIZE - 1 - off;
		if (ret > room)
			ret = room;
		memcpy(buffer + off, scratch, ret);
		off += ret;
		if (off == PARAM_BUF_SIZE - 1)
			break;
	}
	buffer[off] = '\0';
	kfree(scratch);
	return off;
}

void param_array_free(void *arg)
{
	const struct kparam_array *arr = (const struct kparam_array *)arg;

	if (!arr->ops->free)
		return;
	unsigned int n = arr->num ? *arr->num : arr->max;
	for (unsigned int i = 0; i < n; i++)
		arr->ops->free((char *)arr->elem + arr->elemsize * i);
}

constinit const struct kernel_param_ops param_array_ops = {
	.flags = 0, .set = param_array_set, .get = param_array_get, .free = param_array_free,
};

/* Fixed-size string buffers. */
int param_set_copystring(const char *val, const struct kernel_param *kp)
{
	const struct kparam_string *kps = kp->str;

	if (strlen(val) + 1 > kps->maxlen) {
		pr_err("%s: string doesn't fit in %u chars.\n", kp->name, kps->maxlen - 1);
		return -ENOSPC;
	}
	strcpy(kps->string, val);
	return 0;
}

int param_get_string(char *buffer, const struct kernel_param *kp)
{
	const struct kparam_string *kps = kp->str;

	return scnprintf(buffer, PARAM_BUF_SIZE, "%s\n", kps->string);
}

constinit const struct kernel_param_ops param_ops_string = {
	.flags = 0, .set = param_set_copystring, .get = param_get_string, .free = nullptr,
};

/* Release what the setters allocated, when a module goes away. */
void destroy_params(const struct kernel_param *params, unsigned num)
{
	for (unsigned int i = 0; i < num; i++)
		if (params[i].ops->free)
			params[i].ops->free(params[i].arg);
}
