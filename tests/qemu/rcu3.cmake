# RCU leftovers: expedited grace periods, kvfree_rcu, RCU-sync gates,
# no-callback CPUs, the Tasks flavours and stall reports on several CPUs.
tarvo_ktest_variant(rcu_exp smp4 --smp 4)
tarvo_ktest_variant(rcu smp4 --smp 4)
tarvo_ktest_variant(srcu smp4 --smp 4)
tarvo_ktest_variant(rcu_tasks smp4 --smp 4)

# Callbacks of CPU 1 move to its offload thread; CPU 2 switches at run time.
tarvo_ktest_variant(rcu_nocb smp4 --smp 4 --append "console=ttyS0 rcu_nocbs=1"
  --expect "rcu: \tOffload RCU callbacks from CPUs: 1\\.$")

# The update-side settings announce themselves; an out-of-range multiplier is clamped.
tarvo_boot_test(rcu_update_settings_announced
  --append "earlyprintk=serial,ttyS0,115200 rcupdate.rcu_normal_after_boot=1 rcupdate.rcu_task_stall_info_mult=50 rcupdate.rcu_cpu_stall_timeout=7"
  --stop-at "${PANIC_END}"
  --expect "^\\[.*\\] \tNo expedited grace period [(]rcu_normal_after_boot[)]\\.$"
  --expect "\tRCU CPU stall warnings timeout set to 7 [(]rcu_cpu_stall_timeout[)]\\.$"
  --expect "\tTasks-RCU CPU stall info multiplier clamped to 10 [(]rcu_task_stall_info_mult[)]\\.$"
  --expect "\tTrampoline variant of Tasks RCU enabled\\.$"
  --expect "\tRude variant of Tasks RCU enabled\\.$"
  --expect "\tTracing variant of Tasks RCU enabled\\.$")

# A reader spinning with preemption off on another CPU past a 3-second
# timeout is reported with its CPU line (self-detected once that CPU ticks).
# An expedited grace period held off by such a CPU past 400 ms is reported too.
# The suite may run on either processor, so the spinner's may be 0 or 1.
tarvo_ktest_variant(rcu_stall smp2 --smp 2
  --append "console=ttyS0 rcupdate.rcu_cpu_stall_timeout=3 rcupdate.rcu_exp_cpu_stall_timeout=400"
  --expect "rcu: INFO: rcu_preempt (self-detected stall on CPU|detected stalls on CPUs/tasks:)$"
  --expect "rcu: \t[01]-[.O][.o][.N][.]: [(][0-9]+ (ticks this GP|GPs behind)[)] "
  --expect "rcu: INFO: rcu_preempt detected expedited stalls on CPUs/tasks: [{] [01]-[.][.][.][.] [}] [0-9]+ jiffies s: [0-9]+ root: 0x[12]/[.]$")
tarvo_ktest_variant(futex_user smp4 --smp 4)
tarvo_ktest_variant(percpu_rwsem smp4 --smp 4)
# 60 seconds of guest time each: readers on every CPU against randomised updates.
tarvo_ktest_variant(rcu_stress smp4 --smp 4)
