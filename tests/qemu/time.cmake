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

# The local APIC timer calibrates against the tick with the PM timer as
# witness, and takes over the tick; the delay loop takes the TSC's value.
tarvo_boot_test(time_lapic_timer_calibrates_and_carries_the_tick
  --icount --append "console=ttyS0 apic=verbose" --ktest apic_timer
  --expect "calibrating APIC timer \\.\\.\\.$"
  --expect "\\.\\.\\. lapic delta = [0-9]+$"
  --expect "\\.\\.\\. PM-Timer delta = 3[0-9]{5}$"
  --expect "\\.\\.\\. PM-Timer result ok$"
  --expect "\\.\\.\\.\\.\\. calibration result: [0-9]+$"
  --expect "\\.\\.\\.\\.\\. host bus clock speed is [0-9]+\\.[0-9]{4} MHz\\.$"
  --expect "Calibrating delay loop \\(skipped\\), value calculated using timer frequency\\.\\. [0-9]+\\.[0-9]{2} BogoMIPS \\(lpj=[0-9]+\\)$"
  --forbid "APIC timer disabled"
  --forbid "Spurious LAPIC timer interrupt")

# Without the local timer, a second processor's worth of broadcast keeps
# the tick: sleeps and timers still end on time.
tarvo_boot_test(time_nolapic_timer_leaves_the_tick_to_broadcast
  --smp 2 --append "console=ttyS0 nolapic_timer" --ktest posix_timers
  --expect "Disabling APIC timer$"
  --forbid "calibrating APIC timer")

tarvo_boot_test(time_lpj_option_presets_the_delay_loop
  --append "console=ttyS0 lpj=4999000"
  --stop-at "Run /sbin/init"
  --expect "Calibrating delay loop \\(skipped\\) preset value\\.\\. 2499\\.50 BogoMIPS \\(lpj=4999000\\)$")

# The tick stops on a resting processor and jiffies catch up on wake-up;
# under instruction counting the bounds are tight. "nohz=off" keeps it.
tarvo_ktest_variant(tick_nohz strict --icount --append "console=ttyS0 tick_nohz_ktest_strict=1"
  --forbid "NOHZ tick-stop error")
tarvo_ktest_variant(tick_nohz smp4 --smp 4)
tarvo_ktest_variant(tick_nohz nohz_off --append "console=ttyS0 nohz=off")

# Without the always-running local timer the broadcast runs one-shot and
# wakes processors out of deep idle: the PIT by default, the HPET with
# "hpet=legacy".
tarvo_ktest_variant(tick_broadcast deep --icount --qemu-arg=-cpu --qemu-arg=max,arat=off
  --append "console=ttyS0 tick_broadcast_ktest_deep=1")
tarvo_ktest_variant(tick_broadcast deep_hpet --smp 2 --qemu-arg=-cpu --qemu-arg=max,arat=off
  --append "console=ttyS0 tick_broadcast_ktest_deep=1 hpet=legacy")

# The paravirtual clock's reader against a writer on another processor.
tarvo_ktest_variant(pvclock smp2 --smp 2)

# The timekeeping suite on four processors, instruction-counted so that its
# timing checks hold on a loaded host.
tarvo_ktest_variant(time smp4 --smp 4 --icount)

# The 32-bit time calls, and x32's timer_create once x32 is switched on.
tarvo_ktest_variant(time32 x32 --append "console=ttyS0 syscall.x32=1")

# Full dynamic ticks: the listed processor's tick stops under one busy
# task; the timekeeper is never among them.
tarvo_ktest_variant(tick_nohz_full cpu1 --smp 2 --icount --append "console=ttyS0 nohz_full=1"
  --expect "NO_HZ: Full dynticks CPUs: 1\\.$")
tarvo_ktest_variant(tick_nohz_full boot_cpu --smp 2 --append "console=ttyS0 nohz_full=0"
  --expect "NO_HZ: Clearing 0 from nohz_full range for timekeeping$"
  --expect "NO_HZ: Full dynticks CPUs: \\.$")
