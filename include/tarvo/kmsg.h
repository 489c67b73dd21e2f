/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The log's user-space side: the syslog actions and /dev/kmsg, as entry
 * points for the system call and the character device.
 */
#pragma once
#include <tarvo/types.h>
#include <tarvo/compiler.h>

/* syslog actions */
#define SYSLOG_ACTION_CLOSE 0
#define SYSLOG_ACTION_OPEN 1
#define SYSLOG_ACTION_READ 2
#define SYSLOG_ACTION_READ_ALL 3
#define SYSLOG_ACTION_READ_CLEAR 4
#define SYSLOG_ACTION_CLEAR 5
#define SYSLOG_ACTION_CONSOLE_OFF 6
#define SYSLOG_ACTION_CONSOLE_ON 7
#define SYSLOG_ACTION_CONSOLE_LEVEL 8
#define SYSLOG_ACTION_SIZE_UNREAD 9
#define SYSLOG_ACTION_SIZE_BUFFER 10

#define SYSLOG_FROM_READER 0
#define SYSLOG_FROM_PROC 1

#define CAP_SYS_ADMIN 21
#define CAP_SYSLOG 34

int do_syslog(int type, char __user *buf, int len, int source);
int check_syslog_permissions(int type, int source);

/* /dev/kmsg write policy */
#define DEVKMSG_LOG_MASK_ON (1 << 0)
#define DEVKMSG_LOG_MASK_OFF (1 << 1)
#define DEVKMSG_LOG_MASK_LOCK (1 << 2)
#define DEVKMSG_STR_MAX_SIZE 10
extern int devkmsg_log;
extern char devkmsg_log_str[DEVKMSG_STR_MAX_SIZE];
struct ctl_table;
int devkmsg_sysctl_set_loglvl(const struct ctl_table *table, int write, void *buffer, size_t *lenp, loff_t *ppos);

#ifndef O_ACCMODE
#define O_ACCMODE 00000003
#define O_WRONLY 00000001
#define O_NONBLOCK 00004000
#endif
#ifndef SEEK_SET
#define SEEK_SET 0
#define SEEK_END 2
#define SEEK_DATA 3
#endif
#ifndef EPOLLIN
#define EPOLLIN 0x00000001
#define EPOLLPRI 0x00000002
#define EPOLLERR 0x00000008
#define EPOLLNVAL 0x00000020
#define EPOLLRDNORM 0x00000040
#endif

/* One open /dev/kmsg file. The character device connects these. */
struct devkmsg_user;
struct devkmsg_user *devkmsg_open(unsigned int f_flags, int *err);
ssize_t devkmsg_read(struct devkmsg_user *user, char __user *buf, size_t count, bool nonblock);
ssize_t devkmsg_write(struct devkmsg_user *user, const char __user *buf, size_t len);
ssize_t devkmsg_write_text(struct devkmsg_user *user, const char *text, size_t len);
int devkmsg_llseek(struct devkmsg_user *user, loff_t offset, int whence);
unsigned int devkmsg_poll(struct devkmsg_user *user);
int devkmsg_release(struct devkmsg_user *user);
