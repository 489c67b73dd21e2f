// SPDX-License-Identifier: GPL-2.0
/*
 * System calls turned into SIGSYS, configured and driven from ring 3.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/signal.h>
#include <tarvo/entry-common.h>
#include <tests/ring3/ring3.h>
#include <tests/ring3/ring3_user.h>

#define SELECTOR (RING3_DATA_BASE + 0x800)

/* prctl(PR_SET_SYSCALL_USER_DISPATCH, d[0..3]) with the selector byte at
 * "allow"; report its result; getpid with the byte at d[4]; report that. */
RING3_FN static void r3_dispatch(unsigned long arg)
{
	volatile long *d = r3_data();
	volatile char *sel = (volatile char *)SELECTOR;
	*sel = 0;
	long ret = r3_syscall6(157, 59, d[0], d[1], d[2], d[3], 0);
	r3_report(ret);
	*sel = (char)d[4];
	ret = r3_syscall0(39);
	*sel = 0;
	r3_report(ret);
	r3_exit(0);
}

static void calls_outside_the_range_become_sigsys(struct ktest *t)
{
	static const struct {
		const char *what;
		long mode, offset, len, selector, byte;
		long prctl;	/* LONG_MIN: the prctl call itself is not seen */
		int signo, code;
		long syscall;	/* of the SIGSYS */
	} cases[] = {
		{ "selector allows", 1, 0, 0, SELECTOR, 0, 0, 0, 0, 0 },
		{ "selector blocks", 1, 0, 0, SELECTOR, 1, 0, SIGSYS, SYS_USER_DISPATCH, 39 },
		{ "selector invalid", 1, 0, 0, SELECTOR, 2, 0, SIGSYS, SI_KERNEL, 0 },
		{ "no selector", 1, 0, 0, 0, 0, LONG_MIN, SIGSYS, SYS_USER_DISPATCH, RING3_SYS_BASE + RING3_SYS_REPORT },
		{ "code inside the range", 1, (long)RING3_CODE_BASE, 0x100000, 0, 0, 0, 0, 0, 0 },
		{ "selector unreadable", 1, 0, 0, 0x1000, 0, LONG_MIN, SIGSEGV, SI_KERNEL, 0 },
		{ "empty range", 1, 0x1000, 0, SELECTOR, 1, -EINVAL, 0, 0, 0 },
		{ "off with a length", 0, 0, 5, 0, 1, -EINVAL, 0, 0, 0 },
		{ "no such mode", 2, 0, 0, 0, 1, -EINVAL, 0, 0, 0 },
		{ "selector in the kernel", 1, 0, 0, 0x7ffffffff000L, 1, -EFAULT, 0, 0, 0 },
		{ "off", 0, 0, 0, 0, 1, 0, 0, 0, 0 },
	};
	for (auto &c : cases) {
		struct ring3_space *s = ring3_space_create();
		KTEST_EXPECT(t, s);
		if (!s)
			return;
		long *d = (long *)ring3_data(s);
		d[0] = c.mode;
		d[1] = c.offset;
		d[2] = c.len;
		d[3] = c.selector;
		d[4] = c.byte;
		struct ring3_result r;
		KTEST_EXPECT_EQ(t, ring3_run(s, (const void *)r3_dispatch, 0, &r), 0);
		ring3_space_destroy(s);

		bool ok = r.signo == c.signo;
		if (c.signo) {
			ok = ok && r.code == c.code && r.nr_reports == (c.prctl == LONG_MIN ? 0 : 1);
			if (c.code == SYS_USER_DISPATCH)
				ok = ok && r.syscall == c.syscall && r.arch == 0xc000003eU &&
				     r.addr >= RING3_CODE_BASE && r.addr < RING3_DATA_BASE;
		} else {
			/* Not dispatched: getpid ran. */
			ok = ok && r.exited && r.nr_reports == 2 && r.reports[1] > 0;
		}
		if (c.prctl != LONG_MIN && r.nr_reports)
			ok = ok && r.reports[0] == c.prctl;
		if (!ok)
			ktest_fail(t, __FILE__, __LINE__, "%s: signal %d code %d call %d reports %d (%ld)", c.what,
				   r.signo, r.code, r.syscall, r.nr_reports, r.nr_reports ? r.reports[0] : 0L);
	}
}

KTEST_SUITE(syscall_user_dispatch,
	KTEST_CASE(calls_outside_the_range_become_sigsys));
