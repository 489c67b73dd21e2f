# Boots of the image under QEMU, each a CTest test. The runner checks the
# console output line by line in order; see tests/qemu/run.py.
find_program(QEMU_SYSTEM qemu-system-x86_64 REQUIRED)
set(QEMU_RUN ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/qemu/run.py --qemu ${QEMU_SYSTEM}
    --kernel ${CMAKE_BINARY_DIR}/vmtarvo)

function(tarvo_boot_test name)
  add_test(NAME boot.${name} COMMAND ${QEMU_RUN} ${ARGN})
  set_tests_properties(boot.${name} PROPERTIES TIMEOUT 300)
endfunction()

# Square brackets would group CMake list elements: spell them as escapes.
set(PANIC_END "\\x5b end Kernel panic - not syncing: ")
set(NO_INIT "No working init found\\.  Try passing init= option to kernel\\. See Tarvo Documentation/admin-guide/init\\.rst for guidance\\.")

tarvo_boot_test(unknown_words_reach_process_1_and_no_init_panics
  --append "earlyprintk=serial,ttyS0,115200 foo bar=baz"
  --stop-at "${PANIC_END}"
  --expect "^\\x5b *[0-9.]+\\x5d Tarvo version "
  --expect "Command line: earlyprintk=serial,ttyS0,115200 foo bar=baz$"
  --expect "Kernel command line: earlyprintk=serial,ttyS0,115200 foo bar=baz$"
  --expect "Unknown kernel command line parameters \"foo bar=baz\", will be passed to user space\\.$"
  --expect "Run /sbin/init as init process$"
  --expect "Run /etc/init as init process$"
  --expect "Run /bin/init as init process$"
  --expect "Run /bin/sh as init process$"
  --expect "Kernel panic - not syncing: ${NO_INIT}$"
  --expect "Call Trace:"
  --expect "${PANIC_END}${NO_INIT} \\x5d---$")

tarvo_boot_test(requested_init_failure_panics
  --append "console=ttyS0 init=/bin/nope panic=-1" --exit 0
  --expect "Run /bin/nope as init process$"
  --expect "Kernel panic - not syncing: Requested init /bin/nope failed \\(error -2\\)\\.$"
  --forbid "Run /sbin/init")

tarvo_boot_test(initcall_debug_times_every_level_in_order
  --append "console=ttyS0 initcall_probes initcall_debug debug panic=-1" --exit 0
  --expect "calling  initcall_probe_early\\+0x0/0x[0-9a-f]+ @ 1$"
  --expect "initcall initcall_probe_early\\+0x0/0x[0-9a-f]+ returned 0 after [0-9]+ usecs$"
  --expect "calling  initcall_probe_pure"  --expect "initcall initcall_probe_pure.* returned 0"
  --expect "calling  initcall_probe_core"  --expect "initcall initcall_probe_core.* returned 0"
  --expect "calling  initcall_probe_postcore" --expect "initcall initcall_probe_postcore.* returned 0"
  --expect "calling  initcall_probe_arch"  --expect "initcall initcall_probe_arch.* returned 0"
  --expect "calling  initcall_probe_subsys" --expect "initcall initcall_probe_subsys.* returned 0"
  --expect "calling  initcall_probe_fs" --expect "initcall initcall_probe_fs.* returned 0"
  --expect "calling  initcall_probe_device" --expect "initcall initcall_probe_device.* returned -22 after"
  --expect "calling  initcall_probe_late" --expect "initcall initcall_probe_late.* returned 0"
  --expect "Run /sbin/init as init process")

tarvo_boot_test(initcall_probes_stay_out_of_a_normal_boot
  --append "console=ttyS0 initcall_debug debug panic=-1" --exit 0
  --expect "calling  "
  --expect "Run /sbin/init as init process"
  --forbid "initcall_probe_")

tarvo_boot_test(initcall_blacklist_skips_the_named_initcalls
  --append "console=ttyS0 initcall_probes initcall_debug debug initcall_blacklist=initcall_probe_fs,initcall_probe_core panic=-1"
  --exit 0
  --expect "blacklisting initcall initcall_probe_fs$"
  --expect "blacklisting initcall initcall_probe_core$"
  --expect "initcall initcall_probe_core blacklisted$"
  --expect "calling  initcall_probe_subsys"
  --expect "initcall initcall_probe_fs blacklisted$"
  --expect "calling  initcall_probe_device"
  --forbid "calling  initcall_probe_fs"
  --forbid "calling  initcall_probe_core")

set(MANY_ARGS "")
foreach(i RANGE 1 33)
  string(APPEND MANY_ARGS " w${i}")
endforeach()
tarvo_boot_test(too_many_init_arguments_panic
  --append "console=ttyS0 panic=-1${MANY_ARGS}" --exit 0
  --expect "Kernel panic - not syncing: Too many boot init vars at `w33'$")

set(MANY_ENVS "")
foreach(i RANGE 1 31)
  string(APPEND MANY_ENVS " e${i}=x")
endforeach()
tarvo_boot_test(too_many_init_variables_panic
  --append "console=ttyS0 panic=-1${MANY_ENVS} e32=y"
  --exit 0
  --expect "Kernel panic - not syncing: Too many boot env vars at `e32=y'$")

tarvo_boot_test(icount_boots_are_identical
  --icount --twice-identical --append "console=ttyS0"
  --stop-at "${PANIC_END}"
  --expect "${PANIC_END}")

