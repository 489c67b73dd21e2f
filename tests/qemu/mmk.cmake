# Boot tests of the object, vmalloc and per-CPU allocators, the kernel page
# tables and the page-fault reports.
set(MMK_OOPS_END "\\x5b end Kernel panic - not syncing: Fatal exception")

tarvo_boot_test(memory_setup_reports_its_layout_and_protects_the_image
  --append "console=ttyS0 panic=-1" --exit 0
  --expect "x86/PAT: Configuration \\x5b0-7\\x5d: WB  WC  UC- UC  WB  WP  UC- WT  $"
  --expect "percpu: Embedded [0-9]+ pages/cpu s[0-9]+ r[0-9]+ d[0-9]+ u[0-9]+$"
  --expect "SLUB: HWalign=64, Order=0-3, MinObjects=0, CPUs=1, Nodes=1$"
  --expect "Freeing unused kernel image \\(initmem\\) memory: [0-9]+K$"
  --expect "Write protecting the kernel read-only data: [0-9]+k$"
  --expect "x86/mm: Checked W\\+X mappings: passed, no W\\+X pages found\\.$"
  --forbid "Kernel/User page tables isolation"
  --forbid "W\\+X mappings: FAILED")

tarvo_boot_test(pti_on_forces_page_table_isolation
  --append "console=ttyS0 pti=on panic=-1" --exit 0
  --expect "Kernel/User page tables isolation: force enabled on command line\\.$"
  --expect "Kernel/User page tables isolation: enabled$"
  --expect "x86/mm: Checked W\\+X mappings: passed")

# 4-level paging on a processor without 5-level paging: the same layout.
tarvo_boot_test(four_level_paging_boots_alike
  --append "console=ttyS0 panic=-1" --exit 0 --qemu-arg=-cpu --qemu-arg=max,la57=off
  --expect "Using GB pages for direct mapping$"
  --expect "x86/mm: Checked W\\+X mappings: passed")

tarvo_boot_test(null_dereference_is_reported_as_such
  --append "console=ttyS0 mm_probe=null oops=panic panic=-1" --stop-at "${MMK_OOPS_END}"
  --expect "BUG: kernel NULL pointer dereference, address: 0000000000000000$"
  --expect "#PF: supervisor read access in kernel mode$"
  --expect "#PF: error_code\\(0x0000\\) - not-present page$"
  --expect "Oops: 0000 \\x5b#1\\x5d"
  --forbid "mm_probe: read")

tarvo_boot_test(write_to_read_only_data_faults
  --append "console=ttyS0 mm_probe=rodata oops=panic panic=-1" --stop-at "${MMK_OOPS_END}"
  --expect "mm_probe: nofault write: -14$"
  --expect "BUG: unable to handle page fault for address: ffffffff8"
  --expect "#PF: supervisor write access in kernel mode$"
  --expect "#PF: error_code\\(0x0003\\) - permissions violation$"
  --expect "Oops: 0003 \\x5b#1\\x5d"
  --forbid "mm_probe: rodata now")

tarvo_boot_test(supervisor_read_of_user_memory_is_an_oops
  --append "console=ttyS0 mm_probe=smap oops=panic panic=-1" --stop-at "${MMK_OOPS_END}"
  --expect "BUG: unable to handle page fault for address: 0000000000010000$"
  --expect "#PF: supervisor read access in kernel mode$"
  --expect "#PF: error_code\\(0x0000\\) - not-present page$"
  --forbid "mm_probe: fixed up")

tarvo_boot_test(usercopy_beyond_a_slab_object_is_refused
  --append "console=ttyS0 mm_probe=usercopy oops=panic panic=-1" --stop-at "${MMK_OOPS_END}"
  --expect "usercopy: Kernel memory exposure attempt detected from SLUB object 'kmalloc-64' \\(offset 0, size 65\\)!$"
  --expect "kernel BUG at"
  --forbid "mm_probe: copy went ahead")

tarvo_boot_test(slub_debug_reports_a_one_byte_overrun
  --append "console=ttyS0 slub_debug=FZPU mm_probe=redzone panic=-1" --exit 0
  --expect "BUG kmalloc-64 \\(Not tainted\\): Right Redzone overwritten$"
  --expect "0x\\S+-0x\\S+ @offset=0\\. First byte 0x78 instead of 0xcc$"
  --expect "FIX kmalloc-64: Restoring Right Redzone 0x\\S+-0x\\S+=0xcc$"
  --expect "mm_probe: done")

tarvo_boot_test(slub_debug_reports_a_use_after_free
  --append "console=ttyS0 slub_debug=FZPU mm_probe=poison panic=-1" --exit 0
  --expect "BUG mm_probe \\(Not tainted\\): Poison overwritten$"
  --expect "First byte 0x78 instead of 0x6b$"
  --expect "FIX mm_probe: Restoring Poison "
  --expect "mm_probe: done, same object")

# 1 GiB pages in the direct map need memory past the first GiB boundaries.
tarvo_ktest_variant(pageattr gbpages --mem 4G --expect "DirectMap1G: +[1-9][0-9]* kB$")
# The direct map over memory with a hole below 4 GiB, with and without 1 GiB pages.
tarvo_ktest_variant(direct_map above_4g --mem 3G --expect "Using GB pages for direct mapping$")
tarvo_ktest_variant(direct_map nogbpages --mem 3G --append "console=ttyS0 nogbpages"
  --forbid "Using GB pages")
