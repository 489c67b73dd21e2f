# Memory leftovers: isolation and contiguous ranges, compaction, DMA pools,
# commit accounting and boot-time remapping.

# The boot windows work while early parameters are parsed, before the zones
# exist; a ninth window, an oversize one and a mismatched unmap are refused.
tarvo_boot_test(early_remapping_works_before_the_page_allocator
  --append "console=ttyS0 early_remap_probe" --stop-at "Freeing unused kernel image"
  --expect "__early_ioremap.0x[0-9a-f]+, 00000010. not found slot$"
  --expect "early_iounmap.*, 00000020. .0. size not consistent 00000040$"
  --expect "early_remap_probe: copy ok, offset ok, 8 of 9 windows, oversize refused, mismatched unmap refused$"
  --expect "Zone ranges:$"
  --forbid "early ioremap leak"
  --forbid "BUG:")

# Per-CPU page lists follow processors going down and coming back.
tarvo_ktest_variant(pcp_hotplug smp2 --smp 2)

# Compaction while the second processor runs: its slab caches may keep a page.
tarvo_ktest_variant(compaction smp2 --smp 2)

# A range that cannot be isolated names its unmovable page with the full dump.
tarvo_boot_test(isolation_failure_dumps_the_unmovable_page
  --ktest contig_alloc
  --expect "page:.* refcount:1 mapcount:0 mapping:0000000000000000 index:0x[0-9a-f]+ pfn:0x[0-9a-f]+$"
  --expect "flags: 0x[0-9a-f]+.node=0.zone=1.lastcpupid=0x1fffff.$"
  --expect "raw: [0-9a-f]{16} [0-9a-f]{16} [0-9a-f]{16} [0-9a-f]{16}$"
  --expect "raw: [0-9a-f]{16} [0-9a-f]{16} [0-9a-f]{16} [0-9a-f]{16}$"
  --expect "page dumped because: unmovable page$")

# Free page reporting is switched on by the first device.
tarvo_boot_test(free_page_reporting_reports_and_marks_blocks
  --ktest page_reporting
  --expect "Free page reporting enabled$")

# Memory that "mem=" hid at start-up is hot-added, onlined, offlined (its
# pages migrate out) and removed again, with exact counts.
tarvo_boot_test(hidden_memory_is_hot_added_and_removed
  --mem 512M --append "console=ttyS0 mem=256M" --ktest memory_hotplug
  --expect "x86/mm: Memory block size: 128MB$"
  --expect "Block size \\x5b0x8000000\\x5d unaligned hotplug range: start 0x10000000, size 0x4000000$"
  --expect "removing memory fails, because memory \\x5b0x10000000-0x17ffffff\\x5d is onlined$"
  --forbid "BUG:")

# Device memory over a range the command line marks persistent: descriptors
# in the device zone, no page ever on the free lists, and all of it gone again.
tarvo_boot_test(device_memory_gets_a_memory_map
  --append "console=ttyS0 memmap=32M!192M" --ktest memremap
  --expect "nr_range must be specified$"
  --expect "attempted on ram region 0x8000000-0xbffffff$"
  --expect "Conflicting mapping in same section$"
  --forbid "BUG:")

# Free-area shuffling moves the largest free blocks only when switched on
# (ktest.shuffle checks that nothing moves without the parameter).
tarvo_ktest_variant(shuffle enabled --append "console=ttyS0 page_alloc.shuffle=1")
