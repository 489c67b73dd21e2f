// SPDX-License-Identifier: GPL-2.0
/*
 * Memory types: the page-attribute table is programmed once per processor,
 * the cache-mode tables translate abstract modes to entry bits and back,
 * and every mapping of device memory with a non-default mode reserves that
 * mode for its physical range first, so that no two mappings of one range
 * disagree.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/list.h>
#include <tarvo/string.h>
#include <tarvo/slab.h>
#include <tarvo/spinlock.h>
#include <tarvo/seq_buf.h>
#include <tarvo/sched.h>
#include <tarvo/bug.h>
#include <asm/memtype.h>
#include <asm/processor.h>
#include <asm/pgtable.h>

#undef pr_fmt
#define pr_fmt(fmt) "x86/PAT: " fmt

#define MSR_IA32_CR_PAT 0x277
enum { PAT_UC = 0, PAT_WC = 1, PAT_WT = 4, PAT_WP = 5, PAT_WB = 6, PAT_UC_MINUS = 7 };
#define PAT(x, y) ((u64)PAT_##y << ((x) * 8))

static bool pat_disabled __ro_after_init;
static bool pat_bp_initialized, pat_bp_enabled, pat_cm_initialized;
static int pat_debug_enable;

/* ---- cache-mode tables ---- */

static u16 __cachemode2pte_tbl[_PAGE_CACHE_MODE_NUM] = { 0, 0x10, 0x10, 0x18, 0x10, 0x10, 0, 0 };
static u8 __pte2cachemode_tbl[8] = { 0, 2, 2, 3, 0, 2, 2, 3 };

static inline unsigned int __pte2cm_idx(u64 cb) { return ((cb >> 3) & 1) | (((cb >> 4) & 1) << 1) | (((cb >> 7) & 1) << 2); }
static inline u64 __cm_idx2pte(unsigned int i) { return ((i & 1) << 3) | ((i & 2) << 3) | ((i & 4) << 5); }

extern "C" unsigned long cachemode2protval(enum page_cache_mode pcm)
{
	if (pcm == _PAGE_CACHE_MODE_WB)
		return 0;
	return __cachemode2pte_tbl[pcm];
}

extern "C" enum page_cache_mode pgprot2cachemode(u64 prot)
{
	u64 masked = prot & _PAGE_CACHE_MASK;
	if (!masked)
		return _PAGE_CACHE_MODE_WB;
	return (enum page_cache_mode)__pte2cachemode_tbl[__pte2cm_idx(masked)];
}

extern "C" bool x86_has_pat_wp(void)
{
	u16 prot = __cachemode2pte_tbl[_PAGE_CACHE_MODE_WP];
	return __pte2cachemode_tbl[__pte2cm_idx(prot)] == _PAGE_CACHE_MODE_WP;
}

extern "C" void update_cache_mode_entry(unsigned int entry, enum page_cache_mode cache)
{
	BUG_ON(!entry && cache != _PAGE_CACHE_MODE_WB);
	__cachemode2pte_tbl[cache] = (u16)__cm_idx2pte(entry);
	__pte2cachemode_tbl[entry] = (u8)cache;
}

extern "C" const char *cattr_name(enum page_cache_mode pcm)
{
	switch (pcm) {
	case _PAGE_CACHE_MODE_UC: return "uncached";
	case _PAGE_CACHE_MODE_UC_MINUS: return "uncached-minus";
	case _PAGE_CACHE_MODE_WB: return "write-back";
	case _PAGE_CACHE_MODE_WC: return "write-combining";
	case _PAGE_CACHE_MODE_WT: return "write-through";
	case _PAGE_CACHE_MODE_WP: return "write-protected";
	default: return "broken";
	}
}

/* ---- the attribute table ---- */

