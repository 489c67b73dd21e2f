// SPDX-License-Identifier: GPL-2.0
/* Consoles for the time before the real console drivers: a 16550 serial
 * port, the VGA text screen, or the hypervisor's boot console. */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/init.h>
#include <tarvo/console.h>
#include <tarvo/sprintf.h>
#include <asm/io.h>
#include <asm/page.h>
#include <asm/processor.h>
#include <asm/setup.h>
#include "early_printk_parse.h"

#define XMTRDY 0x20
#define DLAB 0x80
#define TXR 0
#define RXR 0
#define IER 1
#define DLL 0
#define DLH 1
#define FCR 2
#define LCR 3
#define MCR 4
#define LSR 5

unsigned long early_serial_base = 0x3f8;

static unsigned int io_serial_in(unsigned long addr, int offset)
{
	return inb((u16)(addr + offset));
}

static void io_serial_out(unsigned long addr, int offset, int value)
{
	outb((u8)value, (u16)(addr + offset));
}

static unsigned int (*serial_in)(unsigned long addr, int offset) = io_serial_in;
static void (*serial_out)(unsigned long addr, int offset, int value) = io_serial_out;

static int early_serial_putc(unsigned char ch)
{
	unsigned timeout = 0xffff;
	while ((serial_in(early_serial_base, LSR) & XMTRDY) == 0 && --timeout)
		cpu_relax();
	serial_out(early_serial_base, TXR, ch);
	return timeout ? 0 : -1;
}

static void early_serial_write(struct console *con, const char *s, unsigned n)
{
	while (*s && n-- > 0) {
		if (*s == '\n')
			early_serial_putc('\r');
		early_serial_putc(*s);
		s++;
	}
}

static void early_serial_hw_init(unsigned divisor)
{
	serial_out(early_serial_base, LCR, 0x3);
	serial_out(early_serial_base, IER, 0);
	serial_out(early_serial_base, FCR, 0);
	serial_out(early_serial_base, MCR, 0x3);
	unsigned char c = serial_in(early_serial_base, LCR);
	serial_out(early_serial_base, LCR, c | DLAB);
	serial_out(early_serial_base, DLL, divisor & 0xff);
	serial_out(early_serial_base, DLH, (divisor >> 8) & 0xff);
	serial_out(early_serial_base, LCR, c & ~DLAB);
}

static struct console early_serial_console = {
	.name = "earlyser", .write = early_serial_write, .flags = CON_REPLAY, .index = -1,
};

static int max_xpos = 80, max_ypos = 25, current_ypos = 25, current_xpos;

static void early_vga_write(struct console *con, const char *str, unsigned n)
{
	volatile u16 *vga = (volatile u16 *)__va(0xb8000);
	char c;
	while ((c = *str++) != '\0' && n-- > 0) {
		if (current_ypos >= max_ypos) {
			for (int k = 1; k < max_ypos; k++)
				for (int i = 0; i < max_xpos; i++)
					vga[(k - 1) * max_xpos + i] = vga[k * max_xpos + i];
			for (int i = 0; i < max_xpos; i++)
				vga[(max_ypos - 1) * max_xpos + i] = 0x0720;
			current_ypos = max_ypos - 1;
		}
		if (c == '\n') {
			current_xpos = 0;
			current_ypos++;
		} else if (c != '\r') {
			vga[current_ypos * max_xpos + current_xpos++] = 0x0700 | (unsigned char)c;
			if (current_xpos >= max_xpos) {
				current_xpos = 0;
				current_ypos++;
			}
		}
	}
}

static struct console early_vga_console = {
	.name = "earlyvga", .write = early_vga_write, .flags = CON_REPLAY, .index = -1,
};

static void early_console_register(struct console *con, int keep_early)
{
	if (con->index != -1) {
		printk(KERN_CRIT "ERROR: earlyprintk= %s already used\n", con->name);
		return;
	}
	early_console = con;
	if (keep_early)
		early_console->flags &= ~CON_EARLYBOOT;
	else
		early_console->flags |= CON_EARLYBOOT;
	register_console(early_console);
}

static int __init setup_early_printk(char *buf)
{
	struct early_printk_plan plan;
	if (!buf || early_console)
		return 0;
	early_printk_parse(buf, &plan);
	for (int i = 0; i < plan.nr_steps; i++) {
		struct early_printk_step *st = &plan.steps[i];
		switch (st->kind) {
		case EARLY_SERIAL:
			early_serial_base = st->port;
			serial_in = io_serial_in;
			serial_out = io_serial_out;
			early_serial_hw_init(115200 / st->baud);
			early_console_register(&early_serial_console, plan.keep);
			break;
		case EARLY_PCISERIAL:
			/* Without early PCI configuration access the port stays as
			 * it was; the console is registered all the same. */
			early_console_register(&early_serial_console, plan.keep);
			break;
		case EARLY_VGA:
			if (boot_params.screen_info.orig_video_isVGA == 1) {
				max_xpos = boot_params.screen_info.orig_video_cols;
				max_ypos = boot_params.screen_info.orig_video_lines;
				current_ypos = boot_params.screen_info.orig_y;
				early_console_register(&early_vga_console, plan.keep);
			}
			break;
		case EARLY_XEN:
			/* No Xen boot console on this machine. */
			break;
		}
	}
	return 0;
}
early_param("earlyprintk", setup_early_printk);

void early_printk(const char *fmt, ...)
{
	char buf[512];
	va_list ap;
	if (!early_console)
		return;
	va_start(ap, fmt);
	int n = vscnprintf(buf, sizeof(buf), fmt, ap);
	early_console->write(early_console, buf, n);
	va_end(ap);
}
