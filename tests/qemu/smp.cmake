# Processors: the others started at boot and the IPI suite on several
# machine shapes.
tarvo_boot_test(smp_four_processors_come_up
  --smp 4 --append "console=ttyS0"
  --stop-at "Run /sbin/init as init process"
  --expect "smpboot: Allowing 4 CPUs, 0 hotplug CPUs$"
  --expect "setup_percpu: NR_CPUS:[0-9]+ nr_cpumask_bits:4 nr_cpu_ids:4 nr_node_ids:1$"
  --expect "smpboot: CPU0: "
  --expect "smp: Bringing up secondary CPUs \\.\\.\\.$"
  --expect "x86: Booting SMP configuration:$"
  --expect "\\.\\.\\.\\. node  #0, CPUs:      #1 #2 #3$"
  --expect "smp: Brought up 1 node, 4 CPUs$"
  --expect "smpboot: Total of 4 processors activated"
  --forbid "do_boot_cpu failed"
  --forbid "APIC delivery error"
  --forbid "Shutting down cpus with NMI")

tarvo_boot_test(smp_sixteen_processors_use_physical_flat
  --smp 16 --append "console=ttyS0"
  --stop-at "Run /sbin/init as init process"
  --expect "Switched APIC routing to physical flat\\.$"
  --expect "smp: Brought up 1 node, 16 CPUs$")

tarvo_boot_test(smp_possible_cpus_and_maxcpus_limit_the_map
  --smp 4 --append "console=ttyS0 possible_cpus=2"
  --stop-at "Run /sbin/init as init process"
  --expect "smpboot: Allowing 2 CPUs, 0 hotplug CPUs$"
  --expect "smp: Brought up 1 node, 2 CPUs$")

tarvo_ktest_variant(smp smp4 --smp 4 --expect "Shutting down cpus with NMI$")
tarvo_ktest_variant(smp topology --smp 4,cores=2,threads=2 --qemu-arg=-cpu --qemu-arg=max,vendor=GenuineIntel)

# irq_work and softirqs with more than one processor: work runs where it was queued.
tarvo_ktest_variant(softirq smp2 --smp 2)

# Wound/wait mutexes with workers on every processor: locks taken in crossing orders.
tarvo_ktest_variant(ww_mutex smp4 --smp 4)

# Lines, threads and the spurious detector with the line's vector on whichever processor it targets.
tarvo_ktest_variant(irq smp4 --smp 4)
# Priority inheritance with the waiters and owners spread over processors.
tarvo_ktest_variant(rtmutex smp4 --smp 4)
# Lock types and membarrier with their threads spread over processors.
tarvo_ktest_variant(locking smp4 --smp 4)
tarvo_ktest_variant(membarrier smp4 --smp 4)
