/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#define POISON_POINTER_DELTA 0
#define LIST_POISON1 ((void *)0xdead000000000100UL)
#define LIST_POISON2 ((void *)0xdead000000000122UL)
