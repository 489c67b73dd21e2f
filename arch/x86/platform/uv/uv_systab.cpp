// SPDX-License-Identifier: GPL-2.0
/*
 * The UV firmware system table: the global address map (which socket,
 * node and physical node own which memory), its compact range table, the
 * hub's low-memory redirect and its MMIO redirect windows.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/errno.h>
#include <tarvo/printk.h>
#include <tarvo/slab.h>
#include <tarvo/bitops.h>
#include <tarvo/sprintf.h>
#include <asm/uv/uv.h>

struct uv_systab *uv_systab_ptr;
struct uv_gam_parameters *uv_gp_table;
struct uv_gam_range_entry *uv_gre_table;
struct uv_gam_range_s *_gr_table;
u16 _gr_table_len, _min_socket, _max_socket, _min_pnode, _max_pnode;

#define UV_SYSTAB_VERSION_1 1
#define UV_SYSTAB_VERSION_UV4_LATEST 0x403
#define MB_128 0x8000000UL

static bool hub_is(u32 type) { return uv_hub_info && (uv_hub_info->hub_type & type); }

static void decode_gam_rng_tbl(unsigned long ptr)
{
	struct uv_gam_range_entry *gre = (struct uv_gam_range_entry *)ptr;
	unsigned long lgre = 0, gend = 0;
	int index = 0, sock_min = 999999, pnode_min = 99999, sock_max = -1, pnode_max = -1;

	uv_gre_table = gre;
	for (; gre->type; gre++) {
		unsigned long size = ((unsigned long)(gre->limit - lgre)) << 26;
		int order = 0;
		char suffix[] = " KMGTPE";
		int flag = ' ';

		while (size > 9999 && order < 6) {
			size /= 1024;
			order++;
		}
		if (gre->type == 1 || gre->type == 2) {
			unsigned long bs = mem_block_size;
			while (bs > MB_128 && (lgre << 26) % bs)
				bs >>= 1;
			if (bs != mem_block_size) {
				mem_block_size = bs;
				flag = '*';
			}
		}
		if (!index) {
			pr_info("UV: GAM Range Table...\n");
			pr_info("UV:  # %20s %14s %6s %4s %5s %3s %2s\n", "Range", "", "Size", "Type", "NASID", "SID", "PN");
		}
		pr_info("UV: %2d: 0x%014lx-0x%014lx%c %5lu%c %3d   %04x  %02x %02x\n", index++, lgre << 26,
			(unsigned long)gre->limit << 26, flag, size, suffix[order], gre->type, gre->nasid, gre->sockid,
			gre->pnode);
		lgre = gre->limit;
		if (gre->type == UV_GAM_RANGE_TYPE_HOLE)
			gend = (unsigned long)gre->limit << 26;
		sock_min = min(sock_min, (int)gre->sockid);
		sock_max = max(sock_max, (int)gre->sockid);
		pnode_min = min(pnode_min, (int)gre->pnode);
		pnode_max = max(pnode_max, (int)gre->pnode);
	}
	_min_socket = sock_min;
	_max_socket = sock_max;
	_min_pnode = pnode_min;
	_max_pnode = pnode_max;
	_gr_table_len = index;
	pr_info("UV: GRT: %d entries, sockets(min:%x,max:%x), pnodes(min:%x,max:%x), gap_end(%d)\n", index,
		_min_socket, _max_socket, _min_pnode, _max_pnode, gend ? fls64(gend) : 0);
}

int decode_uv_systab(void)
{
	struct uv_systab *st = uv_systab_ptr;

	if (!st || (st->revision != UV_SYSTAB_VERSION_1 && st->revision < UV_SYSTAB_VERSION_UV4_LATEST)) {
		pr_err("UV: BIOS UVsystab mismatch, (%x < %x)\n", st ? st->revision : 0, UV_SYSTAB_VERSION_UV4_LATEST);
		pr_err("UV: Does not support UV, switch to non-UV x86_64\n");
		uv_system_type_val = UV_NONE;
		return -EINVAL;
	}
	if (st->revision == UV_SYSTAB_VERSION_1)
		return 0;

	for (int i = 0; st->entry[i]; i++) {
		unsigned int type = st->entry[i] & 0xff;
		unsigned long ptr = st->entry[i] >> 8;

		if (!ptr)
			continue;
		ptr += (unsigned long)st;
		switch (type) {
		case UV_SYSTAB_TYPE_GAM_PARAMS:
			uv_gp_table = (struct uv_gam_parameters *)ptr;
			pr_info("UV: GAM Params...\n");
			pr_info("UV: mmr_base/shift:0x%llx/%d gru_base/shift:0x%llx/%d gpa_shift:%d\n",
				(unsigned long long)uv_gp_table->mmr_base, uv_gp_table->mmr_shift,
				(unsigned long long)uv_gp_table->gru_base, uv_gp_table->gru_shift, uv_gp_table->gpa_shift);
			break;
		case UV_SYSTAB_TYPE_GAM_RNG_TBL:
			decode_gam_rng_tbl(ptr);
			break;
		case UV_SYSTAB_TYPE_ARCH_TYPE:
			break;
		default:
			pr_err("UV:%s:Unrecognized UV_SYSTAB_TYPE:%d, skipped\n", "decode_uv_systab", type);
			break;
		}
	}
	return 0;
}

void build_uv_gr_table(void)
{
	struct uv_gam_range_entry *gre = uv_gre_table;
	struct uv_gam_range_s *grt;
	unsigned long last_limit = 0, ram_limit = 0;
	int bytes, i, sid, lsid = -1, indx = 0, lindx = -1;

	if (!gre)
		return;
	bytes = _gr_table_len * sizeof(struct uv_gam_range_s);
	grt = (struct uv_gam_range_s *)kzalloc(bytes, GFP_KERNEL);
	BUG_ON(!grt);
	kfree(_gr_table);
	_gr_table = grt;

	for (; gre->type; gre++) {
		if (gre->type == UV_GAM_RANGE_TYPE_HOLE) {
			if (!ram_limit) {
				ram_limit = last_limit;
				last_limit = gre->limit;
				lsid++;
				continue;
			}
			last_limit = gre->limit;
			pr_info("UV: extra hole in GAM RE table @%d\n", (int)(gre - uv_gre_table));
			continue;
		}
		if (_max_socket < gre->sockid) {
			pr_err("UV: GAM table sockid(%d) too large(>%d) @%d\n", gre->sockid, _max_socket,
			       (int)(gre - uv_gre_table));
			continue;
		}
		sid = gre->sockid - _min_socket;
		if (lsid < sid) {
			/* A new range. */
			grt = &_gr_table[indx];
			grt->base = lindx;
			grt->nasid = gre->nasid;
			grt->limit = last_limit = gre->limit;
			lsid = sid;
			lindx = indx++;
			continue;
		}
		if (lsid == sid && !ram_limit) {
			/* Contiguous with the last one: extend it. */
			if (grt->limit == last_limit) {
				grt->limit = last_limit = gre->limit;
				continue;
			}
		}
		if (!ram_limit) {
			/* Non-contiguous memory before the hole. */
			grt++;
			grt->base = lindx;
			grt->nasid = gre->nasid;
			grt->limit = last_limit = gre->limit;
			continue;
		}
		/* After the hole: a range of its own. */
		grt++;
		grt->base = grt - _gr_table;
		grt->nasid = gre->nasid;
		grt->limit = last_limit = gre->limit;
		lsid++;
	}

	/* Shrink to what was used. */
	i = grt - _gr_table + 1;
	if (i < _gr_table_len) {
		void *ret;
		bytes = i * sizeof(struct uv_gam_range_s);
		ret = krealloc(_gr_table, bytes, GFP_KERNEL);
		if (ret) {
			_gr_table = (struct uv_gam_range_s *)ret;
			_gr_table_len = i;
		}
	}
	for (i = 0, grt = _gr_table; i < _gr_table_len; i++, grt++) {
		unsigned long start, end;
		int gb = grt->base;

		start = gb < 0 ? 0 : (unsigned long)_gr_table[gb].limit << 26;
		end = (unsigned long)grt->limit << 26;
		pr_info("UV: GAM Range %2d %04x 0x%013lx-0x%013lx (%d)\n", i, grt->nasid, start, end, gb);
	}
}

