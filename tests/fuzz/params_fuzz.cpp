// SPDX-License-Identifier: GPL-2.0
/* The parameter parser over a command line of outside text, with a
 * parameter of every type. */
#include "fuzz.h"
#include <tarvo/kernel.h>
#include <tarvo/moduleparam.h>

extern "C" bool slab_is_available(void) { return true; }

static unsigned char v_byte;
static short v_short;
static unsigned short v_ushort;
static int v_int, v_bint, v_arr[4];
static unsigned int v_uint, v_hex, v_arr_n;
static long v_long;
static unsigned long v_ulong;
static unsigned long long v_ullong;
static bool v_bool, v_invbool, v_enable;
static char *v_charp;
static char v_string[8];
static const kparam_string s_string = { sizeof(v_string), v_string };
static const kparam_array a_arr = { 4, sizeof(int), &v_arr_n, &param_ops_int, v_arr };

#define P(n, o, a) { .name = n, .mod = nullptr, .ops = &o, .perm = 0644, .level = -1, .flags = 0, .arg = (void *)(a) }
static const kernel_param params[] = {
	P("byte", param_ops_byte, &v_byte),	   P("short", param_ops_short, &v_short),
	P("ushort", param_ops_ushort, &v_ushort), P("int", param_ops_int, &v_int),
	P("uint", param_ops_uint, &v_uint),	   P("hex", param_ops_hexint, &v_hex),
	P("long", param_ops_long, &v_long),	   P("ulong", param_ops_ulong, &v_ulong),
	P("ullong", param_ops_ullong, &v_ullong), P("bool", param_ops_bool, &v_bool),
	P("invbool", param_ops_invbool, &v_invbool), P("bint", param_ops_bint, &v_bint),
	P("enable", param_ops_bool_enable_only, &v_enable), P("charp", param_ops_charp, &v_charp),
	P("string", param_ops_string, &s_string), P("arr", param_array_ops, &a_arr),
	P("mod.int", param_ops_int, &v_int),
};

static int unknown(char *param, char *val, const char *doing, void *arg)
{
	return (*param & 1) ? -EINVAL : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_input in = { data, size };
	bool with_unknown = in.take() & 1;
	std::string s = in.text();
	static char buf[4096];

	v_enable = false;
	parse_args("fuzz", s.data(), params, ARRAY_SIZE(params), -1, -1, nullptr, with_unknown ? unknown : nullptr);
	kernel_param_lock(nullptr);
	for (const auto &kp : params)
		kp.ops->get(buf, &kp);
	kernel_param_unlock(nullptr);
	param_ops_charp.free(&v_charp);
	v_charp = nullptr;
	return 0;
}
