# Legacy platform tables and ROMs as the firmware left them under the emulator.

# The emulator's firmware keeps its multiprocessor table in memory that ignores
# writes: a rewrite says so and leaves both table and pointer as they were.
tarvo_boot_test(mp_table_rewrite_refuses_read_only_firmware_memory
  --append "console=ttyS0 acpi=off update_mptable" --stop-at "Freeing unused kernel image"
  --expect "mpf: f[0-9a-f]+$"
  --expect "physptr: f[0-9a-f]+$"
  --expect "mpc is readonly, please try alloc_mptable instead$"
  --forbid "use in-position replacing")
tarvo_boot_test(mp_table_copy_is_dropped_when_the_pointer_is_read_only
  --append "console=ttyS0 acpi=off alloc_mptable=8k" --stop-at "Freeing unused kernel image"
  --expect "physptr: f[0-9a-f]+$"
  --expect "mpf is readonly, the table copy cannot be used$"
  --forbid "physptr new: ")

# With a standard VGA adapter its BIOS is the video ROM, sized from its header.
tarvo_ktest_variant(probe_roms vga --qemu-arg=-vga --qemu-arg=std)

# Cross calls reach a second processor.
tarvo_ktest_variant(cpu_services smp2 --smp 2)
