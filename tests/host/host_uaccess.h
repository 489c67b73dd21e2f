/* SPDX-License-Identifier: GPL-2.0 */
/* Host user memory: user addresses are host pointers; a test may mark
 * ranges as unmapped (user copies stop short there) or poisoned (kernel
 * copies that tolerate machine checks stop short there). Include after
 * the standard headers. */
#pragma once
#include <stddef.h>

void host_unmap_user(const void *addr, size_t len);
void host_poison(const void *addr, size_t len);
/* Maps every range again and clears all poison. */
void host_clear_faults();
/* Whether every byte of the range is accessible. */
bool host_range_mapped(const void *addr, size_t len);
/* What in_compat_syscall() answers. */
void host_set_compat_syscall(bool compat);
