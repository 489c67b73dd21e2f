# Frequency governor and pressure stall accounting: the suites ktest.sugov
# and ktest.psi run on one processor; the governor suite again on two, where
# the busy thread's processor is not the one running the suite.
tarvo_ktest_variant(sugov smp2 --smp 2)
