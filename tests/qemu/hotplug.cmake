# Processor hot plug (generic side): start-up lines, and the hot-plug and
# cross-call suites again on four processors.
tarvo_boot_test(smp_start_up_reports_nodes_and_processors
  --append "console=ttyS0 panic=-1" --exit 0
  --expect "smp: Bringing up secondary CPUs \\.\\.\\.$"
  --expect "smp: Brought up 1 node, [0-9]+ CPUs?$"
  --forbid "fork_idle\\(\\) failed")

tarvo_ktest_variant(hotplug smp4 --smp 4)
tarvo_ktest_variant(smpcall smp4 --smp 4)
