/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>
#include <tarvo/compiler.h>

#define KERN_SOH "\001"
#define KERN_SOH_ASCII '\001'
#define KERN_EMERG KERN_SOH "0"
#define KERN_ALERT KERN_SOH "1"
#define KERN_CRIT KERN_SOH "2"
#define KERN_ERR KERN_SOH "3"
#define KERN_WARNING KERN_SOH "4"
#define KERN_NOTICE KERN_SOH "5"
#define KERN_INFO KERN_SOH "6"
#define KERN_DEBUG KERN_SOH "7"
#define KERN_DEFAULT ""
#define KERN_CONT KERN_SOH "c"

#define LOGLEVEL_SCHED -2	/* store only, console output deferred */
#define LOGLEVEL_DEFAULT -1	/* the default message level */
#define LOGLEVEL_EMERG 0
#define LOGLEVEL_ALERT 1
#define LOGLEVEL_CRIT 2
#define LOGLEVEL_ERR 3
#define LOGLEVEL_WARNING 4
#define LOGLEVEL_NOTICE 5
#define LOGLEVEL_INFO 6
#define LOGLEVEL_DEBUG 7
#define CONSOLE_LOGLEVEL_SILENT 0
#define CONSOLE_LOGLEVEL_MIN 1
#define CONSOLE_LOGLEVEL_DEBUG 10
#define CONSOLE_LOGLEVEL_MOTORMOUTH 15
#define CONSOLE_LOGLEVEL_DEFAULT 7
#define MESSAGE_LOGLEVEL_DEFAULT 4

extern int console_printk[4];
#define console_loglevel (console_printk[0])
#define default_message_loglevel (console_printk[1])
#define minimum_console_loglevel (console_printk[2])
#define default_console_loglevel (console_printk[3])

struct dev_printk_info;
extern "C" __printf(4, 0) int vprintk_emit(int facility, int level, const struct dev_printk_info *dev_info,
					   const char *fmt, va_list args);
extern "C" __printf(1, 0) int vprintk_deferred(const char *fmt, va_list args);
void wake_up_klogd(void);
void defer_console_output(void);
void printk_trigger_flush(void);
void setup_log_buf(int early);
char *log_buf_addr_get(void);
int __printk_cpu_sync_try_get(void);
void __printk_cpu_sync_wait(void);
void __printk_cpu_sync_put(void);
/* Takes the printing CPU lock with interrupts off; the owner may re-enter. */
#define printk_cpu_sync_get_irqsave(flags) \
	for (;;) { \
		local_irq_save(flags); \
		if (__printk_cpu_sync_try_get()) \
			break; \
		local_irq_restore(flags); \
		__printk_cpu_sync_wait(); \
	}
#define printk_cpu_sync_put_irqrestore(flags) \
	do { \
		__printk_cpu_sync_put(); \
		local_irq_restore(flags); \
	} while (0)

extern int suppress_printk;
extern int oops_in_progress;
extern int dmesg_restrict;
int __printk_ratelimit(const char *func);
#define printk_ratelimit() __printk_ratelimit(__func__)
bool printk_timed_ratelimit(unsigned long *caller_jiffies, unsigned int interval_msec);
int do_syslog(int type, char *buf, int len, int source);

extern "C" __printf(1, 2) int _printk(const char *fmt, ...);
extern "C" __printf(1, 0) int vprintk(const char *fmt, va_list args);
#define printk(fmt, ...) _printk(fmt, ##__VA_ARGS__)
extern "C" __printf(1, 2) int _printk_deferred(const char *fmt, ...);
#define printk_deferred(fmt, ...) _printk_deferred(fmt, ##__VA_ARGS__)
__printf(1, 2) void early_printk(const char *fmt, ...);

#ifndef pr_fmt
#define pr_fmt(fmt) fmt
#endif

#define pr_emerg(fmt, ...) printk(KERN_EMERG pr_fmt(fmt), ##__VA_ARGS__)
#define pr_alert(fmt, ...) printk(KERN_ALERT pr_fmt(fmt), ##__VA_ARGS__)
#define pr_crit(fmt, ...) printk(KERN_CRIT pr_fmt(fmt), ##__VA_ARGS__)
#define pr_err(fmt, ...) printk(KERN_ERR pr_fmt(fmt), ##__VA_ARGS__)
#define pr_warn(fmt, ...) printk(KERN_WARNING pr_fmt(fmt), ##__VA_ARGS__)
#define pr_notice(fmt, ...) printk(KERN_NOTICE pr_fmt(fmt), ##__VA_ARGS__)
#define pr_info(fmt, ...) printk(KERN_INFO pr_fmt(fmt), ##__VA_ARGS__)
#define pr_cont(fmt, ...) printk(KERN_CONT fmt, ##__VA_ARGS__)
#ifdef TARVO_HOSTED
/* Host tests see every debug message. */
#define pr_debug(fmt, ...) printk(KERN_DEBUG pr_fmt(fmt), ##__VA_ARGS__)
#define pr_debug_default_on(fmt, ...) printk(KERN_DEBUG pr_fmt(fmt), ##__VA_ARGS__)
#else
#include <tarvo/dynamic_debug.h>
/* Debug messages: off until their call site is switched on. */
#define pr_debug(fmt, ...) __dynamic_debug_site(_DPRINTK_FLAGS_NONE, pr_fmt(fmt), ##__VA_ARGS__)
/* The few sites that are on from the start. */
#define pr_debug_default_on(fmt, ...) __dynamic_debug_site(_DPRINTK_FLAGS_PRINT, pr_fmt(fmt), ##__VA_ARGS__)
#endif
#define pr_devel(fmt, ...) do { if (0) printk(KERN_DEBUG pr_fmt(fmt), ##__VA_ARGS__); } while (0)

#define printk_once(fmt, ...) ({ \
	static bool __print_once; \
	if (!__print_once) { __print_once = true; printk(fmt, ##__VA_ARGS__); } })
#define pr_warn_once(fmt, ...) printk_once(KERN_WARNING pr_fmt(fmt), ##__VA_ARGS__)
#define pr_info_once(fmt, ...) printk_once(KERN_INFO pr_fmt(fmt), ##__VA_ARGS__)
#define pr_err_once(fmt, ...) printk_once(KERN_ERR pr_fmt(fmt), ##__VA_ARGS__)
#define printk_deferred_once(fmt, ...) ({ \
	static bool __print_once; \
	if (!__print_once) { __print_once = true; printk_deferred(fmt, ##__VA_ARGS__); } })

static inline int printk_get_level(const char *buffer)
{
	if (buffer[0] == KERN_SOH_ASCII && buffer[1]) {
		switch (buffer[1]) {
		case '0' ... '7':
		case 'c':
			return buffer[1];
		}
	}
	return 0;
}