static enum page_cache_mode pat_get_cache_mode(unsigned int pat_val, const char **name)
{
	switch (pat_val) {
	case PAT_UC: *name = "UC  "; return _PAGE_CACHE_MODE_UC;
	case PAT_WC: *name = "WC  "; return _PAGE_CACHE_MODE_WC;
	case PAT_WT: *name = "WT  "; return _PAGE_CACHE_MODE_WT;
	case PAT_WP: *name = "WP  "; return _PAGE_CACHE_MODE_WP;
	case PAT_UC_MINUS: *name = "UC- "; return _PAGE_CACHE_MODE_UC_MINUS;
	default: *name = "WB  "; return _PAGE_CACHE_MODE_WB;
	}
}

static void __init_cache_modes(u64 pat)
{
	char pat_msg[33];
	WARN_ON_ONCE(pat_cm_initialized);
	pat_msg[32] = 0;
	for (int i = 7; i >= 0; i--) {
		const char *name;
		enum page_cache_mode cache = pat_get_cache_mode((pat >> (i * 8)) & 7, &name);
		memcpy(pat_msg + 4 * i, name, 4);
		update_cache_mode_entry(i, cache);
	}
	pr_info("Configuration [0-7]: %s\n", pat_msg);
	pat_cm_initialized = true;
}

static void pat_disable(const char *msg_reason)
{
	if (pat_disabled)
		return;
	if (pat_bp_initialized) {
		WARN_ONCE(1, "x86/PAT: PAT cannot be disabled after initialization\n");
		return;
	}
	pat_disabled = true;
	pr_info("%s\n", msg_reason);
}

static int __init nopat(char *str)
{
	pat_disable("PAT support disabled via boot option.");
	return 0;
}
early_param("nopat", nopat);

static int __init pat_debug_setup(char *str)
{
	pat_debug_enable = 1;
	return 1;
}
__setup("debugpat", pat_debug_setup);

extern "C" bool pat_enabled(void)
{
	return pat_bp_enabled;
}

extern "C" void pat_init(void)
{
	if (pat_disabled)
		return;
	u64 pat = PAT(0, WB) | PAT(1, WC) | PAT(2, UC_MINUS) | PAT(3, UC) | PAT(4, WB) | PAT(5, WP) | PAT(6, UC_MINUS) |
		  PAT(7, WT);
	u32 a, b, c, d;
	cpuid(0, &a, &b, &c, &d);
	bool intel = b == 0x756e6547 && d == 0x49656e69 && c == 0x6c65746e;
	cpuid(1, &a, &b, &c, &d);
	unsigned int family = (a >> 8) & 0xf, model = (a >> 4) & 0xf;
	if (family == 0xf)
		family += (a >> 20) & 0xff;
	if (family == 6 || family == 0xf)
		model |= ((a >> 16) & 0xf) << 4;
	if (intel && ((family == 6 && model <= 0x0d) || (family == 15 && model <= 6)))
		pat = PAT(0, WB) | PAT(1, WC) | PAT(2, UC_MINUS) | PAT(3, UC) | PAT(4, WB) | PAT(5, WC) |
		      PAT(6, UC_MINUS) | PAT(7, UC);
	if (!pat_bp_initialized) {
		if (!(d & (1U << 16))) {
			pat_disable("PAT not supported by the CPU.");
		} else if (!native_read_msr(MSR_IA32_CR_PAT)) {
			pat_disable("PAT support disabled by the firmware.");
		} else {
			wrmsrl(MSR_IA32_CR_PAT, pat);
			pat_bp_enabled = true;
			__init_cache_modes(pat);
		}
		pat_bp_initialized = true;
		return;
	}
	if (!pat_bp_enabled)
		return;
	wrmsrl(MSR_IA32_CR_PAT, pat);
}

extern "C" void init_cache_modes(void)
{
	if (pat_cm_initialized)
		return;
	u32 a, b, c, d;
	cpuid(1, &a, &b, &c, &d);
	u64 pat = 0;
	if (d & (1U << 16))
		pat = native_read_msr(MSR_IA32_CR_PAT);
	if (!pat)
		pat = PAT(0, WB) | PAT(1, WT) | PAT(2, UC_MINUS) | PAT(3, UC) | PAT(4, WB) | PAT(5, WT) |
		      PAT(6, UC_MINUS) | PAT(7, UC);
	__init_cache_modes(pat);
}

