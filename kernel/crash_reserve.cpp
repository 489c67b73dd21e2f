// SPDX-License-Identifier: GPL-2.0
/*
 * The "crashkernel=" boot option: how much memory to set aside for a crash
 * kernel, and optionally where. Start-up calls these with the boot command
 * line and the amount of RAM, before the page allocator exists.
 *
 * Forms: SIZE[@BASE]; START-[END]:SIZE[,START-[END]:SIZE...][@BASE];
 * SIZE,high; SIZE,low. The last applicable occurrence on the line wins.
 */
#include <tarvo/kernel.h>
#include <tarvo/errno.h>
#include <tarvo/init.h>
#include <tarvo/printk.h>
#include <tarvo/string.h>
#include <tarvo/moduleparam.h>
#include <tarvo/ioport.h>
#include <tarvo/crash_reserve.h>

/* Filled by start-up when it sets an area aside. */
struct resource crashk_res = {
	.name = "Crash kernel",
	.flags = IORESOURCE_BUSY | IORESOURCE_SYSRAM | IORESOURCE_MEM,
	.desc = IORES_DESC_CRASH_KERNEL,
};
struct resource crashk_low_res = {
	.name = "Crash kernel",
	.flags = IORESOURCE_BUSY | IORESOURCE_SYSRAM | IORESOURCE_MEM,
	.desc = IORES_DESC_CRASH_KERNEL,
};

unsigned long long crash_get_memory_size(void)
{
	return crashk_res.end > crashk_res.start ? crashk_res.end - crashk_res.start + 1 : 0;
}

