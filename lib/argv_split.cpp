// SPDX-License-Identifier: GPL-2.0
/*
 * Splitting a command string into an argument vector, for starting user
 * programs. Words are runs of non-blank characters; there is no quoting.
 *
 * One copy of the string holds all words; the slot before the returned
 * vector keeps it so that argv_free can release both.
 */
#include <tarvo/kernel.h>
#include <tarvo/ctype.h>
#include <tarvo/parser.h>
#include <tarvo/slab.h>
#include <tarvo/string.h>

/* The largest block the allocator hands out, less the terminator. */
#define ARGV_STR_MAX ((4UL << 20) - 1)

static int count_argc(const char *str)
{
	int count = 0;
	bool was_space = true;

	for (; *str; str++) {
		if (isspace(*str)) {
			was_space = true;
		} else if (was_space) {
			was_space = false;
			count++;
		}
	}
	return count;
}

void argv_free(char **argv)
{
	argv--;
	kfree(argv[0]);
	kfree(argv);
}

char **argv_split(gfp_t gfp, const char *str, int *argcp)
{
	size_t len = strnlen(str, ARGV_STR_MAX);
	char *argv_str = (char *)kmalloc(len + 1, gfp);

	if (!argv_str)
		return nullptr;
	memcpy(argv_str, str, len);
	argv_str[len] = '\0';

	int argc = count_argc(argv_str);
	char **argv = (char **)kmalloc_array(argc + 2, sizeof(*argv), gfp);
	if (!argv) {
		kfree(argv_str);
		return nullptr;
	}

	*argv = argv_str;
	char **argv_ret = ++argv;
	bool was_space = true;
	for (; *argv_str; argv_str++) {
		if (isspace(*argv_str)) {
			was_space = true;
			*argv_str = '\0';
		} else if (was_space) {
			was_space = false;
			*argv++ = argv_str;
		}
	}
	*argv = nullptr;

	if (argcp)
		*argcp = argc;
	return argv_ret;
}
