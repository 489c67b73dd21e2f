# Time on every processor: a local tick on each CPU, timers and hrtimers
# firing where they were queued, hot-plug hand-over, TSC synchronisation,
# and the lockup detectors under a test trigger.
tarvo_ktest_variant(tick_smp smp4 --smp 4)
