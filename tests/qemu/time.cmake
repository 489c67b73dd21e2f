# Timekeeping boots. Under instruction counting the PIT calibration is exact
# and the runs repeat.
tarvo_boot_test(time_calibrates_tsc_and_switches_clocksources
  --icount --append "console=ttyS0 time_ktest_strict=1" --ktest time
  --expect "tsc: Fast TSC calibration using PIT$"
  --expect "tsc: Detected [0-9]+\\.[0-9]{3} MHz processor$"
  --expect "clocksource: hpet: mask: 0xffffffff max_cycles: 0x[0-9a-f]+, max_idle_ns: [0-9]+ ns$"
  --expect "clocksource: tsc-early: mask: 0xffffffffffffffff max_cycles: 0x[0-9a-f]+, max_idle_ns: [0-9]+ ns$"
  --expect "clocksource: Switched to clocksource tsc-early$"
  --expect "clocksource: acpi_pm: mask: 0xffffff max_cycles: 0xffffff, max_idle_ns: [0-9]+ ns$"
  --expect "tsc: Refined TSC clocksource calibration: [0-9]+\\.[0-9]{3} MHz$"
  --expect "clocksource: Switched to clocksource tsc$")

tarvo_boot_test(time_clocksource_option_chooses_the_clock
  --icount --append "console=ttyS0 clocksource=acpi_pm"
  --stop-at "Run /sbin/init"
  --expect "clocksource: Switched to clocksource acpi_pm$"
  --forbid "Switched to clocksource tsc$")

# A bad port is refused and the firmware's stays.
tarvo_boot_test(time_pmtmr_option_rejects_bad_ports
  --append "console=ttyS0 pmtmr=xyz"
  --stop-at "Run /sbin/init"
  --expect "PMTMR: invalid 'pmtmr=' value: 'xyz'$"
  --expect "clocksource: acpi_pm: mask: 0xffffff ")
