# Scheduler boots: the preemption model chosen at boot and the scheduler clock's mode.
tarvo_boot_test(sched_default_model_is_voluntary_and_clock_mode_is_reported
  --append "console=ttyS0 panic=-1" --exit 0
  --expect "Dynamic Preempt: voluntary$"
  --expect "sched_clock: Marking (stable|unstable) \\(-?[0-9]+, -?[0-9]+\\)(->|<-)\\(-?[0-9]+, -?[0-9]+\\)$"
  --forbid "Dynamic Preempt: (none|full)"
  --forbid "scheduling while atomic")

tarvo_boot_test(sched_preempt_full_at_boot
  --append "console=ttyS0 preempt=full panic=-1" --exit 0
  --expect "Dynamic Preempt: full$"
  --forbid "Dynamic Preempt: voluntary")

tarvo_boot_test(sched_preempt_unknown_word_keeps_voluntary
  --append "console=ttyS0 preempt=lazy panic=-1" --exit 0
  --expect "Dynamic Preempt: unsupported mode: lazy$"
  --expect "Dynamic Preempt: voluntary$")

# The scheduler suite with tight time bounds: nice shares, round-robin
# slices, the real-time limit and the deadline share, under instruction counting.
tarvo_boot_test(sched_suite_under_instruction_counting
  --icount --append "console=ttyS0 sched_ktest_strict=1" --ktest sched)

# Wake-up paths across processors: the remote wake list, concurrent wakers, kicks.
tarvo_ktest_variant(wakeup smp4 --smp 4)

# The text reports with tasks that run at once on other processors.
tarvo_ktest_variant(sched_show smp4 --smp 4)

# The same suite on four processors, kept to the processor it starts on.
tarvo_boot_test(sched_suite_on_four_processors_under_instruction_counting
  --icount --smp 4 --append "console=ttyS0 sched_ktest_strict=1" --ktest sched)

# The tick's scheduler side: the high-resolution tick ends slices between
# ticks, and processor 3, outside the tick housekeeping set, gets the remote
# tick once a second.
tarvo_boot_test(sched_tick_suite_on_four_processors_under_instruction_counting
  --icount --smp 4 --append "console=ttyS0 nohz_full=3 sched_tick_ktest_strict=1" --ktest sched_tick)
