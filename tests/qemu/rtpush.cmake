# Real-time and deadline push/pull, migration-disabled sections and the
# scheduler's hot-plug steps, on four processors (one processor only prints
# skip lines). A processor that went down with tasks left on it is a failure.
tarvo_ktest_variant(rtpush smp4 --smp 4 --forbid "Dying CPU not properly vacated")

# Under instruction counting every push and pull lands within a tick.
tarvo_boot_test(rtpush_moves_within_a_tick_under_instruction_counting
  --icount --smp 4 --append "console=ttyS0 rtpush_ktest_strict=1" --ktest rtpush
  --forbid "Dying CPU not properly vacated")