/* ---- reservations ---- */

struct memtype {
	u64 start;
	u64 end;
	enum page_cache_mode type;
	struct list_head list;
};

static LIST_HEAD(memtype_list);
static DEFINE_SPINLOCK(memtype_lock);

extern "C" int memtype_reserve(u64 start, u64 end, enum page_cache_mode req_type, enum page_cache_mode *new_type)
{
	if (start >= end) {
		WARN(1, "%s failed: [mem %#010llx-%#010llx], req %s\n", "memtype_reserve", start, end - 1,
		     cattr_name(req_type));
		return -EINVAL;
	}
	if (!pat_enabled()) {
		if (new_type)
			*new_type = req_type == _PAGE_CACHE_MODE_WB ? _PAGE_CACHE_MODE_WB : _PAGE_CACHE_MODE_UC_MINUS;
		return 0;
	}
	if (req_type == _PAGE_CACHE_MODE_WP && !x86_has_pat_wp())
		req_type = _PAGE_CACHE_MODE_UC_MINUS;
	auto *entry_new = (struct memtype *)kzalloc(sizeof(struct memtype), GFP_KERNEL);
	if (!entry_new)
		return -ENOMEM;
	entry_new->start = start;
	entry_new->end = end;
	entry_new->type = req_type;
	enum page_cache_mode actual = req_type;
	unsigned long flags;
	spin_lock_irqsave(&memtype_lock, flags);
	struct memtype *m;
	bool first = true;
	list_for_each_entry(m, &memtype_list, list) {
		if (m->end <= start || m->start >= end)
			continue;
		if (first) {
			first = false;
			if (m->type != req_type && !new_type)
				goto conflict;
			actual = m->type;
		} else if (m->type != actual) {
			goto conflict;
		}
	}
	entry_new->type = actual;
	list_add_tail(&entry_new->list, &memtype_list);
	spin_unlock_irqrestore(&memtype_lock, flags);
	if (new_type)
		*new_type = actual;
	if (pat_debug_enable)
		pr_info("memtype_reserve added [mem %#010llx-%#010llx], track %s, req %s, ret %s\n", start, end - 1,
			cattr_name(actual), cattr_name(req_type), new_type ? cattr_name(*new_type) : "-");
	return 0;
conflict:
	spin_unlock_irqrestore(&memtype_lock, flags);
	pr_info("%s:%d conflicting memory types %llx-%llx %s<->%s\n", current ? current->comm : "", current_pid(),
		start, end, cattr_name(req_type), cattr_name(m->type));
	kfree(entry_new);
	return -EBUSY;
}

extern "C" int memtype_free(u64 start, u64 end)
{
	if (!pat_enabled())
		return 0;
	unsigned long flags;
	spin_lock_irqsave(&memtype_lock, flags);
	struct memtype *m;
	list_for_each_entry(m, &memtype_list, list) {
		if (m->start == start && m->end == end) {
			list_del(&m->list);
			spin_unlock_irqrestore(&memtype_lock, flags);
			kfree(m);
			return 0;
		}
	}
	spin_unlock_irqrestore(&memtype_lock, flags);
	pr_info("%s:%d freeing invalid memtype [mem %#010llx-%#010llx]\n", current ? current->comm : "",
		current_pid(), start, end - 1);
	return -EINVAL;
}

extern "C" void memtype_list_show(struct seq_buf *m)
{
	seq_buf_printf(m, "PAT memtype list:\n");
	unsigned long flags;
	spin_lock_irqsave(&memtype_lock, flags);
	struct memtype *e;
	list_for_each_entry(e, &memtype_list, list)
		seq_buf_printf(m, "PAT: [mem 0x%016llx-0x%016llx] %s\n", e->start, e->end, cattr_name(e->type));
	spin_unlock_irqrestore(&memtype_lock, flags);
}
