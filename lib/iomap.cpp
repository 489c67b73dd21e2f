// SPDX-License-Identifier: GPL-2.0
/*
 * Accessors over I/O cookies: each looks at the cookie and performs the
 * memory or port access it stands for. Invalid cookies are reported ten
 * times, then ignored; reads of them give all ones.
 */
#ifndef TARVO_HOSTED
#include <tarvo/iomap.h>
#include <tarvo/kernel.h>
#include <tarvo/bug.h>
#include <tarvo/cc_platform.h>
#include <asm/io.h>

static int bad_io_access_count = 10;

static void bad_io_access(unsigned long port, const char *access)
{
	if (bad_io_access_count) {
		bad_io_access_count--;
		WARN(1, KERN_ERR "Bad IO access at port %#lx (%s)\n", port, access);
	}
}

/* The dispatch every accessor shares. */
template <typename Pio, typename Mmio, typename Bad>
static inline auto io_dispatch(const volatile void __iomem *addr, Pio is_pio, Mmio is_mmio, Bad bad)
{
	unsigned long cookie = (unsigned long)addr;
	if (cookie >= PIO_RESERVED)
		return is_mmio();
	if (cookie > PIO_OFFSET)
		return is_pio((u16)(cookie & PIO_MASK));
	return bad(cookie);
}

static inline u16 swab16(u16 v) { return __builtin_bswap16(v); }
static inline u32 swab32(u32 v) { return __builtin_bswap32(v); }
static inline u64 swab64(u64 v) { return __builtin_bswap64(v); }

void __iomem *ioport_map(unsigned long port, unsigned int nr)
{
	if (port > PIO_MASK)
		return nullptr;
	return (void __iomem *)(port + PIO_OFFSET);
}

void ioport_unmap(void __iomem *addr)
{
}

#define IO_READ(name, type, ones, pio_expr, mmio_expr, text) \
	type name(const void __iomem *addr) \
	{ \
		return io_dispatch( \
			addr, [&](u16 port) -> type { return pio_expr; }, \
			[&]() -> type { return mmio_expr; }, \
			[&](unsigned long c) -> type { bad_io_access(c, text); return (type)(ones); }); \
	}

#define R8(a) (*(const volatile u8 *)(a))
#define R16(a) (*(const volatile u16 *)(a))
#define R32(a) (*(const volatile u32 *)(a))
#define R64(a) (*(const volatile u64 *)(a))
#define W8(a) (*(volatile u8 *)(a))
#define W16(a) (*(volatile u16 *)(a))
#define W32(a) (*(volatile u32 *)(a))
#define W64(a) (*(volatile u64 *)(a))

IO_READ(ioread8, unsigned int, 0xff, inb(port), R8(addr), "return inb(port)")
IO_READ(ioread16, unsigned int, 0xffff, inw(port), R16(addr), "return inw(port)")
IO_READ(ioread16be, unsigned int, 0xffff, swab16(inw(port)), swab16(R16(addr)), "return pio_read16be(port)")
IO_READ(ioread32, unsigned int, 0xffffffffU, inl(port), R32(addr), "return inl(port)")
IO_READ(ioread32be, unsigned int, 0xffffffffU, swab32(inl(port)), swab32(R32(addr)), "return pio_read32be(port)")

static u64 pio_read64_lo_hi(u16 port)
{
	u64 lo = inl(port);
	u64 hi = inl(port + 4);
	return lo | (hi << 32);
}

static u64 pio_read64_hi_lo(u16 port)
{
	u64 hi = inl(port + 4);
	u64 lo = inl(port);
	return lo | (hi << 32);
}

static u64 pio_read64be_lo_hi(u16 port)
{
	u64 lo = swab32(inl(port + 4));
	u64 hi = swab32(inl(port));
	return lo | (hi << 32);
}

static u64 pio_read64be_hi_lo(u16 port)
{
	u64 hi = swab32(inl(port));
	u64 lo = swab32(inl(port + 4));
	return lo | (hi << 32);
}

IO_READ(ioread64_lo_hi, u64, ~0ULL, pio_read64_lo_hi(port), R64(addr), "return pio_read64_lo_hi(port)")
IO_READ(ioread64_hi_lo, u64, ~0ULL, pio_read64_hi_lo(port), R64(addr), "return pio_read64_hi_lo(port)")
IO_READ(ioread64be_lo_hi, u64, ~0ULL, pio_read64be_lo_hi(port), swab64(R64(addr)), "return pio_read64be_lo_hi(port)")
IO_READ(ioread64be_hi_lo, u64, ~0ULL, pio_read64be_hi_lo(port), swab64(R64(addr)), "return pio_read64be_hi_lo(port)")

#define IO_WRITE(name, type, pio_stmt, mmio_stmt, text) \
	void name(type val, void __iomem *addr) \
	{ \
		io_dispatch( \
			addr, [&](u16 port) { pio_stmt; }, [&]() { mmio_stmt; }, \
			[&](unsigned long c) { bad_io_access(c, text); }); \
	}

static void pio_write64_lo_hi(u64 val, u16 port)
{
	outl((u32)val, port);
	outl((u32)(val >> 32), port + 4);
}

