# Real-time and deadline push/pull, migration-disabled sections and the
# scheduler's hot-plug steps, on four processors (one processor only prints
# skip lines). A processor that went down with tasks left on it is a failure.
tarvo_ktest_variant(rtpush smp4 --smp 4 --forbid "Dying CPU not properly vacated")
