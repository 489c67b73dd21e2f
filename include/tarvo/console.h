/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>

#define CON_PRINTBUFFER (1)
#define CON_CONSDEV (2)
#define CON_ENABLED (4)
#define CON_BOOT (8)
#define CON_ANYTIME (16)

struct console {
	char name[16];
	void (*write)(struct console *co, const char *s, unsigned int count);
	int (*setup)(struct console *co, char *options);
	short flags;
	short index;
	void *data;
	struct console *next;
};

extern "C" void register_console(struct console *newcon);
extern "C" int unregister_console(struct console *con);
extern "C" void console_init(void);
extern struct console *early_console;
extern struct console *console_drivers;
/* Called from the "console=" option: a preferred console by name and index. */
int add_preferred_console(const char *name, short idx, char *options);
