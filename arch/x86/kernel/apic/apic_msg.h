/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * The bit layouts the APICs speak: the interrupt command of an x2APIC, the
 * xAPIC command, the MSI address and data of a vector, and the IO-APIC
 * redirection entry programmed from such a message. Pure functions, also
 * built on the host.
 */
#include <tarvo/types.h>
#include <tarvo/msi.h>

#define X2APIC_NMI_VECTOR 2
#define ICR_DM_NMI 0x400
#define ICR_DEST_LOGICAL 0x800

/* One x2APIC interrupt command: vector or NMI, destination mode and
 * shorthand in the low word, destination in the high word. */
static inline u64 __x2apic_icr_value(unsigned int dest, int vector, unsigned int mode_and_shorthand)
{
	u64 low = vector == X2APIC_NMI_VECTOR ? ICR_DM_NMI : (u64)(vector & 0xff);
	return ((u64)dest << 32) | low | mode_and_shorthand;
}

/* The xAPIC command low word for a shortcut (0 for a destination), a
 * vector (2 means NMI) and a destination mode. */
static inline unsigned int __prepare_ICR(unsigned int shortcut, int vector, unsigned int dest)
{
	unsigned int icr = shortcut | dest;
	if (vector == X2APIC_NMI_VECTOR)
		icr |= ICR_DM_NMI;
	else
		icr |= vector;
	return icr;
}

/* The MSI message of a vector on an APIC id: address 0xfee00000 with the
 * destination in bits 12-19 and logical mode in bit 2; data the vector with
 * fixed delivery and edge trigger. */
static inline void x86_msi_compose(unsigned int dest_apicid, unsigned int vector, bool logical, struct msi_msg *msg)
{
	msg->address_hi = 0;
	msg->address_lo = 0xfee00000u | ((dest_apicid & 0xffu) << 12) | (logical ? (1u << 2) : 0);
	msg->data = vector & 0xffu;
}

/* An IO-APIC redirection entry. */
struct IO_APIC_route_entry {
	union {
		struct {
			u64 vector : 8, delivery_mode : 3, dest_mode_logical : 1, delivery_status : 1, active_low : 1,
				irr : 1, is_level : 1, masked : 1, reserved_0 : 15, reserved_1 : 17, virt_destid_8_14 : 7,
				destid_0_7 : 8;
		};
		struct {
			u64 ir_shared_0 : 8, ir_zero : 3, ir_index_15 : 1, ir_shared_1 : 5, ir_reserved_0 : 31,
				ir_format : 1, ir_index_0_14 : 15;
		};
		struct {
			u64 w1 : 32, w2 : 32;
		};
	};
};
static_assert(sizeof(struct IO_APIC_route_entry) == 8);

/* Copy a composed message into an entry, keeping trigger, polarity and mask. */
static inline void ioapic_setup_msg_from_msi(struct IO_APIC_route_entry *entry, const struct msi_msg *msg)
{
	entry->vector = msg->data & 0xff;
	entry->delivery_mode = (msg->data >> 8) & 0x7;
	entry->dest_mode_logical = (msg->address_lo >> 2) & 1;
	entry->ir_format = (msg->address_lo >> 4) & 1;
	entry->ir_index_0_14 = (msg->address_lo >> 5) & 0x7fff;
}

/*
 * Cluster x2APIC sends: one logical command per cluster touched. For the
 * processors of `mask` (bit per processor, `nbits` of them), OR together
 * the logical ids of those that share a cluster (the cluster is bits 16-31
 * of the logical id) and store one destination per cluster in `dest`, in
 * the order of each cluster's lowest processor. Returns the count.
 */
static inline unsigned int x2apic_cluster_dests(const unsigned long *mask, unsigned int nbits, const u32 *logical_id,
						u32 *dest)
{
	unsigned long left[8] = {};
	unsigned int words = (nbits + 63) / 64, n = 0;
	for (unsigned int w = 0; w < words && w < 8; w++)
		left[w] = mask[w];
	for (unsigned int cpu = 0; cpu < nbits; cpu++) {
		if (!(left[cpu / 64] & (1UL << (cpu % 64))))
			continue;
		u32 cluster = logical_id[cpu] >> 16, bits = 0;
		for (unsigned int c = cpu; c < nbits; c++) {
			if ((left[c / 64] & (1UL << (c % 64))) && (logical_id[c] >> 16) == cluster) {
				bits |= logical_id[c];
				left[c / 64] &= ~(1UL << (c % 64));
			}
		}
		if (bits)
			dest[n++] = bits;
	}
	return n;
}

/*
 * The x2APIC decisions at boot. What the firmware left: x2APIC already on
 * (locked when the legacy xAPIC is disabled for good), or off, or not
 * possible at all. Then, once remapping was tried: stay, switch on, or
 * fall back to xAPIC; without x2APIC-capable remapping only a hypervisor
 * that handles 8-bit (or, with extended ids, 15-bit) destinations allows
 * the switch, and then only with physical destinations.
 */
enum x2apic_boot_state { X2APIC_BOOT_OFF, X2APIC_BOOT_DISABLED, X2APIC_BOOT_ON, X2APIC_BOOT_ON_LOCKED };

static inline enum x2apic_boot_state x2apic_firmware_state(bool enabled_in_msr, bool has_x2apic, bool locked)
{
	if (enabled_in_msr)
		return locked ? X2APIC_BOOT_ON_LOCKED : X2APIC_BOOT_ON;
	return has_x2apic ? X2APIC_BOOT_OFF : X2APIC_BOOT_DISABLED;
}

/* A processor coming up: the mode the boot processor chose, and whether
 * this one's lock report disagrees with it. */
struct x2apic_ap_mode {
	bool enable;
	bool lock_mismatch;
};

static inline struct x2apic_ap_mode x2apic_ap_decide(enum x2apic_boot_state state, bool ap_locked)
{
	struct x2apic_ap_mode m = {};

	m.lock_mismatch = state != X2APIC_BOOT_ON_LOCKED && ap_locked;
	m.enable = state == X2APIC_BOOT_ON || state == X2APIC_BOOT_ON_LOCKED;
	return m;
}

struct x2apic_switch {
	bool disable;		/* fall back to xAPIC */
	bool enable;		/* switch x2APIC on now */
	bool force_phys;	/* physical destinations only */
	bool ext_dest_id;	/* 15-bit destinations through the hypervisor */
	u32 max_apicid;		/* 0: no limit */
};

static inline struct x2apic_switch x2apic_decide(enum x2apic_boot_state state, int remap_mode, bool hyper_x2apic,
						  bool hyper_ext_dest)
{
	struct x2apic_switch d = {};

	if (state == X2APIC_BOOT_DISABLED)
		return d;
	if (remap_mode != 1) {
		if (!hyper_x2apic) {
			d.disable = true;
			return d;
		}
		d.ext_dest_id = hyper_ext_dest;
		d.max_apicid = hyper_ext_dest ? 32767 : 255;
		d.force_phys = true;
	}
	d.enable = state == X2APIC_BOOT_OFF;
	return d;
}
