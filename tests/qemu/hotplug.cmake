# Processor hot plug (generic side): start-up lines, and the hot-plug and
# cross-call suites again on four processors.
tarvo_boot_test(smp_start_up_reports_nodes_and_processors
  --append "console=ttyS0 panic=-1" --exit 0
  --expect "smp: Bringing up secondary CPUs \\.\\.\\.$"
  --expect "smp: Brought up 1 node, [0-9]+ CPUs?$"
  --forbid "fork_idle\\(\\) failed")

tarvo_ktest_variant(hotplug smp4 --smp 4)
tarvo_ktest_variant(smpcall smp4 --smp 4)

# All secondary processors at once: freeze/thaw and shutdown on four, SMT
# switched off and on where leaf 0xB shows two threads per core.
tarvo_ktest_variant(cpu_freeze smp4 --smp 4)
tarvo_ktest_variant(cpu_freeze smt --smp 4,cores=2,threads=2 --qemu-arg=-cpu --qemu-arg=max,vendor=GenuineIntel)
tarvo_ktest_variant(hotplug smt --smp 4,cores=2,threads=2 --qemu-arg=-cpu --qemu-arg=max,vendor=GenuineIntel)
