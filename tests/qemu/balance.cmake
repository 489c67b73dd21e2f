# Load balancing and wake-up placement on four processors. The plain
# ktest.balance run (one processor) skips its cases; this one does the work.
tarvo_ktest_variant(balance smp4 --smp 4 --append "console=ttyS0 balance_standin_domains"
  --expect "balance: wakeup_finds_idle_sibling on 4 processors with scheduling domains$"
  --expect "balance: idle_processor_pulls_on_newidle on 4 processors"
  --expect "balance: affinity_masks_hold on 4 processors"
  --expect "balance: burst_spreads_evenly on 4 processors")
