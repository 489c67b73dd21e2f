# The rcu_node tree with two leaves of two CPUs under one root, laid out at boot.
tarvo_ktest_variant(rcu_tree fanout2 --smp 4
  --append "console=ttyS0 rcutree.rcu_fanout_leaf=2 rcutree.dump_tree=1"
  --expect "rcu: Adjusting geometry for rcu_fanout_leaf=2, nr_cpu_ids=4$"
  --expect "rcu: rcu_node tree layout dump$"
  --expect "rcu:  0:3 \\^0  $"
  --expect "rcu:  0:1 \\^0  2:3 \\^1  $")
tarvo_ktest_variant(rcu fanout2 --smp 4 --append "console=ttyS0 rcutree.rcu_fanout_leaf=2")
tarvo_ktest_variant(rcu_exp fanout2 --smp 4 --append "console=ttyS0 rcutree.rcu_fanout_leaf=2")
# 60 seconds of readers against randomised updates with the quiescent states climbing two levels.
tarvo_ktest_variant(rcu_stress fanout2 --smp 4 --append "console=ttyS0 rcutree.rcu_fanout_leaf=2")
# Callbacks run in the per-CPU rcuc threads; the grace-period kthread runs FIFO.
tarvo_ktest_variant(rcu rcuc --smp 4
  --append "console=ttyS0 rcutree.use_softirq=0 rcutree.kthread_prio=10"
  --expect "rcu: \tRCU_SOFTIRQ processing moved to rcuc kthreads\\.$")
tarvo_ktest_variant(rcu_defer smp4 --smp 4)
