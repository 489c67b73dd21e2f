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

# A warning and a BUG: the reports, symbolised through the unwind tables;
# the BUG's thread dies and the boot goes on to the suite's verdict.
tarvo_boot_test(warning_and_bug_reports
  --append "console=ttyS0" --ktest oops_reports
  --expect "------------\\x5b cut here \\x5d------------$"
  --expect "WARNING: CPU: 0 PID: 1 at \\S+/unwind_orc_ktest\\.cpp:[0-9]+ warning_report\\+0x[0-9a-f]+/0x[0-9a-f]+$"
  --expect "RIP: 0010:warning_report\\+0x[0-9a-f]+/0x[0-9a-f]+$"
  --expect "Call Trace:$"
  --expect "^\\x5b *[0-9.]+\\x5d  ret_from_fork\\+0x[0-9a-f]+/0x[0-9a-f]+$"
  --expect "invalid opcode: 0000 \\x5b#1\\x5d PREEMPT SMP NOPTI$"
  --expect "CPU: 0 PID: [0-9]+ Comm: ktest_bug Tainted: +W +"
  --expect "RIP: 0010:bug_thread\\+0x[0-9a-f]+/0x[0-9a-f]+$"
  --expect "Code: ([0-9a-f]{2} ){42}<0f> 0b( [0-9a-f]{2}){20}$"
  --expect "^\\x5b *[0-9.]+\\x5d  ret_from_fork\\+0x[0-9a-f]+/0x[0-9a-f]+$")

# With oops=panic the BUG ends in a panic, framed as usual.
tarvo_boot_test(bug_with_oops_panic_panics
  --append "console=ttyS0 oops=panic panic=-1 ktest=oops_reports" --exit 0
  --expect "invalid opcode: 0000 \\x5b#1\\x5d PREEMPT SMP NOPTI$"
  --expect "Kernel panic - not syncing: Fatal exception$"
  --forbid "ktest: ok oops_reports.bug_kills_only_its_task")

# Restart methods: each resets the machine (the emulator then exits).
foreach(method k t p a)
  tarvo_boot_test(reboot_method_${method}_restarts
    --append "console=ttyS0 reboot=${method} ktest=restart_crash" --exit 0
    --expect "reboot: Restarting system$"
    --expect "reboot: machine restart$")
endforeach()
tarvo_boot_test(reboot_default_method_restarts
  --append "console=ttyS0 ktest=restart_crash" --exit 0
  --expect "reboot notifier: event 1, command none$"
  --expect "reboot: Restarting system$")
tarvo_boot_test(restart_stops_the_other_processors_first
  --smp 4 --append "console=ttyS0 reboot=k ktest=restart_crash" --exit 0
  --expect "reboot: machine restart$"
  --forbid "Shutting down cpus with NMI")
# A panic stops the other processors before its notifiers run, and prints
# what "panic_print" asks for.
tarvo_boot_test(panic_stops_the_others_and_prints_what_is_asked
  --smp 4 --append "console=ttyS0 panic_print=0x57 panic=-1 ktest=panic_crash" --exit 0
  --expect "Kernel panic - not syncing: test panic 42$"
  --expect "NMI backtrace for cpu "
  --expect "panic notifier: action 0, \"test panic 42\", 1 online$"
  --expect "task:init +state:R  running task "
  --expect "Mem-Info:"
  --expect "Timer List Version: "
  --expect "trace dump: mode 1$")
tarvo_boot_test(panic_after_notifiers_stops_the_others_as_a_crash_would
  --smp 2 --qemu-arg=-cpu --qemu-arg=max --append "console=ttyS0 crash_kexec_post_notifiers panic=-1 ktest=panic_crash" --exit 0
  --expect "Kernel panic - not syncing: test panic 42$"
  --expect "panic notifier: action 0, \"test panic 42\", 1 online$"
  --forbid "trace dump: mode")
tarvo_boot_test(halt_stops_the_machine
  --append "console=ttyS0 ktest=halt_crash" --stop-at "reboot: System halted"
  --expect "reboot: System halted$")
tarvo_boot_test(power_off_reaches_acpi_s5
  --append "console=ttyS0 ktest=power_off_crash" --exit 0
  --expect "reboot: Power down$")

