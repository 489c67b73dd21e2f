/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/compiler.h>
#include <tarvo/errno.h>

#define MAX_ERRNO 4095
#define IS_ERR_VALUE(x) unlikely((unsigned long)(void *)(x) >= (unsigned long)-MAX_ERRNO)

/* A negative errno carried in a pointer. Converts to any object pointer so
 * that "return ERR_PTR(-ENOMEM);" works whatever the function returns. */
struct err_ptr_proxy {
	long err;
	template <class T> constexpr operator T *() const { return reinterpret_cast<T *>(err); }
};

static inline constexpr err_ptr_proxy ERR_PTR(long error) { return err_ptr_proxy{error}; }
static inline long PTR_ERR(const void *ptr) { return (long)ptr; }
static inline bool IS_ERR(const void *ptr) { return IS_ERR_VALUE((unsigned long)ptr); }
static inline bool IS_ERR_OR_NULL(const void *ptr) { return !ptr || IS_ERR_VALUE((unsigned long)ptr); }
static inline err_ptr_proxy ERR_CAST(const void *ptr) { return err_ptr_proxy{(long)ptr}; }
static inline int PTR_ERR_OR_ZERO(const void *ptr) { return IS_ERR(ptr) ? (int)PTR_ERR(ptr) : 0; }
