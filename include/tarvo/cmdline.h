/* SPDX-License-Identifier: GPL-2.0 */
#pragma once

/* The longest kernel command line the boot protocol hands over. */
#ifndef COMMAND_LINE_SIZE
#define COMMAND_LINE_SIZE 2048
#endif

extern "C" {
/* 1-based position of the word option in cmdline, 0 if absent, -1 without
 * a command line. */
int cmdline_find_option_bool(const char *cmdline, const char *option);
/* Copy the value of the last option=value into buffer; its full length,
 * or -1 when absent. */
int cmdline_find_option(const char *cmdline, const char *option, char *buffer, int bufsize);
}
