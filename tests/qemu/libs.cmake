# Library boot tests: a warning site reported through the bug table names
# its file and line; a once-warning prints on its first trap and again only
# after the once flags are cleared; a BUG site names its file and line.
tarvo_boot_test(warning_site_reports_file_and_line_once
  --append "console=ttyS0" --ktest bug_table
  --expect "------------\\x5b cut here \\x5d------------$"
  --expect "WARNING: CPU: 0 PID: 1 at \\S+/lib/bug_ktest\\.cpp:[0-9]+ warn_once_site\\+0x[0-9a-f]+/0x[0-9a-f]+$"
  --expect "RIP: 0010:warn_once_site\\+0x"
  --expect "WARNING: CPU: 0 PID: 1 at \\S+/lib/bug_ktest\\.cpp:[0-9]+ warn_once_site"
  --expect "ktest: ok bug_table.once_warning_reports_first_time_only"
  --expect "kernel BUG at \\S+/lib/bug_ktest\\.cpp:[0-9]+!$")
tarvo_ktest_variant(syscall_info smp2 --smp 2)
