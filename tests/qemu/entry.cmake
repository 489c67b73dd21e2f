# System-call entry, exceptions and NMIs.

# The x32 numbering reaches its table only with "syscall.x32".
add_test(NAME ktest.entry.x32 COMMAND ${QEMU_RUN} --append "console=ttyS0 syscall.x32=1" --ktest entry
  --expect "Enabled x32 syscalls$")
set_tests_properties(ktest.entry.x32 PROPERTIES TIMEOUT 300)

# User faults are reported as the task is killed.
tarvo_boot_test(user_faults_log_their_traps
  --append "console=ttyS0" --ktest entry
  --expect "traps: ring3/[0-9]+\\x5b[0-9]+\\x5d trap divide error ip:[0-9a-f]+ sp:[0-9a-f]+ error:0$"
  --expect "traps: ring3/[0-9]+\\x5b[0-9]+\\x5d trap invalid opcode ip:"
  --expect "traps: ring3/[0-9]+\\x5b[0-9]+\\x5d trap int3 ip:"
  --expect "traps: ring3/[0-9]+\\x5b[0-9]+\\x5d general protection fault ip:[0-9a-f]+ sp:[0-9a-f]+ error:0$"
  --expect "traps: ring3/[0-9]+\\x5b[0-9]+\\x5d trap alignment check ip:"
  --expect "traps: ring3/[0-9]+\\x5b[0-9]+\\x5d trap stack segment ip:"
  --forbid "Oops|BUG:|general protection fault:|Unexpected kernel single-step")

# An NMI from outside that nobody claims is reported and survived.
tarvo_boot_test(unknown_external_nmi_is_reported
  --append "console=ttyS0" --ktest nmi
  --qmp-at "nmi: waiting for an external NMI=>inject-nmi"
  --expect "Uhhuh\\. NMI received for unknown reason [0-9a-f][0-9a-f] on CPU 0\\.$"
  --expect "Dazed and confused, but trying to continue$"
  --expect "nmi: survived$")

# A kernel stack overrun stops at the guard page below the stack.
tarvo_boot_test(kernel_stack_overrun_hits_the_guard_page
  --append "console=ttyS0 panic=-1 ktest=stack_guard_crash" --exit 0
  --expect "BUG: task stack guard page was hit at [^ ]+ \\(stack is [^ ]+\\.\\.[^ ]+\\)$"
  --expect "Kernel panic - not syncing: ")

# "randomize_kstack_offset" is an early option of the kernel's, not a word for process 1.
tarvo_boot_test(randomize_kstack_offset_is_taken_at_boot
  --append "console=ttyS0 panic=-1 randomize_kstack_offset=off" --exit 0
  --stop-at "Run /sbin/init as init process"
  --forbid "Unknown kernel command line parameters"
  --forbid "Malformed early option")
tarvo_boot_test(randomize_kstack_offset_rejects_other_words
  --append "console=ttyS0 panic=-1 randomize_kstack_offset=maybe" --exit 0
  --stop-at "Run /sbin/init as init process"
  --expect "Malformed early option 'randomize_kstack_offset'$")

# The entries with a second processor: the LDT and 16-bit stack cases stay
# on the processor they start on.
tarvo_ktest_variant(entry smp2 --smp 2)

# Tracked user/kernel transitions on every processor, with nothing to warn about.
tarvo_boot_test(user_transitions_are_tracked_without_warnings
  --append "console=ttyS0" --smp 2 --ktest context_tracking
  --forbid "WARNING:|Invalid context tracking")

# The vsyscall page: calls emulated, refusals reported; "xonly" is the
# default and stays when the option names no mode.
tarvo_boot_test(vsyscall_refusals_are_reported
  --append "console=ttyS0 vsyscall=maybe" --ktest vsyscall
  --expect "Malformed early option 'vsyscall'$"
  --expect "ring3/[0-9]+\\x5b[0-9]+\\x5d vsyscall fault \\(exploit attempt\\?\\) ip:ffffffffff600400 cs:33 sp:[0-9a-f]+ ax:[0-9a-f]+ si:0 di:ffff888000001000$"
  --expect "misaligned vsyscall \\(exploit attempt or buggy program\\) -- look up the vsyscall kernel parameter if you need a workaround ip:ffffffffff600010 "
  --expect "vsyscall with bad stack \\(exploit attempt\\?\\) ip:ffffffffff600400 cs:33 sp:1000 "
  --expect "vsyscall read attempt denied -- look up the vsyscall kernel parameter if you need a workaround ip:"
  --forbid "vsyscall attempted with|WARNING:|Oops|BUG:")
tarvo_boot_test(vsyscall_emulate_mode_reads_the_page
  --append "console=ttyS0 vsyscall=emulate" --ktest vsyscall
  --forbid "vsyscall read attempt denied|WARNING:|Oops|BUG:")
tarvo_boot_test(vsyscall_none_refuses_every_call
  --append "console=ttyS0 vsyscall=none" --ktest vsyscall
  --expect "ring3/[0-9]+\\x5b[0-9]+\\x5d vsyscall attempted with vsyscall=none ip:ffffffffff600400 "
  --forbid "vsyscall fault|misaligned vsyscall|WARNING:|Oops|BUG:")

# "vdso32=" takes 0 or 1; anything above turns the 32-bit vDSO off.
tarvo_boot_test(vdso32_values_above_one_disable_it
  --append "console=ttyS0 panic=-1 vdso32=2" --exit 0
  --stop-at "Run /sbin/init as init process"
  --expect "vdso32 values other than 0 and 1 are no longer allowed\\x3b vdso disabled$")
