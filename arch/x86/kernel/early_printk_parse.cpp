// SPDX-License-Identifier: GPL-2.0
/* The grammar of "earlyprintk=", kept apart from the hardware so that it can
 * be checked on the host. */
#include "early_printk_parse.h"
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/kstrtox.h>

#define DEFAULT_BAUD 9600

/* A rate is usable only if it is not zero and survives the trip to the
 * 32-bit field the console keeps it in; anything else is malformed. */
static bool baud_valid(unsigned long long b)
{
	return b != 0 && b <= UINT_MAX;
}

void early_serial_parse(const char *s, unsigned long *port, unsigned int *baud)
{
	char *e;
	unsigned long p = 0x3f8;

	if (*s == ',')
		++s;
	if (*s) {
		unsigned n;
		if (!strncmp(s, "0x", 2)) {
			p = simple_strtoul(s, &e, 16);
		} else {
			static const unsigned long bases[] = { 0x3f8, 0x2f8 };
			if (!strncmp(s, "ttyS", 4))
				s += 4;
			n = simple_strtoul(s, &e, 10);
			if (e == s || n >= ARRAY_SIZE(bases))
				n = 0;
			p = bases[n];
		}
		s += strcspn(s, ",");
		if (*s == ',')
			s++;
	}
	*port = p;

	unsigned long long b = simple_strtoull(s, &e, 0);
	if (!baud_valid(b) || s == e)
		b = DEFAULT_BAUD;
	*baud = (unsigned int)b;
}

void early_pci_serial_parse(const char *s, struct early_printk_step *step)
{
	char *e;
	unsigned long long b;

	step->pci_valid = false;
	step->pci_force = false;
	step->pci_nocfg = false;
	step->baud = DEFAULT_BAUD;

	if (*s == ',')
		s++;
	if (*s == 0)
		return;
	if (!strncmp(s, "force,", 6)) {
		step->pci_force = true;
		s += 6;
	}
	step->bus = (u8)simple_strtoul(s, &e, 16);
	s = e;
	if (*s != ':')
		return;
	++s;
	step->slot = (u8)simple_strtoul(s, &e, 16);
	s = e;
	if (*s != '.')
		return;
	++s;
	step->func = (u8)simple_strtoul(s, &e, 16);
	s = e;
	if (*s == ',')
		s++;
	step->pci_valid = true;

	if (!strcmp(s, "nocfg")) {
		step->pci_nocfg = true;
		return;
	}
	/* The rate must be the whole rest of the value. */
	b = simple_strtoull(s, &e, 0);
	if (!baud_valid(b) || *e != '\0')
		b = DEFAULT_BAUD;
	step->baud = (unsigned int)b;
}

static struct early_printk_step *add_step(struct early_printk_plan *plan, enum early_printk_kind kind)
{
	if (plan->nr_steps >= EARLY_PRINTK_MAX_STEPS)
		return nullptr;
	struct early_printk_step *st = &plan->steps[plan->nr_steps++];
	memset(st, 0, sizeof(*st));
	st->kind = kind;
	return st;
}

void early_printk_parse(const char *buf, struct early_printk_plan *plan)
{
	memset(plan, 0, sizeof(*plan));
	if (!buf)
		return;
	plan->keep = strstr(buf, "keep") != nullptr;

	while (*buf != '\0') {
		struct early_printk_step *st;

		if (!strncmp(buf, "pciserial", 9)) {
			if ((st = add_step(plan, EARLY_PCISERIAL)))
				early_pci_serial_parse(buf + 9, st);
			buf += 9;
		} else if (!strncmp(buf, "serial", 6)) {
			buf += 6;
			if ((st = add_step(plan, EARLY_SERIAL)))
				early_serial_parse(buf, &st->port, &st->baud);
			if (!strncmp(buf, ",ttyS", 5))
				buf += 5;
		}
		if (!strncmp(buf, "ttyS", 4)) {
			if ((st = add_step(plan, EARLY_SERIAL)))
				early_serial_parse(buf + 4, &st->port, &st->baud);
		}
		if (!strncmp(buf, "vga", 3))
			add_step(plan, EARLY_VGA);
		if (!strncmp(buf, "xen", 3))
			add_step(plan, EARLY_XEN);
		/* A prefix may have taken us to the end already; never step
		 * over the terminator. */
		if (*buf)
			buf++;
	}
}
