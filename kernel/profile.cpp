// SPDX-License-Identifier: GPL-2.0
/*
 * A statistical profiler of kernel text. The text is cut into buckets of
 * 2^prof_shift bytes, and every sample adds to the counter of the bucket
 * holding the sampled address. Samples land first in a small per-CPU hash
 * page (two per CPU, flipped by readers) and spill into the shared
 * counters when a page fills.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/profile.h>
#include <tarvo/proc_fs.h>
#include <tarvo/cpumask.h>
#include <tarvo/cpuhotplug.h>
#include <tarvo/smp.h>
#include <tarvo/smp_call.h>
#include <tarvo/slab.h>
#include <tarvo/gfp.h>
#include <tarvo/mm.h>
#include <tarvo/vmalloc.h>
#include <tarvo/mutex.h>
#include <tarvo/percpu.h>
#include <tarvo/atomic.h>
#include <tarvo/uaccess.h>
#include <tarvo/string.h>
#include <tarvo/kstrtox.h>
#include <tarvo/moduleparam.h>
#include <asm/irq_regs.h>
#include <asm/ptrace.h>

extern "C" char _stext[], _etext[];

struct profile_hit {
	u32 pc, hits;
};
#define PROFILE_GRPSHIFT	3
#define PROFILE_GRPSZ		(1 << PROFILE_GRPSHIFT)
#define NR_PROFILE_HIT		(PAGE_SIZE / sizeof(struct profile_hit))
#define NR_PROFILE_GRP		(NR_PROFILE_HIT / PROFILE_GRPSZ)

static atomic_t *prof_buffer;
static unsigned long prof_len;
static unsigned short prof_shift;

int prof_on;

static cpumask_var_t prof_cpu_mask;
static DEFINE_PER_CPU(struct profile_hit *[2], cpu_profile_hits);
static DEFINE_PER_CPU(int, cpu_profile_flip);
static DEFINE_MUTEX(profile_flip_mutex);

int profile_setup(char *str)
{
	static const char schedstr[] = "schedule";
	static const char kvmstr[] = "kvm";
	const char *select = nullptr;
	int par;

	if (!strncmp(str, schedstr, strlen(schedstr))) {
		prof_on = SCHED_PROFILING;
		select = "schedule";
		str += strlen(schedstr);
	} else if (!strncmp(str, kvmstr, strlen(kvmstr))) {
		prof_on = KVM_PROFILING;
		select = "kvm";
		str += strlen(kvmstr);
	}
	if (select) {
		if (*str == ',' && get_option(&(++str), &par))
			prof_shift = (unsigned short)clamp(par, 0, BITS_PER_LONG - 1);
		pr_info("kernel %s profiling enabled (shift: %u)\n", select, prof_shift);
	} else if (get_option(&str, &par)) {
		prof_shift = (unsigned short)clamp(par, 0, BITS_PER_LONG - 1);
		prof_on = CPU_PROFILING;
		pr_info("kernel profiling enabled (shift: %u)\n", prof_shift);
	}
	return 1;
}
__setup("profile=", profile_setup);

int profile_init(void)
{
	if (!prof_on)
		return 0;

	/* Only the text is profiled. */
	prof_len = (unsigned long)(_etext - _stext) >> prof_shift;
	if (!prof_len) {
		pr_warn("profiling shift: %u too large\n", prof_shift);
		prof_on = 0;
		return -EINVAL;
	}

	if (!alloc_cpumask_var(&prof_cpu_mask, GFP_KERNEL))
		return -ENOMEM;
	cpumask_copy(prof_cpu_mask, cpu_possible_mask);

	size_t buffer_bytes = prof_len * sizeof(atomic_t);
	prof_buffer = (atomic_t *)kzalloc(buffer_bytes, GFP_KERNEL | __GFP_NOWARN);
	if (!prof_buffer)
		prof_buffer = (atomic_t *)alloc_pages_exact(buffer_bytes, GFP_KERNEL | __GFP_ZERO | __GFP_NOWARN);
	if (!prof_buffer)
		prof_buffer = (atomic_t *)vzalloc(buffer_bytes);
	if (prof_buffer)
		return 0;

	free_cpumask_var(prof_cpu_mask);
	return -ENOMEM;
}

