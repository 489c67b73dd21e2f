// SPDX-License-Identifier: GPL-2.0
/*
 * The host side of the portable code: allocation from malloc, printing into
 * a buffer the tests can read, and warnings and panics that the tests see.
 */
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <sched.h>
#include <string>
#include "tests/host/host_layer.h"

#include <tarvo/kernel.h>
#include <tarvo/slab.h>
#include <tarvo/sprintf.h>
#include <tarvo/string.h>

static std::string log_text;
static unsigned long taint_mask;
static int warn_count;
/* Allocation failure on demand: skip fail_after calls, then fail fail_count. */
static long fail_after = -1;
static long fail_count;

std::string host_take_log()
{
	std::string s;
	s = std::move(log_text);
	log_text.clear();
	return s;
}

unsigned long host_taint_mask() { return taint_mask; }
int host_warn_count() { return warn_count; }
void host_reset_state()
{
	log_text.clear();
	taint_mask = 0;
	warn_count = 0;
	fail_after = -1;
	fail_count = 0;
}

int console_printk[4] = { 7, 4, 1, 7 };

extern "C" int vprintk(const char *fmt, va_list args)
{
	char buf[1024];
	int n = vscnprintf(buf, sizeof(buf), fmt, args);
	const char *p = buf;
	/* Drop the level marker; the text is what tests compare. */
	while (p[0] == KERN_SOH_ASCII && p[1])
		p += 2;
	log_text += p;
	return n;
}

extern "C" void panic(const char *fmt, ...)
{
	va_list args;
	char buf[1024];
	va_start(args, fmt);
	vsnprintf(buf, sizeof(buf), fmt, args);
	va_end(args);
	fprintf(stderr, "Kernel panic - not syncing: %s\n", buf);
	abort();
}

extern "C" void __warn_printk(const char *fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	log_text += "------------[ cut here ]------------\n";
	vprintk(fmt, args);
	va_end(args);
}

extern "C" void __warn(const char *file, int line, void *caller, unsigned taint, struct pt_regs *regs,
		       struct warn_args *args)
{
	warn_count++;
	taint_mask |= 1UL << taint;
}

extern "C" void add_taint(unsigned flag, int lockdep_ok)
{
	taint_mask |= 1UL << flag;
}

extern "C" int test_taint(unsigned flag)
{
	return !!(taint_mask & (1UL << flag));
}

extern "C" void dump_stack(void) {}

extern "C" void __bug_fail(const char *file, int line, const char *cond)
{
	fprintf(stderr, "kernel BUG at %s:%d! (%s)\n", file, line, cond ? cond : "");
	abort();
}

void host_fail_kmalloc(long after, long count)
{
	fail_after = after;
	fail_count = count;
}

static bool host_kmalloc_should_fail()
{
	if (fail_after < 0 || fail_count == 0)
		return false;
	if (fail_after > 0) {
		fail_after--;
		return false;
	}
	if (fail_count > 0)
		fail_count--;
	return true;
}

void *kmalloc(size_t size, gfp_t flags)
{
	if (host_kmalloc_should_fail())
		return nullptr;
	void *p = malloc(size ? size : 1);
	if (p && (flags & __GFP_ZERO))
		memset(p, 0, size);
	return p;
}

void *kzalloc(size_t size, gfp_t flags)
{
	return kmalloc(size, flags | __GFP_ZERO);
}

void *kcalloc(size_t n, size_t size, gfp_t flags)
{
	size_t bytes;
	if (__builtin_mul_overflow(n, size, &bytes))
		return nullptr;
	return kzalloc(bytes, flags);
}

void kfree(const void *p)
{
	free(const_cast<void *>(p));
}

/* One node, and no vmalloc area: the node and fallback variants are kmalloc. */
void *kmalloc_node(size_t size, gfp_t flags, int)
{
	return kmalloc(size, flags);
}

void *kvmalloc_node(size_t size, gfp_t flags, int)
{
	return kmalloc(size, flags);
}

void kvfree(const void *p)
{
	kfree(p);
}

/* No symbol table on the host: addresses print as numbers. */
int sprint_symbol(char *buffer, unsigned long address)
{
	return sprintf(buffer, "0x%lx", address);
}

int sprint_symbol_no_offset(char *buffer, unsigned long address)
{
	return sprintf(buffer, "0x%lx", address);
}

int sprint_backtrace(char *buffer, unsigned long address)
{
	return sprintf(buffer, "0x%lx", address);
}

/* One processor, no concurrent readers: grace periods are immediate. */
#include <tarvo/rcupdate.h>
#include <tarvo/percpu.h>

unsigned int nr_cpu_ids = 1;
unsigned int __preempt_count;

extern "C" void call_rcu(struct rcu_head *head, rcu_callback_t func)
{
	func(head);
}

extern "C" void synchronize_rcu(void) {}
extern "C" void rcu_barrier(void) {}

extern "C" void *__alloc_percpu(size_t size, size_t align)
{
	return calloc(1, size ? size : 1);
}

extern "C" void *__alloc_percpu_gfp(size_t size, size_t align, gfp_t gfp)
{
	return calloc(1, size ? size : 1);
}

extern "C" void free_percpu(void *ptr)
{
	free(ptr);
}

/* A pool waiter on the host only gives the other threads a turn. */
extern "C" long io_schedule_timeout(long timeout)
{
	sched_yield();
	return 0;
}

/* No vector moves are ever in flight on the host. */
struct irq_desc;
void irq_force_complete_move(struct irq_desc *desc) { }
