# Frequency governor and pressure stall accounting: the suites ktest.sugov
# and ktest.psi run on one processor, where the timers their threads sleep
# on fire; the busy-thread cases bind to processor 1 when there is one.
