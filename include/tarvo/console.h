/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>

struct tty_driver;

/* Console flags. */
#define CON_REPLAY (1)		/* print the whole log when registered */
#define CON_PRIMARY (2)		/* its terminal is /dev/console; only the list head */
#define CON_ACTIVE (4)		/* records are printed on it */
#define CON_EARLYBOOT (8)	/* boot console, replaced by a real one */
#define CON_ANY_CPU (16)	/* may be called on a CPU not yet online */
#define CON_BRAILLE (32)	/* braille console: never receives records */
#define CON_EXTFMT (64)		/* receives records in the extended format */

struct console {
	char name[16];
	void (*write)(struct console *co, const char *s, unsigned int count);
	int (*read)(struct console *co, char *s, unsigned int count);
	struct tty_driver *(*device)(struct console *co, int *index);
	void (*unblank)(void);
	int (*setup)(struct console *co, char *options);
	int (*exit)(struct console *co);
	int (*match)(struct console *co, char *name, int idx, char *options);
	short flags;
	short index;
	u32 cflag, ispeed, ospeed;
	u64 seq;		/* next record to print */
	unsigned long dropped;	/* records lost since the last print */
	void *data;
	struct console *next;
};

extern "C" void register_console(struct console *newcon);
extern "C" int unregister_console(struct console *con);
extern "C" void console_init(void);
extern struct console *early_console;
extern struct console *console_drivers;
extern int console_set_on_cmdline;
extern int preferred_console;

/* A platform default console by name and index. */
int add_preferred_console(const char *name, int idx, char *options);
struct tty_driver *console_device(int *index);
void console_stop(struct console *con);
void console_start(struct console *con);
void suspend_console(void);
void resume_console(void);

void console_lock(void);
int console_trylock(void);
void console_unlock(void);
int is_console_locked(void);
void console_conditional_schedule(void);
void console_unblank(void);
void console_verbose(void);

enum con_flush_mode {
	CONSOLE_FLUSH_PENDING,
	CONSOLE_REPLAY_ALL,
};
void console_flush_on_panic(enum con_flush_mode mode);
bool pr_flush(int timeout_ms, bool reset_on_progress);

#define MSG_FORMAT_DEFAULT 0
#define MSG_FORMAT_SYSLOG 1