/* ---- The per-CPU hash pages ---------------------------------------------------------- */

static void __profile_flip_buffers(void *)
{
	int cpu = smp_processor_id();
	per_cpu(cpu_profile_flip, cpu) = !per_cpu(cpu_profile_flip, cpu);
}

/* Switches every processor to its other page; returns the index of the
 * page they used before, which nobody writes any more. */
static int profile_flip_all(void)
{
	int j = per_cpu(cpu_profile_flip, get_cpu());
	put_cpu();
	on_each_cpu(__profile_flip_buffers, nullptr, 1);
	return j;
}

static void profile_flip_buffers(void)
{
	mutex_lock(&profile_flip_mutex);
	int j = profile_flip_all();
	int cpu;
	for_each_online_cpu(cpu) {
		struct profile_hit *hits = per_cpu(cpu_profile_hits, cpu)[j];
		if (!hits)
			continue;
		for (unsigned int i = 0; i < NR_PROFILE_HIT; ++i) {
			if (!hits[i].hits) {
				if (hits[i].pc)
					hits[i].pc = 0;
				continue;
			}
			atomic_add(hits[i].hits, &prof_buffer[hits[i].pc]);
			hits[i].hits = hits[i].pc = 0;
		}
	}
	mutex_unlock(&profile_flip_mutex);
}

static void profile_discard_flip_buffers(void)
{
	mutex_lock(&profile_flip_mutex);
	int i = profile_flip_all();
	int cpu;
	for_each_online_cpu(cpu) {
		struct profile_hit *hits = per_cpu(cpu_profile_hits, cpu)[i];
		if (hits)
			memset(hits, 0, NR_PROFILE_HIT * sizeof(struct profile_hit));
	}
	mutex_unlock(&profile_flip_mutex);
}

static void do_profile_hits(int type, void *__pc, unsigned int nr_hits)
{
	unsigned long flags;
	unsigned long pc = ((unsigned long)__pc - (unsigned long)_stext) >> prof_shift;
	pc = min(pc, prof_len - 1);

	int cpu = get_cpu();
	struct profile_hit *hits = per_cpu(cpu_profile_hits, cpu)[per_cpu(cpu_profile_flip, cpu)];
	if (!hits) {
		put_cpu();
		return;
	}

	local_irq_save(flags);
	unsigned long primary = (pc & (NR_PROFILE_GRP - 1)) << PROFILE_GRPSHIFT;
	unsigned long secondary = (~(pc << 1) & (NR_PROFILE_GRP - 1)) << PROFILE_GRPSHIFT;
	do {
		for (unsigned int j = 0; j < PROFILE_GRPSZ; ++j) {
			if (hits[primary + j].pc == pc) {
				hits[primary + j].hits += nr_hits;
				goto out;
			} else if (!hits[primary + j].hits) {
				hits[primary + j].pc = (u32)pc;
				hits[primary + j].hits = nr_hits;
				goto out;
			}
		}
		primary = (primary + secondary) & (NR_PROFILE_HIT - 1);
	} while (primary != ((pc & (NR_PROFILE_GRP - 1)) << PROFILE_GRPSHIFT));

	/* Every group is full: count this one directly and empty the page. */
	atomic_add(nr_hits, &prof_buffer[pc]);
	for (unsigned int i = 0; i < NR_PROFILE_HIT; ++i) {
		atomic_add(hits[i].hits, &prof_buffer[hits[i].pc]);
		hits[i].pc = hits[i].hits = 0;
	}
out:
	local_irq_restore(flags);
	put_cpu();
}

void profile_hits(int type, void *ip, unsigned int nr_hits)
{
	if (prof_on != type || !prof_buffer)
		return;
	do_profile_hits(type, ip, nr_hits);
}

void profile_tick(int type)
{
	struct pt_regs *regs = get_irq_regs();

	if (!regs || user_mode(regs) || !cpumask_available(prof_cpu_mask) ||
	    !cpumask_test_cpu(smp_processor_id(), prof_cpu_mask))
		return;
	profile_hit(type, (void *)instruction_pointer(regs));
}