# Debug sites switched from the command line, one site at a time.
tarvo_boot_test(dyndbg_option_switches_one_site
  --append "console=ttyS0 ignore_loglevel dyndbg=\"func dyndbg_site_two +p\"" --ktest dyndbg_boot
  --expect "ktest dyndbg site two$"
  --forbid "ktest dyndbg site one")
tarvo_boot_test(module_dyndbg_option_stays_in_its_module
  --append "console=ttyS0 ignore_loglevel dyndbg_ktest.dyndbg=\"func dyndbg_site_one +p\" main.dyndbg=\"func dyndbg_site_two +p\""
  --ktest dyndbg_boot
  --expect "ktest dyndbg site one$"
  --forbid "ktest dyndbg site two")

# Processor backtraces on four processors: the busy one prints its registers
# and trace, resting ones the short line, or full traces when asked for.
tarvo_ktest_variant(nmi_backtrace smp4 --smp 4
  --expect "ktest: backtrace of every processor$"
  --expect "Sending NMI from CPU 0 to CPUs 1-3:$"
  --expect "ktest: backtrace of processor 1$"
  --expect "NMI backtrace for cpu 1$"
  --expect "ktest: backtrace of processors 2-3$"
  --expect "NMI backtrace for cpu [23] skipped: idling at default_idle\\+0x[0-9a-f]+/0x[0-9a-f]+$")
tarvo_ktest_variant(nmi_backtrace idle_in_full --smp 4
  --append "console=ttyS0 nmi_backtrace.backtrace_idle=1"
  --expect "ktest: backtrace of processors 2-3$"
  --expect "NMI backtrace for cpu [23]$"
  --forbid "skipped: idling")

# The text profiler: samples reached through the file operations from user
# mode; timer-tick samples; a shift larger than the text is refused.
tarvo_ktest_variant(profile kvm_samples --append "console=ttyS0 profile=kvm,2"
  --expect "kernel kvm profiling enabled \\(shift: 2\\)$")
tarvo_ktest_variant(profile timer_samples --append "console=ttyS0 profile=2"
  --expect "kernel profiling enabled \\(shift: 2\\)$")
tarvo_boot_test(profile_shift_larger_than_the_text_is_refused
  --append "console=ttyS0 profile=100 panic=-1" --exit 0
  --expect "kernel profiling enabled \\(shift: 63\\)$"
  --expect "profiling shift: 63 too large$"
  --expect "Run /sbin/init as init process")

# The memory summary counts the pages of both nodes of a two-node machine.
tarvo_ktest_variant(show_mem two_nodes --mem 512M --smp 2
  --qemu-arg=-object --qemu-arg=memory-backend-ram,id=m0,size=256M
  --qemu-arg=-object --qemu-arg=memory-backend-ram,id=m1,size=256M
  --qemu-arg=-numa --qemu-arg=node,memdev=m0,cpus=0
  --qemu-arg=-numa --qemu-arg=node,memdev=m1,cpus=1
  --expect "ktest: memory summary follows$"
  --expect "Mem-Info:$"
  --expect "Node 1 DMA32: "
  --expect " 13[01][0-9]{3} pages RAM$"
  --expect " 0 pages HighMem/MovableOnly$"
  --expect " [0-9]+ pages reserved$"
  --expect " 0 pages hwpoisoned$")

# The serial console's word-wise writer: every start offset, every short
# length, line feeds and a tab inside words, a NUL ending the text.
set(SW_EXPECT)
foreach(dots 7 6 5 4 3 2 1 0)
  list(APPEND SW_EXPECT --expect "^\\.{${dots}}serial-line:0123456789A[A-Z]+abcdefghij$")
endforeach()
set(SW_LETTERS "")
foreach(c a b c d e f g h i j k l m n o p q r s t)
  string(APPEND SW_LETTERS ${c})
  list(APPEND SW_EXPECT --expect "^sw-len:${SW_LETTERS}$")
endforeach()
tarvo_boot_test(serial_console_writes_words_and_line_feeds
  --append "console=ttyS0" --ktest serial_write ${SW_EXPECT}
  --expect "^sw-a:0123$" --expect "^sw-b:4567\tx$" --expect "^sw-c:end\\|$"
  --forbid "hidden")
