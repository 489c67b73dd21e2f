# Asking for memory encryption on a machine without it changes nothing, on
# either vendor's identity.
tarvo_ktest_variant(mem_encrypt option_on --append "console=ttyS0 mem_encrypt=on"
  --forbid "Memory Encryption Features active")
tarvo_ktest_variant(mem_encrypt intel --append "console=ttyS0 mem_encrypt=on"
  --qemu-arg=-cpu --qemu-arg=max,vendor=GenuineIntel --forbid "Memory Encryption Features active")
# Mapping into a separate table without 1 GiB pages: 2 MiB pages instead.
tarvo_ktest_variant(cpa_pgd no_gbpages --qemu-arg=-cpu --qemu-arg=max,pdpe1gb=off)
