// SPDX-License-Identifier: GPL-2.0
/*
 * Message dumpers: drivers that save the tail of the log at an oops, a panic
 * or a shutdown pull it out here, line by line or in blocks of the newest
 * records that fit their buffer.
 */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/spinlock.h>
#include <tarvo/kmsg_dump.h>
#include <tarvo/rcupdate.h>
#include <tarvo/moduleparam.h>
#include "printk_ringbuffer.h"
#include "internal.h"

static LIST_HEAD(dump_list);
static DEFINE_RAW_SPINLOCK(dump_list_lock);
static bool always_kmsg_dump;

#undef MODULE_PARAM_PREFIX
#define MODULE_PARAM_PREFIX "printk."
module_param_named(always_kmsg_dump, always_kmsg_dump, bool, 0644);

int kmsg_dump_register(struct kmsg_dumper *dumper)
{
	unsigned long flags;
	int err = -EBUSY;

	if (!dumper->dump)
		return -EINVAL;
	raw_spin_lock_irqsave(&dump_list_lock, flags);
	if (!dumper->registered) {
		dumper->registered = true;
		list_add_tail(&dumper->list, &dump_list);
		err = 0;
	}
	raw_spin_unlock_irqrestore(&dump_list_lock, flags);
	return err;
}

int kmsg_dump_unregister(struct kmsg_dumper *dumper)
{
	unsigned long flags;
	int err = -EINVAL;

	raw_spin_lock_irqsave(&dump_list_lock, flags);
	if (dumper->registered) {
		dumper->registered = false;
		list_del(&dumper->list);
		err = 0;
	}
	raw_spin_unlock_irqrestore(&dump_list_lock, flags);
	synchronize_rcu();
	return err;
}

const char *kmsg_dump_reason_str(enum kmsg_dump_reason reason)
{
	switch (reason) {
	case KMSG_DUMP_PANIC:
		return "Panic";
	case KMSG_DUMP_OOPS:
		return "Oops";
	case KMSG_DUMP_EMERG:
		return "Emergency";
	case KMSG_DUMP_SHUTDOWN:
		return "Shutdown";
	default:
		return "Unknown";
	}
}

void kmsg_dump(enum kmsg_dump_reason reason)
{
	struct kmsg_dumper *dumper;

	rcu_read_lock();
	list_for_each_entry(dumper, &dump_list, list) {
		enum kmsg_dump_reason max_reason = dumper->max_reason;

		if (max_reason == KMSG_DUMP_UNDEF)
			max_reason = always_kmsg_dump ? KMSG_DUMP_MAX : KMSG_DUMP_OOPS;
		if (reason > max_reason)
			continue;
		dumper->dump(dumper, reason);
	}
	rcu_read_unlock();
}

bool kmsg_dump_get_line(struct kmsg_dump_iter *iter, bool syslog, char *line, size_t size, size_t *len)
{
	u64 min_seq = latched_seq_read_nolock(&clear_seq);
	struct printk_info info;
	unsigned int line_count;
	struct printk_record r;
	size_t l = 0;
	bool ret = false;

	if (iter->cur_seq < min_seq)
		iter->cur_seq = min_seq;

	prb_rec_init_rd(&r, &info, line, (unsigned int)size);
	if (line) {
		if (!prb_read_valid(prb, iter->cur_seq, &r))
			goto out;
		l = record_print_text(&r, syslog, printk_time);
	} else {
		if (!prb_read_valid_info(prb, iter->cur_seq, &info, &line_count))
			goto out;
		l = get_record_print_text_size(&info, line_count, syslog, printk_time);
	}
	iter->cur_seq = r.info->seq + 1;
	ret = true;
out:
	if (len)
		*len = l;
	return ret;
}

bool kmsg_dump_get_buffer(struct kmsg_dump_iter *iter, bool syslog, char *buf, size_t size, size_t *len_out)
{
	u64 min_seq = latched_seq_read_nolock(&clear_seq);
	struct printk_info info;
	struct printk_record r;
	u64 seq, next_seq;
	size_t len = 0;
	bool ret = false;
	bool time = printk_time;

	if (!buf || !size)
		goto out;
	if (iter->cur_seq < min_seq)
		iter->cur_seq = min_seq;

	if (prb_read_valid_info(prb, iter->cur_seq, &info, nullptr)) {
		if (info.seq != iter->cur_seq)
			iter->cur_seq = info.seq;
	}
	if (iter->cur_seq >= iter->next_seq)
		goto out;

	/* The newest records that fit, keeping room for a terminator. */
	{
		unsigned int line_count;
		size_t total = 0;
		for (seq = iter->cur_seq; prb_read_valid_info(prb, seq, &info, &line_count) &&
					  info.seq < iter->next_seq;
		     seq = info.seq + 1)
			total += get_record_print_text_size(&info, line_count, syslog, time);
		for (seq = iter->cur_seq; total > size - 1 && prb_read_valid_info(prb, seq, &info, &line_count) &&
					  info.seq < iter->next_seq;
		     seq = info.seq + 1)
			total -= get_record_print_text_size(&info, line_count, syslog, time);
	}
	next_seq = seq;

	prb_rec_init_rd(&r, &info, buf + len, (unsigned int)(size - len));
	prb_for_each_record(seq, prb, seq, &r) {
		if (r.info->seq >= iter->next_seq)
			break;
		len += record_print_text(&r, syslog, time);
		prb_rec_init_rd(&r, &info, buf + len, (unsigned int)(size - len));
	}
	iter->next_seq = next_seq;
	ret = true;
out:
	if (len_out)
		*len_out = len;
	return ret;
}

void kmsg_dump_rewind(struct kmsg_dump_iter *iter)
{
	iter->cur_seq = latched_seq_read_nolock(&clear_seq);
	iter->next_seq = prb_next_seq(prb);
}
