/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/preempt.h>
