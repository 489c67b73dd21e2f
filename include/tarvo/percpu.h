/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Per-CPU data. Static per-CPU variables live in the image's per-CPU
 * section, which is the template every processor's unit is copied from;
 * dynamic ones come from the per-CPU allocator (mm/percpu.cpp). A per-CPU
 * pointer names the template copy: the copy of CPU c lies at the pointer
 * plus __per_cpu_offset[c], and the running processor's GS base holds its
 * own offset, so this_cpu_*() compile to one %gs-relative instruction.
 * Until the areas are set up the boot processor's offset is 0 and its
 * accesses reach the template itself.
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/gfp.h>

#define NR_CPUS 64
#define PERCPU_MODULE_RESERVE 0
#define PERCPU_DYNAMIC_RESERVE (28 << 10)
#define PCPU_MIN_ALLOC_SIZE 4
#define PCPU_MIN_UNIT_SIZE (32 << 10)
#define PERCPU_DYNAMIC_EARLY_SIZE (12 << 10)

extern unsigned int nr_cpu_ids;

#ifdef TARVO_HOSTED
/* Host builds: one thread of tests, one copy. */
#define DEFINE_PER_CPU(type, name) __typeof__(type) name
#define DECLARE_PER_CPU(type, name) extern __typeof__(type) name
#define DEFINE_PER_CPU_ALIGNED(type, name) DEFINE_PER_CPU(type, name)
#define DEFINE_PER_CPU_READ_MOSTLY(type, name) DEFINE_PER_CPU(type, name)
#define per_cpu(var, cpu) (*((void)(cpu), &(var)))
#define per_cpu_ptr(ptr, cpu) ((void)(cpu), (ptr))
#define this_cpu_ptr(ptr) (ptr)
#define raw_cpu_ptr(ptr) (ptr)
#define this_cpu_read(var) (var)
#define this_cpu_write(var, val) ((var) = (val))
#define this_cpu_add(var, val) ((var) += (val))
#define this_cpu_inc(var) ((var)++)
#define this_cpu_dec(var) ((var)--)
static inline int smp_processor_id(void) { return 0; }
#else
#define PER_CPU_SECTION ".data..percpu"
#define DEFINE_PER_CPU_SECTION(type, name, sec) __section(PER_CPU_SECTION sec) __typeof__(type) name
#define DEFINE_PER_CPU(type, name) DEFINE_PER_CPU_SECTION(type, name, "")
#define DECLARE_PER_CPU(type, name) extern __typeof__(type) name
#define DEFINE_PER_CPU_ALIGNED(type, name) DEFINE_PER_CPU_SECTION(type, name, "..shared_aligned") __aligned(64)
#define DEFINE_PER_CPU_READ_MOSTLY(type, name) DEFINE_PER_CPU_SECTION(type, name, "..read_mostly")
#define DEFINE_PER_CPU_PAGE_ALIGNED(type, name) DEFINE_PER_CPU_SECTION(type, name, "..page_aligned") __aligned(4096)

extern "C" unsigned long __per_cpu_offset[NR_CPUS];
extern "C" char __per_cpu_start[], __per_cpu_end[], __per_cpu_load[];
#define per_cpu_offset(x) (__per_cpu_offset[x])
#define per_cpu_ptr(ptr, cpu) ((__typeof__(ptr))((unsigned long)(ptr) + per_cpu_offset(cpu)))
#define per_cpu(var, cpu) (*per_cpu_ptr(&(var), cpu))

