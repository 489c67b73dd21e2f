# Interrupt controllers at boot: the IO-APIC set-up and the timer check, the
# 8259 fall-back with "noapic", and the APIC driver chosen for many processors.
tarvo_boot_test(irq_ioapic_setup_and_timer_check
  --append "console=ttyS0 apic=verbose"
  --stop-at "Run /sbin/init as init process"
  --expect "IOAPIC\\x5b0\\x5d: apic_id 0, version 32, address 0xfec00000, GSI 0-23$"
  --expect "NR_IRQS: 524544, nr_irqs: [0-9]+, preallocated irqs: 16$"
  --expect "APIC: Switch to symmetric I/O mode setup$"
  --expect "ENABLING IO-APIC IRQs$"
  --expect "\\.\\.TIMER: vector=0x30 apic1=0 pin1=2 apic2=-1 pin2=-1$"
  --forbid "MP-BIOS bug"
  --forbid "No irq handler for vector")

# The local timer would take the tick over from IRQ 0: keep it off here.
tarvo_boot_test(irq_noapic_keeps_the_8259_and_the_timer_ticks
  --append "console=ttyS0 noapic nolapic_timer" --ktest irq
  --expect "APIC: Switch to virtual wire mode setup$"
  --forbid "ENABLING IO-APIC IRQs")

tarvo_boot_test(irq_many_processors_use_physical_flat
  --smp 16 --append "console=ttyS0"
  --stop-at "Run /sbin/init as init process"
  --expect "Switched APIC routing to physical flat\\.$"
  --expect "\\.\\.TIMER: vector=0x30 ")

# An MSI raised on command by the educational PCI device.
tarvo_boot_test(irq_pci_msi_from_edu
  --qemu-arg=-device --qemu-arg=edu --append "console=ttyS0" --ktest pci_msi
  --forbid "no edu device")

# The DMA-remapping fault interrupt on several processors.
tarvo_ktest_variant(dmar_msi smp4 --smp 4)
