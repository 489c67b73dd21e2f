# The firmware memory map as the command line changes it, and the
# multiprocessor table when ACPI is off. Each run stops once the map and
# the pages it yields are settled.

tarvo_boot_test(mem_option_cuts_ram_at_128m
  --append "console=ttyS0 mem=128M" --stop-at "Freeing unused kernel image"
  --expect "^.{15}e820: BIOS-provided physical RAM map:$"
  --expect "e820: user-defined physical RAM map:$"
  --expect "user: \\x5bmem 0x0000000000100000-0x0000000007ffffff\\x5d usable$"
  --expect "e820: last_pfn = 0x8000 max_arch_pfn = 0x400000000$"
  --forbid "user: \\x5bmem 0x0000000008000000-.* usable")

tarvo_boot_test(memmap_reserves_and_retypes_ranges
  --append "console=ttyS0 memmap=16M$0x2000000 memmap=8M%0x4000000-1+4"
  --stop-at "Freeing unused kernel image"
  --expect "e820: user-defined physical RAM map:$"
  --expect "user: \\x5bmem 0x0000000000100000-0x0000000001ffffff\\x5d usable$"
  --expect "user: \\x5bmem 0x0000000002000000-0x0000000002ffffff\\x5d reserved$"
  --expect "user: \\x5bmem 0x0000000003000000-0x0000000003ffffff\\x5d usable$"
  --expect "user: \\x5bmem 0x0000000004000000-0x00000000047fffff\\x5d ACPI NVS$"
  --expect "user: \\x5bmem 0x0000000004800000-")

tarvo_boot_test(memmap_exactmap_replaces_the_firmware_map
  --append "console=ttyS0 memmap=exactmap,640K@0,127M@1M" --stop-at "Freeing unused kernel image"
  --expect "e820: user-defined physical RAM map:$"
  --expect "user: \\x5bmem 0x0000000000000000-0x000000000009ffff\\x5d usable$"
  --expect "user: \\x5bmem 0x0000000000100000-0x0000000007ffffff\\x5d usable$"
  --expect "e820: last_pfn = 0x8000 "
  --forbid "user: .* reserved$")

# Overlapping, unsorted entries come out sorted, disjoint and merged.
tarvo_boot_test(overlapping_unsorted_entries_are_sanitized
  --append "console=ttyS0 memmap=4M$0x3000000,8M@0x2000000,4M#0x2800000" --stop-at "Freeing unused kernel image"
  --expect "e820: user-defined physical RAM map:$"
  --expect "user: \\x5bmem 0x0000000000100000-0x00000000027fffff\\x5d usable$"
  --expect "user: \\x5bmem 0x0000000002800000-0x0000000002bfffff\\x5d ACPI data$"
  --expect "user: \\x5bmem 0x0000000002c00000-0x0000000002ffffff\\x5d usable$"
  --expect "user: \\x5bmem 0x0000000003000000-0x00000000033fffff\\x5d reserved$"
  --expect "user: \\x5bmem 0x0000000003400000-")

# Without ACPI the firmware's multiprocessor table still names the IO-APIC.
tarvo_boot_test(mp_table_finds_the_ioapic_without_acpi
  --append "console=ttyS0 acpi=off" --stop-at "Freeing unused kernel image"
  --expect "found SMP MP-table at \\x5bmem 0x000f[0-9a-f]+-0x000f[0-9a-f]+\\x5d$"
  --expect "Intel MP configuration table v1\\.4$"
  --expect "MPTABLE: OEM ID: "
  --expect "Processor #0 \\(Bootup-CPU\\)$"
  --expect "IOAPIC\\x5b0\\x5d: apic_id 0, version [0-9]+, address 0xfec00000, GSI 0-23$"
  --expect "Processors: 1$")

# A crash-kernel area below 4 GiB, and one above it with its low companion;
# the panic chain names the image's placement.
tarvo_boot_test(crashkernel_reserves_an_area_and_the_panic_names_the_offset
  --append "console=ttyS0 panic=-1 crashkernel=64M" --exit 0
  --expect "Reserving 64MB of memory at [0-9]+MB for crashkernel \\(System RAM: [0-9]+MB\\)$"
  --expect "Kernel panic - not syncing: "
  --expect "Kernel Offset: disabled$")
tarvo_boot_test(crashkernel_high_adds_a_low_area
  --mem 6G --append "console=ttyS0 crashkernel=128M,high" --stop-at "Freeing unused kernel image"
  --expect "Reserving 256MB of low memory at [0-9]+MB for crashkernel \\(low RAM limit: 4096MB\\)$"
  --expect "Reserving 128MB of memory at ([4-9][0-9]{3}|[0-9]{5,})MB for crashkernel")
tarvo_boot_test(crashkernel_syntax_errors_reserve_nothing
  --append "console=ttyS0 crashkernel=4G-2G:64M" --stop-at "Freeing unused kernel image"
  --expect "crashkernel: end <= start$"
  --forbid "for crashkernel")
tarvo_ktest_variant(platform_setup crashkernel --append "console=ttyS0 crashkernel=64M@256M" --mem 512M)
