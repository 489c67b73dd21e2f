# The kernel log, consoles, oops reports and restarts, booted for real.

tarvo_boot_test(log_buf_len_moves_the_log_to_a_larger_ring
  --append "console=ttyS0 panic=-1 log_buf_len=1M" --exit 0
  --expect "printk: log_buf_len: 1048576 bytes$"
  --expect "printk: early log buf free: [0-9]+\\([0-9]+%\\)$"
  --expect "Kernel panic - not syncing: ")

tarvo_boot_test(boot_console_hands_over_to_the_serial_console
  --append "earlyprintk=serial,ttyS0 console=ttyS0 panic=-1" --exit 0
  --expect "printk: bootconsole \\x5bearlyser0\\x5d enabled$"
  --expect "printk: console \\x5bttyS0\\x5d enabled$"
  --expect "printk: bootconsole \\x5bearlyser0\\x5d disabled$"
  --expect "Kernel panic - not syncing: ")

# loglevel=3 keeps a warning off the console; the ring still has it (the
# suite reads it back, and its verdict is the exit status: its report lines
# are below the console level too).
tarvo_boot_test(console_level_filters_the_console_not_the_ring
  --append "console=ttyS0 loglevel=3 ktest=printk_levels" --exit 33
  --forbid "ktest-level-4-line")
tarvo_boot_test(ignore_loglevel_prints_every_level
  --append "console=ttyS0 loglevel=3 ignore_loglevel" --ktest printk_levels
  --expect "printk: debug: ignoring loglevel setting\\.$"
  --expect "\\x5d ktest-level-4-line$")

tarvo_boot_test(console_msg_format_syslog_prefixes_the_priority
  --append "console=ttyS0 console_msg_format=syslog panic=-1" --exit 0
  --expect "^<5>\\x5b +0\\.[0-9]+\\x5d Kernel command line: "
  --expect "^<6>\\x5b +[0-9]+\\.[0-9]{6}\\x5d printk: console \\x5bttyS0\\x5d enabled$")

tarvo_boot_test(printk_time_off_drops_the_time_prefix
  --append "console=ttyS0 printk.time=0 panic=-1" --exit 0
  --expect "^Kernel command line: console=ttyS0 printk\\.time=0 panic=-1$"
  --forbid "^\\x5b +[0-9]+\\.[0-9]+\\x5d")
