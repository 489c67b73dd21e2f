# Instruction decoder and the emulation built on it.

# Blocked descriptor-table instructions are reported (debug level, hence
# ignore_loglevel), a destination that cannot be written ends the task, and
# no more than five reports pass the rate limit.
set(UMIP_PREFIX "umip: ring3/[0-9]+\\x5b[0-9]+\\x5d ip:[0-9a-f]+ sp:[0-9a-f]+: ")
tarvo_boot_test(umip_reports_emulated_instructions
  --append "console=ttyS0 ignore_loglevel" --ktest umip
  --expect "${UMIP_PREFIX}SIDT instruction cannot be used by applications\\.$"
  --expect "${UMIP_PREFIX}For now, expensive software emulation returns the result\\.$"
  --expect "${UMIP_PREFIX}segfault in emulation\\. error6$"
  --expect "${UMIP_PREFIX}SIDT instruction cannot be used by applications\\.$"
  --expect "${UMIP_PREFIX}For now, expensive software emulation returns the result\\.$"
  --forbid "SGDT instruction cannot be used"
  --forbid "Oops|BUG:|general protection fault")

# A kernel access to a non-canonical address: the report decodes the
# faulting instruction and names the address it used.
tarvo_boot_test(kernel_gp_names_the_noncanonical_address
  --append "console=ttyS0 panic=-1 oops=panic ktest=gp_noncanonical_crash" --exit 0
  --expect "general protection fault, probably for non-canonical address 0xdead000000000010"
  --expect "Kernel panic - not syncing: ")
