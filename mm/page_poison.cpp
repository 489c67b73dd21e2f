// SPDX-License-Identifier: GPL-2.0
/*
 * Page poisoning: free frames are filled with a pattern, checked when they
 * are handed out again; a changed byte means something wrote to freed memory.
 */
#include <tarvo/kernel.h>
#include <tarvo/mm.h>
#include <tarvo/string.h>
#include <tarvo/init.h>
#include <tarvo/kstrtox.h>
#include <tarvo/ratelimit.h>
#include <tarvo/hex.h>

#define PAGE_POISON 0xaa
bool want_page_poisoning;

static int __init early_page_poison_param(char *buf)
{
	return kstrtobool(buf, &want_page_poisoning);
}
early_param("page_poison", early_page_poison_param);

extern "C" void kernel_poison_pages(struct page *page, int n)
{
	for (int i = 0; i < n; i++)
		memset(page_address(page + i), PAGE_POISON, PAGE_SIZE);
}

static bool single_bit_flip(unsigned char a, unsigned char b)
{
	unsigned char error = a ^ b;
	return error && !(error & (error - 1));
}

static void check_poison_mem(struct page *page, unsigned char *mem, size_t bytes)
{
	static DEFINE_RATELIMIT_STATE(ratelimit, 5 * 250, 10);
	unsigned char *start = nullptr, *end = nullptr;
	for (size_t i = 0; i < bytes; i++) {
		if (mem[i] != PAGE_POISON) {
			if (!start)
				start = mem + i;
			end = mem + i;
		}
	}
	if (!start)
		return;
	if (!__ratelimit(&ratelimit))
		return;
	if (start == end && single_bit_flip(*start, PAGE_POISON))
		pr_err("pagealloc: single bit error\n");
	else
		pr_err("pagealloc: memory corruption\n");
	print_hex_dump(KERN_ERR, "", DUMP_PREFIX_ADDRESS, 16, 1, start, (size_t)(end - start + 1), true);
	dump_stack();
	dump_page(page, "pagealloc: corrupted page details");
}

extern "C" void kernel_unpoison_pages(struct page *page, int n)
{
	for (int i = 0; i < n; i++)
		check_poison_mem(page + i, (unsigned char *)page_address(page + i), PAGE_SIZE);
}
