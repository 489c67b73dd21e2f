# Task groups and bandwidth.

# The quota and shares cases with tight bounds, under instruction counting,
# on one processor and on four.
tarvo_boot_test(tgroup_suite_under_instruction_counting
  --icount --append "console=ttyS0 tgroup_ktest_strict=1" --ktest tgroup)
tarvo_ktest_variant(tgroup smp4 --smp 4)