namespace percpu_ops {
/* One %gs-relative instruction per access: an interrupt or a migration
 * can fall before or after it, never inside. */
template <typename T> static __always_inline T read(const T &var)
{
	static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
	T ret;
	if constexpr (sizeof(T) == 1)
		asm volatile("movb %%gs:%1, %0" : "=q"(ret) : "m"(var));
	else if constexpr (sizeof(T) == 2)
		asm volatile("movw %%gs:%1, %0" : "=r"(ret) : "m"(var));
	else if constexpr (sizeof(T) == 4)
		asm volatile("movl %%gs:%1, %0" : "=r"(ret) : "m"(var));
	else
		asm volatile("movq %%gs:%1, %0" : "=r"(ret) : "m"(var));
	return ret;
}
template <typename T, typename V> static __always_inline void write(T &var, V v)
{
	T val = (T)v;
	if constexpr (sizeof(T) == 1)
		asm volatile("movb %1, %%gs:%0" : "+m"(var) : "qi"(val));
	else if constexpr (sizeof(T) == 2)
		asm volatile("movw %1, %%gs:%0" : "+m"(var) : "ri"(val));
	else if constexpr (sizeof(T) == 4)
		asm volatile("movl %1, %%gs:%0" : "+m"(var) : "ri"(val));
	else
		asm volatile("movq %1, %%gs:%0" : "+m"(var) : "re"(val));
}
template <typename T, typename V> static __always_inline void add(T &var, V v)
{
	T val = (T)v;
	if constexpr (sizeof(T) == 1)
		asm volatile("addb %1, %%gs:%0" : "+m"(var) : "qi"(val) : "cc");
	else if constexpr (sizeof(T) == 2)
		asm volatile("addw %1, %%gs:%0" : "+m"(var) : "ri"(val) : "cc");
	else if constexpr (sizeof(T) == 4)
		asm volatile("addl %1, %%gs:%0" : "+m"(var) : "ri"(val) : "cc");
	else
		asm volatile("addq %1, %%gs:%0" : "+m"(var) : "re"(val) : "cc");
}
template <typename T, typename V> static __always_inline T do_xchg(T &var, V v)
{
	T val = (T)v;
	static_assert(sizeof(T) == 4 || sizeof(T) == 8);
	asm volatile("xchg %0, %%gs:%1" : "+r"(val), "+m"(var));
	return val;
}
template <typename T, typename V, typename W> static __always_inline T do_cmpxchg(T &var, V o, W n)
{
	T old = (T)o, nv = (T)n;
	static_assert(sizeof(T) == 4 || sizeof(T) == 8);
	asm volatile("cmpxchg %2, %%gs:%1" : "+a"(old), "+m"(var) : "r"(nv) : "cc");
	return old;
}
} // namespace percpu_ops

DECLARE_PER_CPU(unsigned long, this_cpu_off);
DECLARE_PER_CPU(int, cpu_number);

#define this_cpu_read(var) percpu_ops::read(var)
#define this_cpu_write(var, val) percpu_ops::write(var, val)
#define this_cpu_add(var, val) percpu_ops::add(var, val)
#define this_cpu_sub(var, val) percpu_ops::add(var, -(val))
#define this_cpu_inc(var) this_cpu_add(var, 1)
#define this_cpu_dec(var) this_cpu_add(var, -1)
#define this_cpu_xchg(var, val) percpu_ops::do_xchg(var, val)
#define this_cpu_cmpxchg(var, o, n) percpu_ops::do_cmpxchg(var, o, n)
#define this_cpu_ptr(ptr) ((__typeof__(ptr))((unsigned long)(ptr) + this_cpu_read(this_cpu_off)))
#define raw_cpu_ptr(ptr) this_cpu_ptr(ptr)
#define raw_cpu_read this_cpu_read
#define raw_cpu_write this_cpu_write

static inline int smp_processor_id(void) { return this_cpu_read(cpu_number); }
#endif

#define __this_cpu_read this_cpu_read
#define __this_cpu_write this_cpu_write
#define __this_cpu_add this_cpu_add
#define __this_cpu_inc this_cpu_inc
#define __this_cpu_dec this_cpu_dec
#define get_cpu_var(var) (*this_cpu_ptr(&(var)))
#define put_cpu_var(var) do { } while (0)
static inline int raw_smp_processor_id(void) { return smp_processor_id(); }
static inline int get_cpu(void) { return smp_processor_id(); }
static inline void put_cpu(void) { }
/* The preemption count lives in <tarvo/preempt.h>. */
#include <tarvo/preempt.h>

/* Dynamically allocated per-CPU memory (mm/percpu.cpp). */
extern "C" {
void *__alloc_percpu(size_t size, size_t align);
void *__alloc_percpu_gfp(size_t size, size_t align, gfp_t gfp);
void *__alloc_reserved_percpu(size_t size, size_t align);
void free_percpu(void *ptr);
bool is_kernel_percpu_address(unsigned long addr);
unsigned long per_cpu_ptr_to_phys(void *addr);
/* Pages the per-CPU allocator holds, over all units. */
unsigned long pcpu_nr_pages(void);
void setup_per_cpu_areas(void);
void percpu_init_late(void);
}
#define alloc_percpu(type) ((type *)__alloc_percpu(sizeof(type), __alignof__(type)))
#define alloc_percpu_gfp(type, gfp) ((type *)__alloc_percpu_gfp(sizeof(type), __alignof__(type), gfp))