namespace {

const char *const suffix_tbl[] = { ",high", ",low" };
enum { SUFFIX_HIGH, SUFFIX_LOW, SUFFIX_NONE };

bool is_blank(char c)
{
	return c == ' ';
}

bool at_word_end(char c)
{
	return !c || is_blank(c);
}

/* SIZE[@BASE]. */
int parse_crashkernel_simple(char *cmdline, unsigned long long *crash_size,
			     unsigned long long *crash_base)
{
	char *cur = cmdline;

	*crash_size = memparse(cmdline, &cur);
	if (cmdline == cur) {
		pr_warn("crashkernel: memory value expected\n");
		return -EINVAL;
	}
	if (*cur == '@') {
		*crash_base = memparse(cur + 1, &cur);
	} else if (!at_word_end(*cur)) {
		pr_warn("crashkernel: unrecognized char: %c\n", *cur);
		return -EINVAL;
	}
	return 0;
}

/* START-[END]:SIZE,...[@BASE], chosen by the amount of RAM. */
int parse_crashkernel_mem(char *cmdline, unsigned long long system_ram,
			  unsigned long long *crash_size, unsigned long long *crash_base)
{
	char *cur = cmdline, *tmp;
	unsigned long long total_mem = system_ram;

	/* Firmware takes some RAM for itself: count in 128 MiB steps. */
	total_mem = (total_mem + (128ULL << 20) - 1) & ~((128ULL << 20) - 1);

	do {
		unsigned long long start, end = ~0ULL, size;

		start = memparse(cur, &tmp);
		if (cur == tmp) {
			pr_warn("crashkernel: Memory value expected\n");
			return -EINVAL;
		}
		cur = tmp;
		if (*cur != '-') {
			pr_warn("crashkernel: '-' expected\n");
			return -EINVAL;
		}
		cur++;

		if (*cur != ':') {
			end = memparse(cur, &tmp);
			if (cur == tmp) {
				pr_warn("crashkernel: Memory value expected\n");
				return -EINVAL;
			}
			cur = tmp;
			if (end <= start) {
				pr_warn("crashkernel: end <= start\n");
				return -EINVAL;
			}
		}
		if (*cur != ':') {
			pr_warn("crashkernel: ':' expected\n");
			return -EINVAL;
		}
		cur++;

		size = memparse(cur, &tmp);
		if (cur == tmp) {
			pr_warn("Memory value expected\n");
			return -EINVAL;
		}
		cur = tmp;
		if (size >= total_mem) {
			pr_warn("crashkernel: invalid size\n");
			return -EINVAL;
		}

		if (total_mem >= start && total_mem < end) {
			*crash_size = size;
			break;
		}
	} while (*cur++ == ',');

	if (*crash_size > 0) {
		while (*cur && !is_blank(*cur) && *cur != '@')
			cur++;
		if (*cur == '@') {
			cur++;
			*crash_base = memparse(cur, &tmp);
			if (cur == tmp) {
				pr_warn("Memory value expected after '@'\n");
				return -EINVAL;
			}
		}
	} else {
		pr_info("crashkernel size resulted in zero bytes\n");
	}
	return 0;
}

/* SIZE followed by exactly the asked suffix and the end of the word. */
int parse_crashkernel_suffix(char *cmdline, unsigned long long *crash_size, const char *suffix)
{
	char *cur = cmdline;

	*crash_size = memparse(cmdline, &cur);
	if (cmdline == cur) {
		pr_warn("crashkernel: memory value expected\n");
		return -EINVAL;
	}
	size_t len = strlen(suffix);
	if (strncmp(cur, suffix, len)) {
		pr_warn("crashkernel: unrecognized char: %c\n", *cur);
		return -EINVAL;
	}
	cur += len;
	if (!at_word_end(*cur)) {
		pr_warn("crashkernel: unrecognized char: %c\n", *cur);
		return -EINVAL;
	}
	return 0;
}

/* Whether the word at @p (up to a blank or the end) ends with @suffix. */
bool word_ends_with(const char *p, const char *suffix)
{
	const char *end = p;
	while (!at_word_end(*end))
		end++;
	size_t wlen = end - p, slen = strlen(suffix);
	return wlen >= slen && !strncmp(end - slen, suffix, slen);
}

/* The text after the last applicable "name=" occurrence, or NULL. */
char *get_last_crashkernel(char *cmdline, const char *name, int suffix)
{
	size_t name_len = strlen(name);
	char *ck_cmdline = NULL;

	for (char *p = strstr(cmdline, name); p; p = strstr(p + 1, name)) {
		char *val = p + name_len;

		if (suffix == SUFFIX_NONE) {
			bool known = false;
			for (const char *s : suffix_tbl)
				known |= word_ends_with(val, s);
			if (known)
				continue;
		} else if (!word_ends_with(val, suffix_tbl[suffix])) {
			continue;
		}
		ck_cmdline = val;
	}
	return ck_cmdline;
}

int __parse_crashkernel(char *cmdline, unsigned long long system_ram,
			unsigned long long *crash_size, unsigned long long *crash_base, int suffix)
{
	*crash_size = 0;
	*crash_base = 0;

	char *ck_cmdline = get_last_crashkernel(cmdline, "crashkernel=", suffix);
	if (!ck_cmdline)
		return -ENOENT;

	if (suffix != SUFFIX_NONE)
		return parse_crashkernel_suffix(ck_cmdline, crash_size, suffix_tbl[suffix]);

	/* A ':' in the word (before the first blank) makes it the ranged form. */
	for (char *c = ck_cmdline; !at_word_end(*c); c++)
		if (*c == ':')
			return parse_crashkernel_mem(ck_cmdline, system_ram, crash_size, crash_base);
	return parse_crashkernel_simple(ck_cmdline, crash_size, crash_base);
}

} // namespace

int __init parse_crashkernel(char *cmdline, unsigned long long system_ram,
			     unsigned long long *crash_size, unsigned long long *crash_base)
{
	return __parse_crashkernel(cmdline, system_ram, crash_size, crash_base, SUFFIX_NONE);
}

int __init parse_crashkernel_high(char *cmdline, unsigned long long system_ram,
				  unsigned long long *crash_size, unsigned long long *crash_base)
{
	return __parse_crashkernel(cmdline, system_ram, crash_size, crash_base, SUFFIX_HIGH);
}

int __init parse_crashkernel_low(char *cmdline, unsigned long long system_ram,
				 unsigned long long *crash_size, unsigned long long *crash_base)
{
	return __parse_crashkernel(cmdline, system_ram, crash_size, crash_base, SUFFIX_LOW);
}

#ifndef TARVO_HOSTED
/* Known to the option parser; start-up reads the option itself. */
static int __init parse_crashkernel_dummy(char *arg)
{
	return 0;
}
early_param("crashkernel", parse_crashkernel_dummy);
#endif
