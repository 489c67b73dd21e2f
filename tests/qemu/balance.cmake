# Load balancing and wake-up placement on four processors, flat and as two
# nodes. The plain ktest.balance run (one processor) skips its cases.
set(BALANCE_EXPECT
  --expect "balance: wakeup_finds_idle_sibling on 4 processors with scheduling domains$"
  --expect "balance: idle_processor_pulls_on_newidle on 4 processors"
  --expect "balance: affinity_masks_hold on 4 processors"
  --expect "balance: burst_spreads_evenly on 4 processors"
  --expect "balance: fork_and_exec_place_on_the_idlest_processor on 4 processors"
  --expect "balance: energy_aware_wakeup_picks_the_cheaper_processor on 4 processors")
tarvo_ktest_variant(balance smp4 --smp 4 ${BALANCE_EXPECT})
tarvo_ktest_variant(balance numa --mem 512M --smp 4
  --qemu-arg=-object --qemu-arg=memory-backend-ram,id=m0,size=256M
  --qemu-arg=-object --qemu-arg=memory-backend-ram,id=m1,size=256M
  --qemu-arg=-numa --qemu-arg=node,memdev=m0,cpus=0-1,nodeid=0
  --qemu-arg=-numa --qemu-arg=node,memdev=m1,cpus=2-3,nodeid=1
  ${BALANCE_EXPECT})
