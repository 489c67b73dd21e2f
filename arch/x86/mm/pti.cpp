// SPDX-License-Identifier: GPL-2.0
/*
 * Kernel/user page-table isolation. This processor is not affected by the
 * leak isolation guards against, so it runs only when "pti=on" forces it;
 * the kernel image then loses its global translations so that a switch of
 * page tables drops them.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/string.h>
#include <tarvo/cmdline.h>
#include <asm/pgtable.h>
#include <asm/set_memory.h>
#include <asm/page.h>

#undef pr_fmt
#define pr_fmt(fmt) "Kernel/User page tables isolation: " fmt

enum pti_mode { PTI_AUTO = 0, PTI_FORCE_OFF, PTI_FORCE_ON };
static enum pti_mode pti_mode;
bool pti_enabled;
extern pteval_t __default_kernel_pte_mask;
extern "C" char _text[], _end[];

/* The processors this kernel knows of that leak kernel memory to user
 * mode: none of the ones it runs on report themselves so. */
static bool cpu_has_meltdown(void)
{
	return false;
}

static void pti_print_if_insecure(const char *reason)
{
	if (cpu_has_meltdown())
		pr_info("%s\n", reason);
}

extern "C" void __init pti_check_boottime_disable(void)
{
	char arg[5];
	pti_mode = PTI_AUTO;
	int ret = cmdline_find_option(boot_command_line, "pti", arg, sizeof(arg));
	if (ret > 0) {
		if (ret == 3 && !strncmp(arg, "off", 3)) {
			pti_mode = PTI_FORCE_OFF;
			pti_print_if_insecure("disabled on command line.");
			return;
		}
		if (ret == 2 && !strncmp(arg, "on", 2)) {
			pti_mode = PTI_FORCE_ON;
			if (!cpu_has_meltdown())
				pr_info("%s\n", "force enabled on command line.");
			pti_enabled = true;
			return;
		}
	}
	if (!(ret == 4 && !strncmp(arg, "auto", 4)) && cmdline_find_option_bool(boot_command_line, "nopti")) {
		pti_mode = PTI_FORCE_OFF;
		pti_print_if_insecure("disabled on command line.");
		return;
	}
	pti_enabled = cpu_has_meltdown();
}

extern "C" void __init pti_init(void)
{
	if (!pti_enabled)
		return;
	pr_info("enabled\n");
	__default_kernel_pte_mask &= ~_PAGE_GLOBAL;
	unsigned long start = PAGE_ALIGN((unsigned long)_text);
	unsigned long end = round_up((unsigned long)_end, PMD_SIZE);
	set_memory_nonglobal(start, (int)((end - start) >> PAGE_SHIFT));
}
