// SPDX-License-Identifier: GPL-2.0
/*
 * The console on the legacy serial ports, written by polling. The full
 * UART driver and its tty side grow around it.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/console.h>
#include <asm/io.h>
#include <asm/processor.h>

#define UART_TX 0
#define UART_LSR 5
#define UART_LSR_THRE 0x20

static const u16 serial8250_ports[] = { 0x3f8, 0x2f8, 0x3e8, 0x2e8 };

static void serial8250_putc(u16 base, char c)
{
	for (unsigned timeout = 0xffff; !(inb(base + UART_LSR) & UART_LSR_THRE) && timeout; timeout--)
		cpu_relax();
	outb((u8)c, base + UART_TX);
}

static void serial8250_console_write(struct console *co, const char *s, unsigned int count)
{
	u16 base = serial8250_ports[co->index];
	for (unsigned i = 0; i < count && s[i]; i++) {
		if (s[i] == '\n')
			serial8250_putc(base, '\r');
		serial8250_putc(base, s[i]);
	}
}

static int serial8250_console_setup(struct console *co, char *options)
{
	if (co->index < 0 || co->index >= (short)ARRAY_SIZE(serial8250_ports))
		return -ENODEV;
	return 0;
}

static struct console serial8250_console = {
	.name = "ttyS", .write = serial8250_console_write, .setup = serial8250_console_setup,
	.flags = CON_REPLAY | CON_ANY_CPU, .index = -1,
};

static int __init serial8250_console_init(void)
{
	register_console(&serial8250_console);
	return 0;
}
console_initcall(serial8250_console_init);
