/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/compiler.h>
#include <tarvo/types.h>

/* Start-up code and data: freed once process 1 is about to run its program. */
#define __init __section(".init.text") __cold
#define __initdata __section(".init.data")
#define __initconst __section(".init.rodata")
#define __ro_after_init __section(".data..ro_after_init")
#define __exit __section(".exit.text")

typedef int (*initcall_t)(void);
typedef void (*exitcall_t)(void);
typedef int initcall_entry_t;

static inline initcall_t initcall_from_entry(const initcall_entry_t *entry)
{
	return (initcall_t)((unsigned long)entry + *entry);
}

extern initcall_entry_t __initcall_start[], __initcall0_start[], __initcall1_start[], __initcall2_start[],
	__initcall3_start[], __initcall4_start[], __initcall5_start[], __initcall6_start[], __initcall7_start[],
	__initcall_end[];
extern initcall_entry_t __con_initcall_start[], __con_initcall_end[];

extern "C" int do_one_initcall(initcall_t fn);

extern char boot_command_line[];
extern char *saved_command_line;
extern unsigned int saved_command_line_len;
extern unsigned int reset_devices;
extern bool initcall_debug;

enum system_states {
	SYSTEM_BOOTING,
	SYSTEM_SCHEDULING,
	SYSTEM_FREEING_INITMEM,
	SYSTEM_RUNNING,
	SYSTEM_HALT,
	SYSTEM_POWER_OFF,
	SYSTEM_RESTART,
	SYSTEM_SUSPEND,
};
extern enum system_states system_state;

#ifndef TARVO_HOSTED
/*
 * An initcall entry is a 32-bit offset from the entry to the function, placed
 * in the table of its level. The entry is emitted from a stub whose body is
 * only the directive; the stub itself lives in the start-up text.
 */
#define ___define_initcall(fn, sec, id) \
	static void __used __init __PASTE(__initcall_stub_, __PASTE(id, __COUNTER__))(void) \
	{ \
		asm volatile(".pushsection \"" sec "\", \"a\"\n\t.balign 4\n\t.long %c0 - .\n\t.popsection" \
			     : : "i"(&fn)); \
	}
#define __define_initcall(fn, id) ___define_initcall(fn, ".initcall" #id ".init", __PASTE(fn, id))
#else
#define ___define_initcall(fn, sec, id)
#define __define_initcall(fn, id)
#endif

#define early_initcall(fn) ___define_initcall(fn, ".initcallearly.init", __PASTE(fn, early))
#define pure_initcall(fn) __define_initcall(fn, 0)
#define core_initcall(fn) __define_initcall(fn, 1)
#define core_initcall_sync(fn) ___define_initcall(fn, ".initcall1s.init", __PASTE(fn, 1s))
#define postcore_initcall(fn) __define_initcall(fn, 2)
#define postcore_initcall_sync(fn) ___define_initcall(fn, ".initcall2s.init", __PASTE(fn, 2s))
#define arch_initcall(fn) __define_initcall(fn, 3)
#define arch_initcall_sync(fn) ___define_initcall(fn, ".initcall3s.init", __PASTE(fn, 3s))
#define subsys_initcall(fn) __define_initcall(fn, 4)
#define subsys_initcall_sync(fn) ___define_initcall(fn, ".initcall4s.init", __PASTE(fn, 4s))
#define fs_initcall(fn) __define_initcall(fn, 5)
#define fs_initcall_sync(fn) ___define_initcall(fn, ".initcall5s.init", __PASTE(fn, 5s))
#define rootfs_initcall(fn) ___define_initcall(fn, ".initcallrootfs.init", __PASTE(fn, rootfs))
#define device_initcall(fn) __define_initcall(fn, 6)
#define device_initcall_sync(fn) ___define_initcall(fn, ".initcall6s.init", __PASTE(fn, 6s))
#define late_initcall(fn) __define_initcall(fn, 7)
#define late_initcall_sync(fn) ___define_initcall(fn, ".initcall7s.init", __PASTE(fn, 7s))
#define console_initcall(fn) ___define_initcall(fn, ".con_initcall.init", __PASTE(fn, con))
#define module_init(fn) device_initcall(fn)
#define module_exit(fn)

/* Boot options: one record per option in a start-up table. */
struct obs_kernel_param {
	const char *str;
	int (*setup_func)(char *);
	int early;
};

extern const struct obs_kernel_param __setup_start[], __setup_end[];

#ifndef TARVO_HOSTED
#define __setup_param(str, unique_id, fn, early) \
	static const char __setup_str_##unique_id[] __initconst __aligned(1) = str; \
	static const struct obs_kernel_param __setup_##unique_id __used __section(".init.setup") \
		__aligned(8) = { __setup_str_##unique_id, fn, early }
#else
#define __setup_param(str, unique_id, fn, early) \
	static __maybe_unused int (*__setup_fn_##unique_id)(char *) = fn
#endif

#define __setup(str, fn) __setup_param(str, fn, fn, 0)
#define early_param(str, fn) __setup_param(str, fn, fn, 1)

extern "C" void parse_early_param(void);
extern "C" void parse_early_options(char *cmdline);
