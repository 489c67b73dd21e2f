// SPDX-License-Identifier: GPL-2.0
/*
 * Test-only probes of the memory-protection reports, run when "mm_probe="
 * names one: each provokes the fault it is named after, so that a boot
 * test can read the report. Most run at the end of the initcalls; the
 * ones about the image's protection run once it is write-protected.
 *   null     - a kernel read of address 0
 *   rodata   - a kernel write to read-only data
 *   smap     - a kernel read of user memory outside a user-access window,
 *              by a routine that has fix-ups for its faults
 *   usercopy - copying 65 bytes of a 64-byte kmalloc object to user memory
 *   redzone  - a one-byte overrun of a kmalloc object (with slub_debug)
 *   poison   - a write to a freed object (with slub_debug)
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/string.h>
#include <tarvo/slab.h>
#include <tarvo/uaccess.h>
#include <asm/string.h>

static char *mm_probe;
extern "C" long copy_to_kernel_nofault(void *dst, const void *src, size_t size);
static const unsigned long probe_rodata = 1;

static int __init mm_probe_setup(char *str)
{
	mm_probe = str;
	return 1;
}
__setup("mm_probe=", mm_probe_setup);

static int __init run_mm_probe(void)
{
	if (!mm_probe)
		return 0;
	pr_info("mm_probe: %s\n", mm_probe);
	if (!strcmp(mm_probe, "null")) {
		volatile unsigned long *p = nullptr;
		pr_info("mm_probe: read %lu\n", *p);
	} else if (!strcmp(mm_probe, "smap")) {
		char buf[8];
		unsigned long left = copy_mc_fragile(buf, (const void *)0x10000, sizeof(buf));
		pr_info("mm_probe: fixed up, %lu left\n", left);
	} else if (!strcmp(mm_probe, "usercopy")) {
		void *obj = kmalloc(64, GFP_KERNEL);
		volatile unsigned long n = 65;
		unsigned long left = copy_to_user((void __user *)0x10000, obj, n);
		pr_info("mm_probe: copy went ahead, %lu left\n", left);
		kfree(obj);
	} else if (!strcmp(mm_probe, "redzone")) {
		u8 *p = (u8 *)kmalloc(64, GFP_KERNEL);
		volatile u8 *q = p;
		q[64] = 0x78;
		kfree(p);
		pr_info("mm_probe: done\n");
	} else if (!strcmp(mm_probe, "double_free")) {
		void *p = kmalloc(64, GFP_KERNEL);
		kfree(p);
		kfree(p);
		pr_info("mm_probe: freed twice\n");
	} else if (!strcmp(mm_probe, "poison")) {
		/* A cache of its own: the next allocation is the freed object. */
		struct kmem_cache *s = kmem_cache_create("mm_probe", 64, 0, 0, nullptr);
		u8 *p = (u8 *)kmem_cache_alloc(s, GFP_KERNEL);
		kmem_cache_free(s, p);
		volatile u8 *q = p;
		q[10] = 0x78;
		void *again = kmem_cache_alloc(s, GFP_KERNEL);
		pr_info("mm_probe: done, %s\n", again == p ? "same object" : "another object");
		kmem_cache_free(s, again);
	}
	return 0;
}
late_initcall(run_mm_probe);

void mm_probe_protected(void)
{
	if (!mm_probe || strcmp(mm_probe, "rodata"))
		return;
	unsigned long v = 3;
	pr_info("mm_probe: nofault write: %ld\n", copy_to_kernel_nofault((void *)&probe_rodata, &v, sizeof(v)));
	*(volatile unsigned long *)&probe_rodata = 2;
	pr_info("mm_probe: rodata now %lu\n", probe_rodata);
}
