/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Error sequence counters: every opener of a file sees each write-back
 * error once. Bits 0-11 hold the last error (a positive errno), bit 12
 * says someone has sampled it, bits 13-31 count errors recorded after the
 * previous one was seen. 0 means no error was ever recorded.
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>

typedef u32 errseq_t;

extern "C" {
errseq_t errseq_set(errseq_t *eseq, int err);
errseq_t errseq_sample(errseq_t *eseq);
int errseq_check(errseq_t *eseq, errseq_t since);
int errseq_check_and_advance(errseq_t *eseq, errseq_t *since);
}
