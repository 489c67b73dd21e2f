# Time on every processor: a local tick on each CPU, timers and hrtimers
# firing where they were queued, hot-plug hand-over, TSC synchronisation,
# and the lockup detectors under a test trigger.
tarvo_ktest_variant(tick_smp smp4 --smp 4)

# With the vendor's rule that lets the TSC be trusted across CPUs, every
# secondary CPU runs the warp test against the boot CPU and passes it.
tarvo_boot_test(tick2_tsc_sync_passes_on_every_cpu
  --smp 4 --qemu-arg=-cpu --qemu-arg=max,vendor=GenuineIntel
  --append "console=ttyS0 loglevel=8 dyndbg=\"file tsc_sync.cpp +p\""
  --stop-at "Run /sbin/init as init process"
  --expect "TSC synchronization \\[CPU#0 -> CPU#1\\]: passed$"
  --expect "TSC synchronization \\[CPU#0 -> CPU#2\\]: passed$"
  --expect "TSC synchronization \\[CPU#0 -> CPU#3\\]: passed$"
  --expect "smp: Brought up 1 node, 4 CPUs$"
  --forbid "Measured [0-9]+ cycles TSC warp"
  --forbid "NMI watchdog: Enabled")

# Stalls made on purpose: preemption off, interrupts off (the test cycle
# counter stands in for the missing performance counters), a task blocked.
tarvo_boot_test(tick2_lockup_detectors_report_stalls
  --append "console=ttyS0 watchdog_test_pmu" --ktest lockup
  --expect "NMI watchdog: Enabled\\. Permanently consumes one hw-PMU counter\\.$"
  --expect "watchdog: BUG: soft lockup - CPU#0 stuck for [0-9]+s! \\[init:1\\]$"
  --expect "NMI watchdog: Watchdog detected hard LOCKUP on cpu 0$"
  --expect "INFO: task hung_d:[0-9]+ blocked for more than [0-9]+ seconds\\.$"
  --expect "\"echo 0 > /proc/sys/kernel/hung_task_timeout_secs\" disables this message\\.$"
  --forbid "task hung_killable"
  --forbid "task init:1 blocked")
tarvo_ktest_variant(timer_list smp2 --smp 2)
