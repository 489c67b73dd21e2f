// SPDX-License-Identifier: GPL-2.0
/* Shared by the fuzz targets: the input as text, and a cursor that takes
 * small choices off its front. */
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include "tests/host/host_layer.h"

struct fuzz_input {
	const uint8_t *data;
	size_t size;

	/* One byte of choice, 0 once the input runs out. */
	uint8_t take()
	{
		if (!size)
			return 0;
		size--;
		return *data++;
	}
	/* The rest as a NUL-terminated string (embedded NULs end it early,
	 * as they would for any C caller). */
	std::string text() const { return std::string((const char *)data, size); }
};