/* ---- Processors coming and going ------------------------------------------------------- */

static int profile_dead_cpu(unsigned int cpu)
{
	if (cpumask_available(prof_cpu_mask))
		cpumask_clear_cpu(cpu, prof_cpu_mask);
	for (int i = 0; i < 2; i++) {
		if (per_cpu(cpu_profile_hits, cpu)[i]) {
			struct page *page = virt_to_page(per_cpu(cpu_profile_hits, cpu)[i]);
			per_cpu(cpu_profile_hits, cpu)[i] = nullptr;
			__free_page(page);
		}
	}
	return 0;
}

static int profile_prepare_cpu(unsigned int cpu)
{
	int node = cpu_to_node(cpu);

	per_cpu(cpu_profile_flip, cpu) = 0;
	for (int i = 0; i < 2; i++) {
		if (per_cpu(cpu_profile_hits, cpu)[i])
			continue;
		struct page *page = __alloc_pages_node(node, GFP_KERNEL | __GFP_ZERO, 0);
		if (!page) {
			profile_dead_cpu(cpu);
			return -ENOMEM;
		}
		per_cpu(cpu_profile_hits, cpu)[i] = (struct profile_hit *)page_address(page);
	}
	return 0;
}

static int profile_online_cpu(unsigned int cpu)
{
	if (cpumask_available(prof_cpu_mask))
		cpumask_set_cpu(cpu, prof_cpu_mask);
	return 0;
}

/* ---- The /proc/profile file ------------------------------------------------------------ */

size_t profile_file_size(void)
{
	return (1 + prof_len) * sizeof(unsigned int);
}

/* The bucket size in bytes, then the counters. */
ssize_t read_profile(char __user *buf, size_t count, loff_t *ppos)
{
	unsigned long p = *ppos;
	ssize_t read;
	unsigned int sample_step = 1U << prof_shift;

	profile_flip_buffers();
	if (p >= profile_file_size())
		return 0;
	if (count > profile_file_size() - p)
		count = profile_file_size() - p;
	read = 0;

	while (p < sizeof(unsigned int) && count > 0) {
		if (put_user(*((char *)(&sample_step) + p), buf))
			return -EFAULT;
		buf++;
		p++;
		count--;
		read++;
	}
	char *pnt = (char *)prof_buffer + p - sizeof(atomic_t);
	if (copy_to_user(buf, (void *)pnt, count))
		return -EFAULT;
	read += count;
	*ppos += read;
	return read;
}

ssize_t write_profile(const char __user *buf, size_t count, loff_t *ppos)
{
	if (count == sizeof(int)) {
		unsigned int multiplier;
		if (copy_from_user(&multiplier, buf, sizeof(int)))
			return -EFAULT;
		int err = setup_profiling_timer(multiplier);
		if (err)
			return err;
	}
	profile_discard_flip_buffers();
	memset(prof_buffer, 0, prof_len * sizeof(atomic_t));
	return count;
}

static const struct proc_ops profile_proc_ops = {
	.proc_read = read_profile,
	.proc_write = write_profile,
};

/* There is no profiling timer whose rate could be changed. */
int setup_profiling_timer(unsigned int multiplier)
{
	return -EINVAL;
}

int create_proc_profile(void)
{
	if (!prof_on)
		return 0;
	int err = cpuhp_setup_state(CPUHP_PROFILE_PREPARE, "PROFILE_PREPARE", profile_prepare_cpu,
				    profile_dead_cpu);
	if (err)
		return err;
	err = cpuhp_setup_state(CPUHP_AP_ONLINE_DYN, "AP_PROFILE_ONLINE", profile_online_cpu, nullptr);
	if (err < 0) {
		cpuhp_remove_state(CPUHP_PROFILE_PREPARE);
		return err;
	}
	struct proc_dir_entry *entry = proc_create("profile", 0644, nullptr, &profile_proc_ops);
	if (!entry) {
		cpuhp_remove_state((enum cpuhp_state)err);
		cpuhp_remove_state(CPUHP_PROFILE_PREPARE);
		return 0;
	}
	proc_set_size(entry, (loff_t)profile_file_size());
	return 0;
}
subsys_initcall(create_proc_profile);
