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
  ${CMAKE_SOURCE_DIR}/kernel/locking/spinlock.cpp
  ${CMAKE_SOURCE_DIR}/kernel/locking/qspinlock.cpp
  ${CMAKE_SOURCE_DIR}/kernel/rcu/rcu_segcblist.cpp
  ${CMAKE_SOURCE_DIR}/kernel/futex/futex_ops.cpp
  ${CMAKE_SOURCE_DIR}/kernel/sched/sched_math.cpp
  ${CMAKE_SOURCE_DIR}/kernel/printk/printk_entry.cpp
  ${CMAKE_SOURCE_DIR}/kernel/printk/printk_ringbuffer.cpp
  ${CMAKE_SOURCE_DIR}/mm/util.cpp
  ${CMAKE_SOURCE_DIR}/mm/mempool.cpp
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
  ${CMAKE_SOURCE_DIR}/kernel/time/timer.cpp
  # local APIC timer calibration arithmetic
  ${CMAKE_SOURCE_DIR}/arch/x86/kernel/apic/apic_timer_calc.cpp)
# The generic interrupt layer (its in-kernel suites stay in the image).
file(GLOB HOST_IRQ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/kernel/irq/*.cpp)
list(FILTER HOST_IRQ_SOURCES EXCLUDE REGEX "(_ktest|/msi)\\.cpp$")
list(APPEND HOST_LIB_SOURCES ${HOST_IRQ_SOURCES})
# What stands in for the rest of the kernel on the host.
set(HOST_LAYER_SOURCES
  ${CMAKE_SOURCE_DIR}/tests/host/host_layer.cpp
  ${CMAKE_SOURCE_DIR}/tests/host/host_workqueue.cpp
  ${CMAKE_SOURCE_DIR}/tests/host/host_locking.cpp
  ${CMAKE_SOURCE_DIR}/tests/host/host_uaccess.cpp
  ${CMAKE_SOURCE_DIR}/tests/host/host_pages.cpp)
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
