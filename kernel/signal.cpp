// SPDX-License-Identifier: GPL-2.0
/*
 * Signals, as far as sleeping waits need them today: nothing can send a
 * signal yet, so no sleep is ever cut short by one.
 */
#include <tarvo/sched.h>

extern "C" int signal_pending_state(unsigned int state, struct task_struct *p)
{
	return 0;
}
