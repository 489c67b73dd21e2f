# Asking for memory encryption on a machine without it changes nothing, on
# either vendor's identity.
tarvo_ktest_variant(mem_encrypt option_on --append "console=ttyS0 mem_encrypt=on"
  --forbid "Memory Encryption Features active")
tarvo_ktest_variant(mem_encrypt intel --append "console=ttyS0 mem_encrypt=on"
  --qemu-arg=-cpu --qemu-arg=max,vendor=GenuineIntel --forbid "Memory Encryption Features active")
# Mapping into a separate table without 1 GiB pages: 2 MiB pages instead.
tarvo_ktest_variant(cpa_pgd no_gbpages --qemu-arg=-cpu --qemu-arg=max,pdpe1gb=off)
# The lockless per-CPU lists with several processors, and with the
# compare-exchange emulated.
tarvo_ktest_variant(slab smp4 --smp 4)
tarvo_ktest_variant(slab no_cx16 --smp 2 --qemu-arg=-cpu --qemu-arg=max,cx16=off)
# Freeing the object at the head of the CPU's list again stops the kernel.
tarvo_boot_test(slab_double_free_stops_the_kernel
  --append "console=ttyS0 mm_probe=double_free panic=-1" --exit 0
  --expect "Kernel panic - not syncing: slab_free: double free of \\S+ in cache kmalloc-64$"
  --forbid "mm_probe: freed twice")
# The CPU entry area on four processors, on Intel (debug store), and with
# page-table isolation forced on.
tarvo_ktest_variant(cpu_entry_area smp4 --smp 4)
tarvo_ktest_variant(cpu_entry_area intel --smp 2 --qemu-arg=-cpu --qemu-arg=max,vendor=GenuineIntel)
tarvo_ktest_variant(cpu_entry_area pti_on --smp 2 --append "console=ttyS0 pti=on"
  --expect "Kernel/User page tables isolation: enabled$")
