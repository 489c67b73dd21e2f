# Per-CPU chunks beyond the first on several processors: every unit of a
# vmalloc-backed chunk is mapped and reached through its processor's offset.
tarvo_ktest_variant(percpu smp4 --smp 4)
