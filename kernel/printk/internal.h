/* SPDX-License-Identifier: GPL-2.0 */
/* What the parts of the kernel log share among themselves. */
#pragma once
#include <tarvo/types.h>
#include <tarvo/atomic.h>
#include <tarvo/wait.h>
#include "printk_ringbuffer.h"

/* One record holds at most this much text. */
#define PRINTKRB_RECORD_MAX 992
/* Console text buffer; the extended buffer; a prefix. */
#define CONSOLE_LOG_MAX 1024
#define CONSOLE_EXT_LOG_MAX 8192
#define PRINTK_PREFIX_MAX 32
#define LOG_LINE_MAX (CONSOLE_LOG_MAX - PRINTK_PREFIX_MAX)

extern struct printk_ringbuffer *prb;
extern struct printk_ringbuffer printk_rb_static;
extern bool printk_time;
extern bool ignore_loglevel;
extern int console_msg_format;
extern int suppress_printk;
extern int suppress_panic_printk;
extern int oops_in_progress;
extern struct wait_queue_head log_wait;

void __printk_safe_enter(void);
void __printk_safe_exit(void);
u16 printk_parse_prefix(const char *text, int *level, enum printk_info_flags *flags);
int vprintk_store(int facility, int level, const struct dev_printk_info *dev_info, const char *fmt,
		  va_list args);
int console_trylock_spinning(void);
bool printk_percpu_data_ready(void);
u32 log_buf_len_get(void);
void printk_sysctl_init(void);
int printk_emit_text(int facility, int level, const char *text);

/* Text forms of a record. */
size_t record_print_text(struct printk_record *r, bool syslog, bool time);
size_t info_print_prefix(const struct printk_info *info, bool syslog, bool time, char *buf);
size_t get_record_print_text_size(struct printk_info *info, unsigned int line_count, bool syslog, bool time);
size_t info_print_ext_header(char *buf, size_t size, struct printk_info *info);
size_t msg_print_ext_body(char *buf, size_t size, char *text, size_t text_len, struct dev_printk_info *dev_info);

/* The position of the last clear, kept so it reads without a lock. */
struct latched_seq {
	unsigned int latch;
	u64 val[2];
};
u64 latched_seq_read_nolock(struct latched_seq *ls);
void latched_seq_write(struct latched_seq *ls, u64 val);
extern struct latched_seq clear_seq;
extern u64 syslog_seq;
void syslog_lock_take(void);
void syslog_lock_release(void);

/* Jiffies as the log sees them (the tick counter, 250 per second). */
unsigned long printk_jiffies(void);
