# RCU leftovers: expedited grace periods, kvfree_rcu, RCU-sync gates,
# no-callback CPUs, the Tasks flavours and stall reports on several CPUs.
tarvo_ktest_variant(rcu_exp smp4 --smp 4)
tarvo_ktest_variant(rcu smp4 --smp 4)
tarvo_ktest_variant(srcu smp4 --smp 4)
