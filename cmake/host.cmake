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
  ${CMAKE_SOURCE_DIR}/mm/util.cpp
  ${CMAKE_SOURCE_DIR}/mm/mempool.cpp
  ${CMAKE_SOURCE_DIR}/arch/x86/platform/pvh/pvh_params.cpp
  ${CMAKE_SOURCE_DIR}/arch/x86/kernel/early_printk_parse.cpp)
file(GLOB HOST_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/host/*_test.cpp)

set(HOST_FLAGS -std=gnu++20 -fno-exceptions -fno-rtti -fno-tree-loop-distribute-patterns -fno-builtin
  -Wall -Wno-unused-parameter -Wno-missing-field-initializers -Wno-pointer-arith -Werror=unused-result
  -Werror=return-type -g -O1)

function(tarvo_host_variant suffix extra_flags)
  add_library(tarvo_host${suffix} STATIC ${HOST_LIB_SOURCES} ${CMAKE_SOURCE_DIR}/tests/host/host_layer.cpp ${CMAKE_SOURCE_DIR}/tests/host/host_workqueue.cpp)
  target_sources(tarvo_host${suffix} PRIVATE ${CMAKE_SOURCE_DIR}/tests/host/host_uaccess.cpp ${CMAKE_SOURCE_DIR}/tests/host/host_pages.cpp)
  target_include_directories(tarvo_host${suffix} PUBLIC ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR})
  target_compile_definitions(tarvo_host${suffix} PUBLIC TARVO_HOSTED)
  target_compile_options(tarvo_host${suffix} PUBLIC ${HOST_FLAGS} ${extra_flags})
  target_link_options(tarvo_host${suffix} PUBLIC ${extra_flags})

  add_executable(host_tests${suffix} ${HOST_TEST_SOURCES})
  target_link_libraries(host_tests${suffix} PRIVATE tarvo_host${suffix} GTest::gtest_main)
  gtest_discover_tests(host_tests${suffix} TEST_PREFIX "host${suffix}." DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 120)
endfunction()

tarvo_host_variant("" "")
tarvo_host_variant("_san" "-fsanitize=address,undefined;-fno-sanitize-recover=all;-fno-omit-frame-pointer")

# Benchmarks: built with the plain host library, run by hand (not timed tests).
find_package(benchmark QUIET)
file(GLOB HOST_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/bench/*_bench.cpp)
if(benchmark_FOUND AND HOST_BENCH_SOURCES)
  add_executable(host_bench ${HOST_BENCH_SOURCES})
  target_link_libraries(host_bench PRIVATE tarvo_host benchmark::benchmark_main)
  target_compile_options(host_bench PRIVATE -O2)
endif()