/* The first enabled alias of address 0 gives the redirect. */
void get_lowmem_redirect(unsigned long *base, unsigned long *size)
{
	static const unsigned long uv4_regs[3][2] = { { 0x4800c8, 0x4800d0 }, { 0x4800d8, 0x4800e0 },
						      { 0x4800e8, 0x4800f0 } };
	static const unsigned long uv3_regs[3][2] = { { 0x16000c8, 0x16000d0 }, { 0x16000d8, 0x16000e0 },
						      { 0x16000e8, 0x16000f0 } };
	const unsigned long(*regs)[2] = hub_is(UV4) ? uv4_regs : hub_is(UV3 | UV2) ? uv3_regs : nullptr;

	*base = *size = 0;
	if (!regs)
		return;
	for (int i = 0; i < 3; i++) {
		u64 cfg = uv_mmr->read_local(regs[i][0]);
		if ((cfg >> 63) && !((cfg >> 24) & 0xff)) {
			*size = 1UL << ((cfg >> 48) & 0x1f);
			*base = uv_mmr->read_local(regs[i][1]) & 0x3FFFFF000000UL;
			return;
		}
	}
}

/* Walks one window's redirect registers and prints each run of registers
 * that go to the same NASID; returns the last register index printed, -1
 * for none, -2 when this hub has no such window. */
