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