static void pio_write64_hi_lo(u64 val, u16 port)
{
	outl((u32)(val >> 32), port + 4);
	outl((u32)val, port);
}

static void pio_write64be_lo_hi(u64 val, u16 port)
{
	outl(swab32((u32)val), port + 4);
	outl(swab32((u32)(val >> 32)), port);
}

static void pio_write64be_hi_lo(u64 val, u16 port)
{
	outl(swab32((u32)(val >> 32)), port);
	outl(swab32((u32)val), port + 4);
}

IO_WRITE(iowrite8, u8, outb(val, port), W8(addr) = val, "outb(val,port)")
IO_WRITE(iowrite16, u16, outw(val, port), W16(addr) = val, "outw(val,port)")
IO_WRITE(iowrite16be, u16, outw(swab16(val), port), W16(addr) = swab16(val), "pio_write16be(val,port)")
IO_WRITE(iowrite32, u32, outl(val, port), W32(addr) = val, "outl(val,port)")
IO_WRITE(iowrite32be, u32, outl(swab32(val), port), W32(addr) = swab32(val), "pio_write32be(val,port)")
IO_WRITE(iowrite64_lo_hi, u64, pio_write64_lo_hi(val, port), W64(addr) = val, "pio_write64_lo_hi(val, port)")
IO_WRITE(iowrite64_hi_lo, u64, pio_write64_hi_lo(val, port), W64(addr) = val, "pio_write64_hi_lo(val, port)")
IO_WRITE(iowrite64be_lo_hi, u64, pio_write64be_lo_hi(val, port), W64(addr) = swab64(val),
	 "pio_write64be_lo_hi(val, port)")
IO_WRITE(iowrite64be_hi_lo, u64, pio_write64be_hi_lo(val, port), W64(addr) = swab64(val),
	 "pio_write64be_hi_lo(val, port)")

/* Port string moves; unrolled in guests whose hypervisor cannot emulate them. */
#define PIO_STRING(bwl, type, in_one, out_one) \
	static void ins##bwl(u16 port, void *dst, unsigned long count) \
	{ \
		if (cc_platform_has(CC_ATTR_GUEST_UNROLL_STRING_IO)) { \
			type *p = (type *)dst; \
			while (count--) \
				*p++ = in_one(port); \
		} else { \
			asm volatile("rep ins" #bwl : "+D"(dst), "+c"(count) : "d"(port) : "memory"); \
		} \
	} \
	static void outs##bwl(u16 port, const void *src, unsigned long count) \
	{ \
		if (cc_platform_has(CC_ATTR_GUEST_UNROLL_STRING_IO)) { \
			const type *p = (const type *)src; \
			while (count--) \
				out_one(*p++, port); \
		} else { \
			asm volatile("rep outs" #bwl : "+S"(src), "+c"(count) : "d"(port) : "memory"); \
		} \
	}

PIO_STRING(b, u8, inb, outb)
PIO_STRING(w, u16, inw, outw)
PIO_STRING(l, u32, inl, outl)

#define IO_READ_REP(name, type, ins, text) \
	void name(const void __iomem *addr, void *dst, unsigned long count) \
	{ \
		io_dispatch( \
			addr, [&](u16 port) { ins(port, dst, count); }, \
			[&]() { \
				type *p = (type *)dst; \
				for (int n = (int)count; n > 0; n--) \
					*p++ = *(const volatile type *)addr; \
			}, \
			[&](unsigned long c) { bad_io_access(c, text); }); \
	}

#define IO_WRITE_REP(name, type, outs, text) \
	void name(void __iomem *addr, const void *src, unsigned long count) \
	{ \
		io_dispatch( \
			addr, [&](u16 port) { outs(port, src, count); }, \
			[&]() { \
				const type *p = (const type *)src; \
				for (int n = (int)count; n > 0; n--) \
					*(volatile type *)addr = *p++; \
			}, \
			[&](unsigned long c) { bad_io_access(c, text); }); \
	}

IO_READ_REP(ioread8_rep, u8, insb, "insb(port,dst,count)")
IO_READ_REP(ioread16_rep, u16, insw, "insw(port,dst,count)")
IO_READ_REP(ioread32_rep, u32, insl, "insl(port,dst,count)")
IO_WRITE_REP(iowrite8_rep, u8, outsb, "outsb(port, src, count)")
IO_WRITE_REP(iowrite16_rep, u16, outsw, "outsw(port, src, count)")
IO_WRITE_REP(iowrite32_rep, u32, outsl, "outsl(port, src,count)")

void pci_iounmap(struct pci_dev *dev, void __iomem *addr)
{
	io_dispatch(
		addr, [](u16) {}, [&]() { iounmap(addr); }, [](unsigned long c) { bad_io_access(c, ""); });
}

int check_signature(const volatile void __iomem *io_addr, const unsigned char *signature, int length)
{
	const volatile u8 *p = (const volatile u8 *)io_addr;
	while (length) {
		if (readb(p) != *signature)
			return 0;
		p++;
		signature++;
		length--;
	}
	return 1;
}
#endif
