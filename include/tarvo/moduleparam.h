/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/init.h>

struct module;
struct kernel_param;

#define KERNEL_PARAM_OPS_FL_NOARG (1 << 0)
#define KERNEL_PARAM_FL_UNSAFE (1 << 0)
#define KERNEL_PARAM_FL_HWPARAM (1 << 1)

struct kernel_param_ops {
	unsigned int flags;
	int (*set)(const char *val, const struct kernel_param *kp);
	int (*get)(char *buffer, const struct kernel_param *kp);
	void (*free)(void *arg);
};

struct kparam_string {
	unsigned int maxlen;
	char *string;
};

struct kparam_array {
	unsigned int max;
	unsigned int elemsize;
	unsigned int *num;
	const struct kernel_param_ops *ops;
	void *elem;
};

struct kernel_param {
	const char *name;
	struct module *mod;
	const struct kernel_param_ops *ops;
	const u16 perm;
	s8 level;
	u8 flags;
	union {
		void *arg;
		const struct kparam_string *str;
		const struct kparam_array *arr;
	};
};

extern const struct kernel_param __param_start[], __param_end[];

#define MODULE_PARAM_PREFIX ""

#ifndef TARVO_HOSTED
#define __module_param_call(prefix, name, ops, arg, perm, level, flags) \
	static const char __param_str_##name[] = prefix #name; \
	static const struct kernel_param __param_##name __used __section("__param") __aligned(8) = { \
		__param_str_##name, nullptr, ops, (u16)(perm), level, flags, { (void *)(arg) } }
#else
#define __module_param_call(prefix, name, ops, arg, perm, level, flags) \
	static __maybe_unused const struct kernel_param_ops *__param_ops_##name = ops
#endif

#define module_param_cb(name, ops, arg, perm) \
	__module_param_call(MODULE_PARAM_PREFIX, name, ops, arg, perm, -1, 0)
#define module_param_named(name, value, type, perm) \
	__module_param_call(MODULE_PARAM_PREFIX, name, &param_ops_##type, &value, perm, -1, 0)
#define module_param(name, type, perm) module_param_named(name, name, type, perm)
#define core_param(name, var, type, perm) \
	__module_param_call("", name, &param_ops_##type, &var, perm, -1, 0)
#define MODULE_PARM_DESC(var, desc)

/* A fixed buffer of len bytes filled by copying the value. */
#define module_param_string(name, string, len, perm) \
	static const struct kparam_string __param_string_##name = { len, string }; \
	__module_param_call(MODULE_PARAM_PREFIX, name, &param_ops_string, &__param_string_##name, perm, -1, 0)

/* Comma-separated values into array; the count given lands in *nump. */
#define module_param_array_named(name, array, type, nump, perm) \
	static const struct kparam_array __param_arr_##name = { \
		sizeof(array) / sizeof((array)[0]), sizeof((array)[0]), nump, &param_ops_##type, array }; \
	__module_param_call(MODULE_PARAM_PREFIX, name, &param_array_ops, &__param_arr_##name, perm, -1, 0)
#define module_param_array(name, type, nump, perm) module_param_array_named(name, name, type, nump, perm)

extern "C" {
char *parse_args(const char *doing, char *args, const struct kernel_param *params, unsigned num,
		 s16 min_level, s16 max_level, void *arg,
		 int (*unknown)(char *param, char *val, const char *doing, void *arg));
char *next_arg(char *args, char **param, char **val);
bool parameq(const char *a, const char *b);
bool parameqn(const char *a, const char *b, size_t n);
void kernel_param_lock(struct module *mod);
void kernel_param_unlock(struct module *mod);
bool param_check_unsafe(const struct kernel_param *kp);
void destroy_params(const struct kernel_param *params, unsigned num);
__must_check int param_set_uint_minmax(const char *val, const struct kernel_param *kp, unsigned int min,
				       unsigned int max);
void param_free_charp(void *arg);
int param_set_bool_enable_only(const char *val, const struct kernel_param *kp);
int param_set_copystring(const char *val, const struct kernel_param *kp);
int param_get_string(char *buffer, const struct kernel_param *kp);
int param_array_set(const char *val, const struct kernel_param *kp);
int param_array_get(char *buffer, const struct kernel_param *kp);
void param_array_free(void *arg);

/* Command-line helpers (lib/cmdline.cpp). */
int get_option(char **str, int *pint);
char *get_options(const char *str, int nints, int *ints);
unsigned long long memparse(const char *ptr, char **retptr);
bool parse_option_str(const char *str, const char *option);
}

#define DECLARE_PARAM_OPS(type) \
	extern "C" const struct kernel_param_ops param_ops_##type; \
	extern "C" int param_set_##type(const char *val, const struct kernel_param *kp); \
	extern "C" int param_get_##type(char *buffer, const struct kernel_param *kp)

DECLARE_PARAM_OPS(byte);
DECLARE_PARAM_OPS(short);
DECLARE_PARAM_OPS(ushort);
DECLARE_PARAM_OPS(int);
DECLARE_PARAM_OPS(uint);
DECLARE_PARAM_OPS(long);
DECLARE_PARAM_OPS(ulong);
DECLARE_PARAM_OPS(ullong);
DECLARE_PARAM_OPS(hexint);
DECLARE_PARAM_OPS(charp);
DECLARE_PARAM_OPS(bool);
DECLARE_PARAM_OPS(invbool);
DECLARE_PARAM_OPS(bint);
extern "C" const struct kernel_param_ops param_ops_bool_enable_only;
extern "C" const struct kernel_param_ops param_ops_string;
extern "C" const struct kernel_param_ops param_array_ops;
