# Frequency governor and pressure stall accounting: ktest.sugov and
# ktest.psi run on one processor; again on four, where the governor's
# policy can be shared and idle processors weigh nothing in the pressure.
# The suites' threads share the processor of the suite.
tarvo_ktest_variant(psi smp4 --smp 4)
tarvo_ktest_variant(sugov smp4 --smp 4)
