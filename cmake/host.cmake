# Host builds of the portable code: the same source files as the image, with
# a small host layer for allocation, locking and printing, tested with
# GoogleTest, plainly and under the address and undefined-behaviour sanitizers.
find_package(GTest REQUIRED)
include(GoogleTest)

file(GLOB HOST_LIB_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/lib/*.cpp)
# In-kernel suites run only in the image.
list(FILTER HOST_LIB_SOURCES EXCLUDE REGEX "_ktest\\.cpp$")
# Portable files outside lib/.
list(APPEND HOST_LIB_SOURCES
  ${CMAKE_SOURCE_DIR}/kernel/params.cpp
  ${CMAKE_SOURCE_DIR}/kernel/range.cpp
  ${CMAKE_SOURCE_DIR}/kernel/crash_reserve.cpp
  ${CMAKE_SOURCE_DIR}/kernel/locking/spinlock.cpp
  ${CMAKE_SOURCE_DIR}/kernel/locking/qspinlock.cpp
  ${CMAKE_SOURCE_DIR}/kernel/rcu/rcu_segcblist.cpp
  ${CMAKE_SOURCE_DIR}/kernel/futex/futex_ops.cpp
  ${CMAKE_SOURCE_DIR}/kernel/sched/sched_math.cpp
  ${CMAKE_SOURCE_DIR}/kernel/printk/printk_entry.cpp
  ${CMAKE_SOURCE_DIR}/kernel/printk/printk_ringbuffer.cpp
  ${CMAKE_SOURCE_DIR}/mm/util.cpp
  ${CMAKE_SOURCE_DIR}/mm/mempool.cpp
  ${CMAKE_SOURCE_DIR}/mm/list_lru.cpp
  ${CMAKE_SOURCE_DIR}/mm/vmalloc_area.cpp
  ${CMAKE_SOURCE_DIR}/mm/percpu-map.cpp
  ${CMAKE_SOURCE_DIR}/mm/page_alloc_buddy.cpp
  ${CMAKE_SOURCE_DIR}/mm/vmstat_counters.cpp
  ${CMAKE_SOURCE_DIR}/arch/x86/platform/pvh/pvh_params.cpp
  ${CMAKE_SOURCE_DIR}/arch/x86/kernel/early_printk_parse.cpp
  ${CMAKE_SOURCE_DIR}/fs/seq_file.cpp
  ${CMAKE_SOURCE_DIR}/kernel/time/time.cpp
  ${CMAKE_SOURCE_DIR}/kernel/time/ntp.cpp
  ${CMAKE_SOURCE_DIR}/kernel/time/clocksource_scale.cpp
  ${CMAKE_SOURCE_DIR}/kernel/time/timer.cpp)
# Scheduler: processor priority tracking and the deadline heap.
list(APPEND HOST_LIB_SOURCES
  ${CMAKE_SOURCE_DIR}/kernel/sched/cpupri.cpp
  ${CMAKE_SOURCE_DIR}/kernel/sched/cpudeadline.cpp)
# Frequency governor and pressure stall arithmetic.
list(APPEND HOST_LIB_SOURCES
  ${CMAKE_SOURCE_DIR}/kernel/sched/cpufreq_schedutil_calc.cpp
  ${CMAKE_SOURCE_DIR}/kernel/sched/psi_calc.cpp)
# Scheduler: load-balancing decisions on gathered statistics.
list(APPEND HOST_LIB_SOURCES ${CMAKE_SOURCE_DIR}/kernel/sched/fair_lb_calc.cpp)
# The instruction decoder, its generated tables and operand evaluation.
list(APPEND HOST_LIB_SOURCES
  ${CMAKE_SOURCE_DIR}/arch/x86/lib/inat.cpp
  ${CMAKE_SOURCE_DIR}/arch/x86/lib/insn.cpp
  ${CMAKE_SOURCE_DIR}/arch/x86/lib/insn-eval.cpp
  ${INSN_ATTR_SOURCE})
# Kernel objects' sysfs directories, at their least.
list(APPEND HOST_LIB_SOURCES ${CMAKE_SOURCE_DIR}/fs/sysfs/dir.cpp)
# The firmware memory map and the resource trees.
list(APPEND HOST_LIB_SOURCES
  ${CMAKE_SOURCE_DIR}/arch/x86/kernel/e820.cpp
  ${CMAKE_SOURCE_DIR}/kernel/resource.cpp)
# The local APIC timer's calibration arithmetic.
list(APPEND HOST_LIB_SOURCES ${CMAKE_SOURCE_DIR}/arch/x86/kernel/apic/apic_timer_calc.cpp)
# Reading the hypervisor's time records.
list(APPEND HOST_LIB_SOURCES ${CMAKE_SOURCE_DIR}/arch/x86/kernel/pvclock.cpp)
# The generic interrupt layer (its in-kernel suites stay in the image).
file(GLOB HOST_IRQ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/kernel/irq/*.cpp)
list(FILTER HOST_IRQ_SOURCES EXCLUDE REGEX "(_ktest|/msi)\\.cpp$")
list(APPEND HOST_LIB_SOURCES ${HOST_IRQ_SOURCES})

# Processor start-up: the real-mode copy's relocation arithmetic.
list(APPEND HOST_LIB_SOURCES ${CMAKE_SOURCE_DIR}/arch/x86/realmode/reloc.cpp)
# Memory: compaction deferral and marks, commit-limit arithmetic.
list(APPEND HOST_LIB_SOURCES
  ${CMAKE_SOURCE_DIR}/mm/compaction_policy.cpp
  ${CMAKE_SOURCE_DIR}/mm/overcommit_calc.cpp)
# Memory encryption: the start-up decision and the scratch page tables.
list(APPEND HOST_LIB_SOURCES ${CMAKE_SOURCE_DIR}/arch/x86/mm/mem_encrypt_calc.cpp)
# Node memory maps and their emulated split.
list(APPEND HOST_LIB_SOURCES
  ${CMAKE_SOURCE_DIR}/arch/x86/mm/numa_meminfo.cpp
  ${CMAKE_SOURCE_DIR}/arch/x86/mm/numa_emulation.cpp)
# What stands in for the rest of the kernel on the host.
set(HOST_LAYER_SOURCES
  ${CMAKE_SOURCE_DIR}/tests/host/host_layer.cpp
  ${CMAKE_SOURCE_DIR}/tests/host/host_workqueue.cpp
  ${CMAKE_SOURCE_DIR}/tests/host/host_locking.cpp
  ${CMAKE_SOURCE_DIR}/tests/host/host_uaccess.cpp
  ${CMAKE_SOURCE_DIR}/tests/host/host_pages.cpp)
# Processor hot plug: the state machine's engine and the notifier chains,
# with sleeping-lock stand-ins for the host.
list(APPEND HOST_LIB_SOURCES
  ${CMAKE_SOURCE_DIR}/kernel/cpuhp_core.cpp
  ${CMAKE_SOURCE_DIR}/kernel/notifier.cpp)
list(APPEND HOST_LAYER_SOURCES
  ${CMAKE_SOURCE_DIR}/tests/host/host_sleepable.cpp)
# Scheduling domains: the NUMA level deduction over a distance function.
list(APPEND HOST_LIB_SOURCES ${CMAKE_SOURCE_DIR}/kernel/sched/numa_levels.cpp)
file(GLOB HOST_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/host/*_test.cpp)

set(HOST_FLAGS -std=gnu++20 -fno-exceptions -fno-rtti -fno-tree-loop-distribute-patterns -fno-builtin
  -Wall -Wno-unused-parameter -Wno-missing-field-initializers -Wno-pointer-arith -Werror=unused-result
  -Werror=return-type -g -O1)

function(tarvo_host_library name extra_flags)
  add_library(${name} STATIC ${HOST_LIB_SOURCES} ${HOST_LAYER_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${name} PUBLIC TARVO_HOSTED)
  target_compile_options(${name} PUBLIC ${HOST_FLAGS} ${extra_flags})
  target_link_options(${name} PUBLIC ${extra_flags})
endfunction()

function(tarvo_host_variant suffix extra_flags)
  tarvo_host_library(tarvo_host${suffix} "${extra_flags}")
  add_executable(host_tests${suffix} ${HOST_TEST_SOURCES})
  target_link_libraries(host_tests${suffix} PRIVATE tarvo_host${suffix} GTest::gtest_main)
  gtest_discover_tests(host_tests${suffix} TEST_PREFIX "host${suffix}." DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 120)
endfunction()

tarvo_host_variant("" "")
tarvo_host_variant("_san" "-fsanitize=address,undefined;-fno-sanitize-recover=all;-fno-omit-frame-pointer")

# ASN.1 grammars compiled into decoder programs by scripts/asn1_compiler.py;
# the host tests run them with actions of their own.
file(GLOB_RECURSE ASN1_GRAMMARS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/crypto/*.asn1)
set(ASN1_OUT ${CMAKE_BINARY_DIR}/asn1)
set(ASN1_GENERATED)
foreach(g ${ASN1_GRAMMARS})
  get_filename_component(n ${g} NAME_WE)
  add_custom_command(OUTPUT ${ASN1_OUT}/${n}.asn1.cpp ${ASN1_OUT}/${n}.asn1.h
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ASN1_OUT}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/asn1_compiler.py ${g}
            ${ASN1_OUT}/${n}.asn1.cpp ${ASN1_OUT}/${n}.asn1.h
    DEPENDS ${g} ${CMAKE_SOURCE_DIR}/scripts/asn1_compiler.py)
  list(APPEND ASN1_GENERATED ${ASN1_OUT}/${n}.asn1.cpp)
endforeach()
foreach(suffix "" "_san")
  target_sources(host_tests${suffix} PRIVATE ${ASN1_GENERATED})
  target_include_directories(host_tests${suffix} PRIVATE ${ASN1_OUT})
endforeach()

# Benchmarks: the libraries optimised as in the image, run by hand (not timed
# tests); built with everything else so that they keep compiling.
find_package(benchmark QUIET)
file(GLOB HOST_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/bench/*_bench.cpp)
if(benchmark_FOUND AND HOST_BENCH_SOURCES)
  tarvo_host_library(tarvo_host_bench "-O2;-DNDEBUG")
  add_executable(host_bench ${HOST_BENCH_SOURCES})
  target_link_libraries(host_bench PRIVATE tarvo_host_bench benchmark::benchmark_main)
  target_compile_options(host_bench PRIVATE -O2)
endif()

# The log ring's concurrent writers and readers, under the thread sanitizer:
# the ring and its test instrumented, the rest taken plain from the host library.
add_executable(host_tests_tsan ${CMAKE_SOURCE_DIR}/tests/host/printk_ring_test.cpp
  ${CMAKE_SOURCE_DIR}/kernel/printk/printk_ringbuffer.cpp)
target_include_directories(host_tests_tsan PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR})
target_compile_definitions(host_tests_tsan PRIVATE TARVO_HOSTED)
target_compile_options(host_tests_tsan PRIVATE ${HOST_FLAGS} -fsanitize=thread)
target_link_options(host_tests_tsan PRIVATE -fsanitize=thread)
target_link_libraries(host_tests_tsan PRIVATE tarvo_host GTest::gtest_main)
gtest_discover_tests(host_tests_tsan TEST_PREFIX "host_tsan." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120
  ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1")

# The unwind-table generator run on a small text of known call-frame
# information; the host tests look its tables up (ORC_FIXTURE_ELF).
set(ORC_FX ${CMAKE_BINARY_DIR}/orc_fixture)
add_custom_command(OUTPUT ${ORC_FX}/fixture.elf
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ORC_FX}
  COMMAND ${CMAKE_C_COMPILER} -D__ASSEMBLY__ -I${CMAKE_SOURCE_DIR}/arch/x86/include
          -c ${CMAKE_SOURCE_DIR}/tests/host/fixtures/orc_fixture.S -o ${ORC_FX}/text.o
  COMMAND ld -o ${ORC_FX}/text.elf -Ttext=0x200000 -e 0 ${ORC_FX}/text.o
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/orc_gen.py ${ORC_FX}/text.elf > ${ORC_FX}/orc.S
  COMMAND ${CMAKE_C_COMPILER} -c ${ORC_FX}/orc.S -o ${ORC_FX}/orc.o
  COMMAND ld -o ${ORC_FX}/fixture.elf -Ttext=0x200000 -e 0 ${ORC_FX}/text.o ${ORC_FX}/orc.o
  DEPENDS ${CMAKE_SOURCE_DIR}/tests/host/fixtures/orc_fixture.S ${CMAKE_SOURCE_DIR}/scripts/orc_gen.py
          ${CMAKE_SOURCE_DIR}/arch/x86/include/asm/unwind_hints.h
  VERBATIM)
add_custom_target(orc_fixture DEPENDS ${ORC_FX}/fixture.elf)
foreach(suffix "" "_san")
  add_dependencies(host_tests${suffix} orc_fixture)
  target_compile_definitions(host_tests${suffix} PRIVATE ORC_FIXTURE_ELF="${ORC_FX}/fixture.elf")
endforeach()
