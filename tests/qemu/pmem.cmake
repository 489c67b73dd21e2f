# Physical memory: zone layout, node order and the allocator's start-up lines,
# checked against QEMU's memory map; the allocator's suite on other machines.

tarvo_boot_test(zones_of_a_small_machine_are_dma_and_dma32
  --append "console=ttyS0" --stop-at "Freeing unused kernel image"
  --expect "^.{15}Zone ranges:$"
  --expect "DMA      \\x5bmem 0x0000000000001000-0x0000000000ffffff\\x5d$"
  --expect "DMA32    \\x5bmem 0x0000000001000000-0x000000000ffdefff\\x5d$"
  --expect "Normal   empty$"
  --expect "Movable zone start for each node$"
  --expect "Early memory node ranges$"
  --expect "node   0: \\x5bmem 0x0000000000100000-0x000000000ffdefff\\x5d$"
  --expect "Fallback order for Node 0: 0 $"
  --expect "Built 1 zonelists, mobility grouping on.  Total pages: [0-9]+$"
  --expect "Policy zone: DMA32$"
  --expect "Memory: [0-9]+K/261620K available \\([0-9]+K kernel code, [0-9]+K rwdata, [0-9]+K rodata, [0-9]+K init, [0-9]+K bss, [0-9]+K reserved, 0K cma-reserved\\)$"
  --forbid "BUG: Bad page state")

tarvo_boot_test(three_gigabytes_give_a_normal_zone_above_4g
  --mem 3G --append "console=ttyS0" --stop-at "Freeing unused kernel image"
  --expect "DMA32    \\x5bmem 0x0000000001000000-0x00000000ffffffff\\x5d$"
  --expect "Normal   \\x5bmem 0x0000000100000000-0x000000013fffffff\\x5d$"
  --expect "node   0: \\x5bmem 0x0000000100000000-0x000000013fffffff\\x5d$"
  --expect "Policy zone: Normal$"
  --expect "Memory: [0-9]+K/3145204K available")

tarvo_boot_test(fake_numa_splits_memory_into_four_nodes
  --mem 3G --append "console=ttyS0 numa=fake=4" --stop-at "Freeing unused kernel image"
  --expect "node   3: \\x5bmem"
  --expect "Initmem setup node 3 \\x5bmem"
  --expect "Fallback order for Node 0: 0 1 2 3 $"
  --expect "Fallback order for Node 3: 3 "
  --expect "Built 4 zonelists")

tarvo_boot_test(mem_option_hides_memory_above_the_limit
  --append "console=ttyS0 mem=192M" --stop-at "Freeing unused kernel image"
  --expect "user-defined physical RAM map:$"
  --expect "DMA32    \\x5bmem 0x0000000001000000-0x000000000bffffff\\x5d$")

tarvo_boot_test(memtest_runs_one_pass_over_free_memory
  --append "console=ttyS0 memtest=1" --stop-at "Freeing unused kernel image"
  --expect "early_memtest: # of tests: 1$"
  --expect "  0x0000000000100000 - 0x[0-9a-f]+ pattern 0000000000000000$"
  --forbid "bad mem addr")

tarvo_ktest_variant(page_alloc init_on_free --append "console=ttyS0 init_on_free=1")
tarvo_ktest_variant(page_alloc page_poison --append "console=ttyS0 page_poison=1")
tarvo_ktest_variant(page_alloc normal_zone --mem 3G)

tarvo_boot_test(two_firmware_nodes_fall_back_to_each_other
  --mem 512M --smp 2 --append "console=ttyS0" --stop-at "Freeing unused kernel image"
  --qemu-arg=-object --qemu-arg=memory-backend-ram,id=m0,size=256M
  --qemu-arg=-object --qemu-arg=memory-backend-ram,id=m1,size=256M
  --qemu-arg=-numa --qemu-arg=node,memdev=m0,cpus=0
  --qemu-arg=-numa --qemu-arg=node,memdev=m1,cpus=1
  --expect "SRAT: Node 1 PXM 1 \\x5bmem 0x10000000-0x1fffffff\\x5d"
  --expect "Initmem setup node 1 \\x5bmem 0x0000000010000000-0x000000001ffdefff\\x5d$"
  --expect "Fallback order for Node 0: 0 1 $"
  --expect "Fallback order for Node 1: 1 0 $"
  --expect "Built 2 zonelists")

# Deferred memory map: on 3 GiB most of the Normal zone is initialised by the
# node's thread; an early probe grows the zone by hand and by allocating
# before that, and the counts come out exact.
tarvo_ktest_variant(mm_init deferred --mem 3G --smp 2
  --append "console=ttyS0 mm_init_probe=grow"
  --expect "node 0 deferred pages initialised in [0-9]+ms$")
tarvo_ktest_variant(mm_init fake_numa --mem 3G --smp 2
  --append "console=ttyS0 numa=fake=4"
  --expect "node 3 deferred pages initialised in [0-9]+ms$")

# Two emulated nodes on each of two firmware nodes: each processor joins
# both nodes of its own, which are local to each other.
tarvo_ktest_variant(numa_emulation two_per_firmware_node --mem 1G --smp 2
  --append "console=ttyS0 numa=fake=2U"
  --qemu-arg=-object --qemu-arg=memory-backend-ram,id=m0,size=512M
  --qemu-arg=-object --qemu-arg=memory-backend-ram,id=m1,size=512M
  --qemu-arg=-numa --qemu-arg=node,memdev=m0,cpus=0
  --qemu-arg=-numa --qemu-arg=node,memdev=m1,cpus=1
  --expect "Faking node 3 at \\x5bmem 0x0000000030000000-0x000000003fffffff\\x5d \\(256MB\\)$"
  --expect "Fallback order for Node 0: 0 1 2 3 $")
tarvo_ktest_variant(numa_emulation interleaved --mem 3G --smp 2 --append "console=ttyS0 numa=fake=4")
