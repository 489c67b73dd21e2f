// SPDX-License-Identifier: GPL-2.0
/* Host builds run work items the way the image's stand-in does: at once. */
#include "kernel/workqueue.cpp"
