// SPDX-License-Identifier: GPL-2.0
#include <tarvo/memcat_p.h>
#include <tarvo/compiler.h>
#include <tarvo/slab.h>

extern "C" void **__memcat_p(void **a, void **b)
{
	size_t na = 0, nb = 0, nr;
	void **n;

	while (a[na])
		na++;
	while (b[nb])
		nb++;
	nr = na + nb + 1; /* one more for the terminator */

	n = (void **)kmalloc_array(nr, sizeof(void *), GFP_KERNEL);
	if (unlikely(!n))
		return nullptr;

	/* Fill from the end: b's terminator, b backwards, then a backwards. */
	for (size_t i = nb + 1; i-- > 0;)
		n[na + i] = b[i];
	for (size_t i = na; i-- > 0;)
		n[i] = a[i];

	return n;
}
