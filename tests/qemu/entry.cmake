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
  --forbid "Oops|BUG:|general protection fault:")
