/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
extern "C" {
int kernel_execve(const char *filename, const char *const *argv, const char *const *envp);
int init_eaccess(const char *filename);
}
