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
#define UART_FCR 2
#define UART_IIR 2
#define UART_IIR_FIFO_ENABLED 0xc0
#define UART_LSR 5
#define UART_LSR_THRE 0x20
#define UART_FCR_ENABLE_FIFO 0x01
#define UART_FCR_CLEAR_XMIT 0x04
/* Bytes a 16550A's transmit FIFO takes once it reports empty. */
#define UART_TX_LOADSZ 16

static const u16 serial8250_ports[] = { 0x3f8, 0x2f8, 0x3e8, 0x2e8 };
/* Bytes written per poll on each port: 1 until a FIFO is found. */
static u8 serial8250_loadsz[] = { 1, 1, 1, 1 };

/* Waits until the transmitter (and its FIFO) is empty. */
static void serial8250_wait_empty(u16 base)
{
	for (unsigned timeout = 0xffff; !(inb(base + UART_LSR) & UART_LSR_THRE) && timeout; timeout--)
		cpu_relax();
}

struct serial8250_tx {
	u16 base;
	unsigned int loadsz, room;	/* room: bytes the FIFO still takes */
};

static inline void serial8250_tx_byte(struct serial8250_tx *tx, char c)
{
	if (!tx->room) {
		serial8250_wait_empty(tx->base);
		tx->room = tx->loadsz;
	}
	outb((u8)c, tx->base + UART_TX);
	tx->room--;
}

/* True if one of the bytes of w is a line feed, a NUL or another byte
 * below '\n' + 1 (a borrow can only mark bytes above a true match). */
static inline bool serial8250_has_control(u64 w)
{
	return ((w - 0x0b0b0b0b0b0b0b0bULL) & ~w & 0x8080808080808080ULL) != 0;
}

static inline bool serial8250_has_control(u32 w)
{
	return ((w - 0x0b0b0b0bU) & ~w & 0x80808080U) != 0;
}

#define SERIAL8250_OUT_SHIFT "outb %%al, %%dx\n\tshr $8, %%rax\n\t"

/* The bytes of w, lowest first, to the transmit register. */
static inline void serial8250_out_word(u64 w, u16 port)
{
	asm volatile(SERIAL8250_OUT_SHIFT SERIAL8250_OUT_SHIFT SERIAL8250_OUT_SHIFT SERIAL8250_OUT_SHIFT
		     SERIAL8250_OUT_SHIFT SERIAL8250_OUT_SHIFT SERIAL8250_OUT_SHIFT "outb %%al, %%dx"
		     : "+a"(w) : "d"(port));
}

static inline void serial8250_out_word(u32 w, u16 port)
{
	u64 v = w;
	asm volatile(SERIAL8250_OUT_SHIFT SERIAL8250_OUT_SHIFT SERIAL8250_OUT_SHIFT "outb %%al, %%dx"
		     : "+a"(v) : "d"(port));
}

/* One poll per FIFO load. Plain characters are checked and sent eight or
 * four at a time, the rest one by one; a line feed goes out as carriage
 * return and line feed; a NUL ends the text. */
static void serial8250_console_write(struct console *co, const char *s, unsigned int count)
{
	struct serial8250_tx tx = { serial8250_ports[co->index], serial8250_loadsz[co->index], 0 };
	const char *p = s, *end = s + count;
	const u16 port = tx.base + UART_TX;

	while (p < end) {
		if (!tx.room) {
			serial8250_wait_empty(tx.base);
			tx.room = tx.loadsz;
		}
		const char *stretch = p, *stop = p + min_t(size_t, tx.room, (size_t)(end - p));
		while (stop - p >= 8) {
			u64 w;
			__builtin_memcpy(&w, p, 8);
			if (serial8250_has_control(w))
				break;
			serial8250_out_word(w, port);
			p += 8;
		}
		if (stop - p >= 4) {
			u32 w;
			__builtin_memcpy(&w, p, 4);
			if (!serial8250_has_control(w)) {
				serial8250_out_word(w, port);
				p += 4;
			}
		}
		while (p < stop && (u8)*p > '\n')
			outb((u8)*p++, port);
		tx.room -= (unsigned int)(p - stretch);
		if (p == stop)
			continue;
		char c = *p++;
		if (!c)
			return;
		if (c == '\n')
			serial8250_tx_byte(&tx, '\r');
		serial8250_tx_byte(&tx, c);
	}
}

/* The FIFO is switched on where the port has one, so that a poll is
 * needed once per load only. */
static int serial8250_console_setup(struct console *co, char *options)
{
	if (co->index < 0 || co->index >= (short)ARRAY_SIZE(serial8250_ports))
		return -ENODEV;
	u16 base = serial8250_ports[co->index];
	serial8250_wait_empty(base);
	outb(UART_FCR_ENABLE_FIFO | UART_FCR_CLEAR_XMIT, base + UART_FCR);
	if ((inb(base + UART_IIR) & UART_IIR_FIFO_ENABLED) == UART_IIR_FIFO_ENABLED)
		serial8250_loadsz[co->index] = UART_TX_LOADSZ;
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
