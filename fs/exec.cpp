// SPDX-License-Identifier: GPL-2.0
/*
 * Executing programs. There is no file system yet, so no path can be
 * looked up and every program is missing; the loaders arrive with the
 * process and file-system work.
 */
#include <tarvo/kernel.h>
#include <tarvo/binfmts.h>

extern "C" int kernel_execve(const char *filename, const char *const *argv, const char *const *envp)
{
	(void)argv;
	(void)envp;
	if (!filename || !*filename)
		return -ENOENT;
	return -ENOENT;
}

extern "C" int init_eaccess(const char *filename)
{
	return -ENOENT;
}
