/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* Free page reporting: telling one device which large free blocks the allocator holds. */
#include <tarvo/types.h>
#include <tarvo/atomic.h>

struct scatterlist;

#define PAGE_REPORTING_CAPACITY 32
#define PAGE_REPORTING_DELAY 500	/* jiffies between a request and its pass */

enum { PAGE_REPORTING_IDLE, PAGE_REPORTING_REQUESTED, PAGE_REPORTING_ACTIVE };

struct page_reporting_dev_info {
	int (*report)(struct page_reporting_dev_info *prdev, struct scatterlist *sg, unsigned int nents);
	atomic_t state;
	unsigned int order;
};

extern "C" {
int page_reporting_register(struct page_reporting_dev_info *prdev);
void page_reporting_unregister(struct page_reporting_dev_info *prdev);
}
