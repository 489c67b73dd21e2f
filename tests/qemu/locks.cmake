# Boots for locks, RCU and futexes.
tarvo_boot_test(rcu_announces_its_configuration
  --append "earlyprintk=serial,ttyS0,115200 rcutree.blimit=20 rcutree.kthread_prio=120"
  --stop-at "${PANIC_END}"
  --expect "rcu: Preemptible hierarchical RCU implementation\\.$"
  --expect "rcu: \tRCU restricting CPUs from NR_CPUS=64 to nr_cpu_ids=1\\.$"
  --expect "rcu: \tBoot-time adjustment of callback invocation limit to 20\\.$"
  --expect "sanitize_kthread_prio: Limited prio to 99 from 120$"
  --expect "rcu: Adjusting geometry for rcu_fanout_leaf=16, nr_cpu_ids=1$")

# The chain walk's depth limit warns once per limit value.
tarvo_boot_test(rtmutex_depth_limit_warns
  --append "console=ttyS0"
  --ktest rtmutex
  --expect "Maximum lock depth 0 reached task: ")

# A reader switched out inside its section, then spinning with preemption
# off past a 3-second stall timeout, holds up the grace period; the
# grace-period kthread, kept off the only processor, reports its starvation.
tarvo_boot_test(rcu_stall_blocked_reader
  --append "console=ttyS0 rcupdate.rcu_cpu_stall_timeout=3"
  --ktest rcu_stall
  --expect "rcu: INFO: rcu_preempt detected stalls on CPUs/tasks:$"
  --expect "rcu: \tTasks blocked on level-0 rcu_node [(]CPUs 0-0[)]: P[0-9]+/1:b[.][.]l$"
  --expect "\t[(]detected by 0, t=[0-9]+ jiffies, g=-?[0-9]+, q=[0-9]+ ncpus=1[)]$"
  --expect "rcu: rcu_preempt kthread starved for [0-9]+ jiffies! g-?[0-9]+ f0x[0-9a-f]+ RCU_GP_[A-Z_]+[(][0-9][)] ->state=0x[0-9a-f]+ ->cpu=0$"
  --expect "rcu: \tUnless rcu_preempt kthread gets sufficient CPU time, OOM is now expected behavior\.$")

# The grace-period machinery dumped while a switched-out reader holds a grace period up.
tarvo_ktest_variant(rcu_stall_diag dumps
  --expect "rcu: rcu_preempt: wait state: RCU_GP_[A-Z_]+[(][0-9][)] ->state: 0x[0-9a-f]+ ->rt_priority 0 delta ->gp_start [0-9]+ "
  --expect "rcu: \trcu_node 0:0 ->gp_seq -?[0-9]+ ->gp_seq_needed -?[0-9]+ ->qsmask 0x0 [.][.][.]G ->n_boosts 0$"
  --expect "rcu: RCU callbacks invoked since boot: [0-9]+$"
  --expect "rcu: rcu_fwd_progress_check: GP age [0-9]+ jiffies$")

# A wake-op with a shift of 40 is told to fix itself.
tarvo_ktest_variant(futex shift_warning
  --expect "futex_wake_op: .+ tries to shift op by 40. fix this program$")
