# Frequency governor and pressure stall accounting: ktest.sugov and
# ktest.psi run on one processor; again on four, where the suites' threads
# share the processor of the suite.
tarvo_ktest_variant(psi smp4 --smp 4)
