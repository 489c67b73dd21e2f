// SPDX-License-Identifier: GPL-2.0
/*
 * Error sequence counters. Recording the same error again while nobody has
 * looked leaves the counter alone, so a flood of identical failures costs
 * nothing; once someone has seen an error, recording any error (even the
 * same one) bumps the counter so every sampler sees it anew.
 */
#include <tarvo/errseq.h>
#include <tarvo/errno.h>
#include <tarvo/bug.h>

/* The error lives in the low bits, up to MAX_ERRNO. */
#define ERRSEQ_SHIFT 12
#define ERRSEQ_MAXERR 4095
/* Someone has sampled the current error. */
#define ERRSEQ_SEEN (1u << ERRSEQ_SHIFT)
/* One step of the change counter. */
#define ERRSEQ_CTR_INC (1u << (ERRSEQ_SHIFT + 1))

extern "C" {

errseq_t errseq_set(errseq_t *eseq, int err)
{
	errseq_t cur, old;

	old = READ_ONCE(*eseq);

	if (WARN(unlikely(err == 0 || err < -ERRSEQ_MAXERR || err > 0), "err = %d\n", err))
		return old;

	for (;;) {
		errseq_t n;

		/* Clear out the error bits and the seen flag, set the new error. */
		n = (old & ~(ERRSEQ_MAXERR | ERRSEQ_SEEN)) | (errseq_t)-err;

		/* Only advance the counter if the previous error was seen. */
		if (old & ERRSEQ_SEEN)
			n += ERRSEQ_CTR_INC;

		/* Nothing to change: don't dirty the cache line. */
		if (n == old) {
			cur = n;
			break;
		}

		cur = old;
		if (__atomic_compare_exchange_n(eseq, &cur, n, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
			cur = old;
			break;
		}

		/* Another writer recorded exactly this: done. */
		if (cur == n)
			break;

		/* Raced with an update; try again with what we found. */
		old = cur;
	}
	return cur;
}

errseq_t errseq_sample(errseq_t *eseq)
{
	errseq_t old = READ_ONCE(*eseq);

	/* An error nobody has seen is reported to the first sampler, so
	 * start from 0 for it. */
	if (!(old & ERRSEQ_SEEN))
		old = 0;
	return old;
}

int errseq_check(errseq_t *eseq, errseq_t since)
{
	errseq_t cur = READ_ONCE(*eseq);

	if (likely(cur == since))
		return 0;
	return -(int)(cur & ERRSEQ_MAXERR);
}

int errseq_check_and_advance(errseq_t *eseq, errseq_t *since)
{
	int err = 0;
	errseq_t old, n;

	old = READ_ONCE(*eseq);
	if (old != *since) {
		/*
		 * Mark it seen. Whether the exchange wins doesn't matter: a
		 * racing errseq_set will have bumped the counter anyway, and
		 * this caller reports what it saw.
		 */
		n = old | ERRSEQ_SEEN;
		if (n != old) {
			errseq_t expected = old;
			__atomic_compare_exchange_n(eseq, &expected, n, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
		}
		*since = n;
		err = -(int)(n & ERRSEQ_MAXERR);
	}
	return err;
}

} // extern "C"
