/* SPDX-License-Identifier: GPL-2.0 */
#pragma once

extern "C" {
/* "-ENOENT" for -2, "ENOENT" for 2, NULL where no name exists. */
const char *errname(int err);
}
