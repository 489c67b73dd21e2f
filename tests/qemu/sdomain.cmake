# Scheduling domains: the attach report of "sched_verbose" on several
# machine shapes, and the domain suite.

# Four cores sharing one cache: one cache level with a group per processor
# (the package level spans the same processors and is dropped).
tarvo_boot_test(sched_domains_four_processors_report_their_levels
  --smp 4 --append "console=ttyS0 ignore_loglevel sched_verbose"
  --stop-at "Run /sbin/init as init process"
  --expect "CPU0 attaching sched-domain\\(s\\):$"
  --expect " domain-0: span=0-3 level=MC$"
  --expect "  groups: 0:\\{ span=0 \\}, 1:\\{ span=1 \\}, 2:\\{ span=2 \\}, 3:\\{ span=3 \\}$"
  --expect "CPU3 attaching sched-domain\\(s\\):$"
  --expect "  groups: 3:\\{ span=3 \\}, 0:\\{ span=0 \\}, 1:\\{ span=1 \\}, 2:\\{ span=2 \\}$"
  --expect "root domain span: 0-3 \\(max cpu_capacity = 1024\\)$"
  --forbid "ERROR: |BUG: arch topology borken|level=DIE")

# Two cores of two threads sharing a cache: SMT inside MC; the cluster and
# package levels add nothing and are dropped.
tarvo_boot_test(sched_domains_smt_and_cache_levels
  --smp 4,cores=2,threads=2 --qemu-arg=-cpu --qemu-arg=max,vendor=GenuineIntel
  --append "console=ttyS0 ignore_loglevel sched_verbose"
  --stop-at "Run /sbin/init as init process"
  --expect "CPU0 attaching sched-domain\\(s\\):$"
  --expect " domain-0: span=0-1 level=SMT$"
  --expect "  groups: 0:\\{ span=0 \\}, 1:\\{ span=1 \\}$"
  --expect "  domain-1: span=0-3 level=MC$"
  --expect "   groups: 0:\\{ span=0-1 cap=2048 \\}, 2:\\{ span=2-3 cap=2048 \\}$"
  --forbid "ERROR: |level=CLS|level=DIE")

# Two firmware nodes inside one package: a NUMA level above each node's
# processors (the node level equals the cache level and is dropped).
tarvo_boot_test(sched_domains_numa_level_over_two_nodes
  --mem 512M --smp 4 --append "console=ttyS0 ignore_loglevel sched_verbose"
  --qemu-arg=-object --qemu-arg=memory-backend-ram,id=m0,size=256M
  --qemu-arg=-object --qemu-arg=memory-backend-ram,id=m1,size=256M
  --qemu-arg=-numa --qemu-arg=node,memdev=m0,cpus=0-1,nodeid=0
  --qemu-arg=-numa --qemu-arg=node,memdev=m1,cpus=2-3,nodeid=1
  --stop-at "Run /sbin/init as init process"
  --expect "CPU0 attaching sched-domain\\(s\\):$"
  --expect " domain-0: span=0-1 level=MC$"
  --expect "  domain-1: span=0-3 level=NUMA$"
  --expect "   groups: 0:\\{ span=0-1 cap=2048 \\}, 2:\\{ span=2-3 cap=2048 \\}$"
  --forbid "ERROR: ")

tarvo_ktest_variant(sched_domain smp4 --smp 4)
tarvo_ktest_variant(sched_domain numa --mem 512M --smp 4
  --qemu-arg=-object --qemu-arg=memory-backend-ram,id=m0,size=256M
  --qemu-arg=-object --qemu-arg=memory-backend-ram,id=m1,size=256M
  --qemu-arg=-numa --qemu-arg=node,memdev=m0,cpus=0-1,nodeid=0
  --qemu-arg=-numa --qemu-arg=node,memdev=m1,cpus=2-3,nodeid=1)

# A relax level that does not parse is reported and the default kept.
tarvo_boot_test(sched_relax_domain_level_rejects_garbage
  --append "console=ttyS0 relax_domain_level=x"
  --stop-at "Run /sbin/init as init process"
  --expect "Unable to set relax_domain_level$")