# In-kernel suites: each suite declared with KTEST_SUITE(name, ...) is one test.
set(KTEST_SUITES)
foreach(src ${KERNEL_SOURCES})
  file(STRINGS ${src} decls REGEX "^KTEST_SUITE\\([a-z0-9_]+")
  foreach(d ${decls})
    string(REGEX REPLACE "^KTEST_SUITE\\(([a-z0-9_]+).*" "\\1" suite "${d}")
    # Suites named *bench measure rather than check and run by hand; suites
    # named *_crash end the boot on purpose and have boot tests of their own.
    if(NOT suite MATCHES "(bench|_crash)$")
      list(APPEND KTEST_SUITES ${suite})
    endif()
  endforeach()
endforeach()
foreach(suite ${KTEST_SUITES})
  add_test(NAME ktest.${suite} COMMAND ${QEMU_RUN} --append "console=ttyS0" --ktest ${suite})
  set_tests_properties(ktest.${suite} PROPERTIES TIMEOUT 300)
endforeach()

# A suite run again on another machine shape: tarvo_ktest_variant(rcu smp4 --smp 4)
# adds the test ktest.rcu.smp4.
function(tarvo_ktest_variant suite variant)
  add_test(NAME ktest.${suite}.${variant} COMMAND ${QEMU_RUN} --append "console=ttyS0" --ktest ${suite} ${ARGN})
  set_tests_properties(ktest.${suite}.${variant} PROPERTIES TIMEOUT 300)
endfunction()

# Words of the command line reach built-in parameters, early options and the
# arguments and environment of process 1.
set(TS "^\\x5b *[0-9.]+\\x5d ")
tarvo_boot_test(command_line_reaches_parameters_options_and_process_1
  --append "console=ttyS0 quiet debug initcall_debug initcall_probes panic=-1 BOOT_IMAGE=/vmtarvo kexec_x foo.bar=1 plain v=1 v=2 q=\"a b\" init=/bin/x -- -x a=b"
  --exit 0
  --expect "calling  initcall_probe_early"
  --expect "Run /bin/x as init process$"
  --expect "${TS}  with arguments:$"
  --expect "${TS}    /bin/x$"
  --expect "${TS}    -x$"
  --expect "${TS}    a=b$"
  --expect "${TS}  with environment:$"
  --expect "${TS}    HOME=/$"
  --expect "${TS}    TERM=tarvo$"
  --expect "${TS}    v=2$"
  --expect "${TS}    q=a b$"
  --expect "Requested init /bin/x failed \\(error -2\\)"
  --forbid "${TS}    plain$"
  --forbid "${TS}    BOOT_IMAGE"
  --forbid "${TS}    kexec_x"
  --forbid "${TS}    foo.bar"
  --forbid "${TS}    panic=-1"
  --forbid "${TS}    v=1$")

# The report of an initcall that left interrupts off and preemption disabled
# names both, in one warning.
tarvo_boot_test(initcall_imbalance_is_reported_once_naming_both
  --append "console=ttyS0" --ktest initcall
  --expect "------------\\x5b cut here \\x5d------------"
  --expect "initcall leaves_interrupts_off_and_preemption_disabled\\+0x0/0x[0-9a-f]+ returned with preemption imbalance disabled interrupts $"
  --expect "WARNING: CPU: 0 PID: 1 at ")

# Start-up options and the initial RAM disk's boot-configuration trailer.
set(INITRD_DIR ${CMAKE_BINARY_DIR}/test-initrds)
file(MAKE_DIRECTORY ${INITRD_DIR})
foreach(v good badsum toobig)
  execute_process(COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/qemu/make_initrd.py
                  ${INITRD_DIR}/bootconfig-${v}.img bootconfig ${v})
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/qemu/make_initrd.py)

tarvo_boot_test(bootconfig_trailer_is_cut_off_quietly
  --initrd ${INITRD_DIR}/bootconfig-good.img --append "console=ttyS0 panic=-1" --exit 0
  --expect "RAMDISK: \\x5bmem 0x[0-9a-f]+-0x[0-9a-f]+\\x5d$"
  --expect "No working init found"
  --forbid "bootconfig")
tarvo_boot_test(bootconfig_trailer_with_a_wrong_sum_is_reported
  --initrd ${INITRD_DIR}/bootconfig-badsum.img --append "console=ttyS0 panic=-1" --exit 0
  --expect "bootconfig checksum failed$")
tarvo_boot_test(bootconfig_trailer_larger_than_the_image_is_reported
  --initrd ${INITRD_DIR}/bootconfig-toobig.img --append "console=ttyS0 panic=-1" --exit 0
  --expect "bootconfig size 1048576 is greater than initrd size 4137$")

tarvo_boot_test(start_up_options_report_their_errors
  --append "console=ttyS0 panic=-1 rodata=off loglevel=abc hostname=h123456789012345678901234567890123456789012345678901234567890123456789 bootconfig"
  --exit 0
  --expect "Malformed early option 'loglevel'$"
  --expect "hostname parameter exceeds 64 characters and will be truncated"
  --expect "WARNING: 'bootconfig' found on the kernel command line but CONFIG_BOOT_CONFIG is not set\\.$"
  --expect "Kernel memory protection disabled\\.$")

tarvo_boot_test(fault_while_formatting_a_message_is_reported
  --append "console=ttyS0 panic=-1 oops=panic ktest=printk_crash" --exit 0
  --expect "\\x5d general protection fault, probably for non-canonical address 0xdead000000000100: 0000 \\x5b#1\\x5d PREEMPT SMP NOPTI$"
  --expect "RIP: 0010:string(_nocheck)?\\+0x"
  --expect "Kernel panic - not syncing: Fatal exception$")

# Boot tests of each area live in files of their own beside this one.
file(GLOB AREA_TEST_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cmake)
list(REMOVE_ITEM AREA_TEST_FILES ${CMAKE_CURRENT_LIST_FILE})
foreach(f ${AREA_TEST_FILES})
  include(${f})
endforeach()