static int mmioh_redirects(const char *id, int index, int min_pnode, int max_pnode, unsigned long m_overlay,
			   int m_io)
{
	unsigned long mmr, nasid_mask;
	int i, n, fi, li, lnasid, min_nasid, max_nasid, max_io;

	if (hub_is(UV5) && index < 2) {
		mmr = index ? 0x474800 : 0x473800;
		n = 128;
		min_nasid = min_pnode;
		max_nasid = max_pnode;
	} else if (hub_is(UV4) && index >= 2) {
		mmr = index == 3 ? 0x484800 : 0x483800;
		n = 128;
		min_nasid = min_pnode * 2;
		max_nasid = max_pnode * 2;
	} else if (hub_is(UV3) && index >= 2) {
		mmr = index == 3 ? 0x1604800 : 0x1603800;
		n = 128;
		min_nasid = min_pnode * 2;
		max_nasid = max_pnode * 2;
	} else {
		return -2;
	}
	nasid_mask = hub_is(UV5 | UV4A) ? 0xFFFFFFC000000UL : 0x3FFFFC000000UL;

	max_io = lnasid = fi = li = -1;
	auto print_run = [&](int f, int l, int nasid) {
		unsigned long addr1 = m_overlay + ((unsigned long)f << m_io);
		unsigned long addr2 = m_overlay + ((unsigned long)(l + 1) << m_io);

		pr_info("UV: %s[%03d..%03d] NASID 0x%04x ADDR 0x%016lx - 0x%016lx\n", id, f, l, nasid, addr1, addr2);
		if (max_io < l)
			max_io = l;
	};
	for (i = 0; i < n; i++) {
		unsigned long redirect = uv_mmr->read_local(mmr + i * 8);
		int nasid = (int)(u32)((redirect & nasid_mask) >> 26);

		if (!i)
			pr_info("UV: %s redirect base 0x%lx(@0x%lx) 0x%04x\n", id, redirect, mmr, nasid);
		if (nasid < min_nasid || max_nasid < nasid) {
			pr_err("UV:%s:Invalid NASID:%x (range:%x..%x)\n", "calc_mmioh_map", nasid, min_nasid,
			       max_nasid);
			nasid = -1;
		}
		if (i && nasid == lnasid) {
			li = i;
			continue;
		}
		if (lnasid != -1)
			print_run(fi, li, lnasid);
		fi = li = i;
		lnasid = nasid;
	}
	if (lnasid != -1)
		print_run(fi, li, lnasid);

	return max_io;
}

int calc_mmioh_map(int index, int min_pnode, int max_pnode, int shift, unsigned long base, int m_io)
{
	unsigned long m_overlay = base << shift;
	int max_io;
	char id[8];

	if (index < 0) {
		snprintf(id, sizeof(id), "MMIOH");
		max_io = max_pnode;
	} else {
		snprintf(id, sizeof(id), "MMIOH%d", index & 1);
		max_io = mmioh_redirects(id, index, min_pnode, max_pnode, m_overlay, m_io);
		if (max_io == -2)
			return 0;
	}
	pr_info("UV: %s base:0x%lx shift:%d m_io:%d max_io:%d max_pnode:0x%x\n", id, base, shift, m_io, max_io,
		max_pnode);
	if (index < 0 && max_io >= 0 && uv_mmr->map)
		uv_mmr->map(m_overlay, (unsigned long)(max_io + 1) << m_io, false);
	return max_io;
}
