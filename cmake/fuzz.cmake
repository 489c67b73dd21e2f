# Fuzz targets for the parsers of outside input: the portable sources built
# again by clang with libFuzzer and the address and undefined-behaviour
# sanitizers, in a build of their own. CTest gives each target a short smoke
# run over its seed corpus; tests/fuzz/run_long.sh runs them for minutes.
find_program(CLANGXX clang++)
if(NOT CLANGXX)
  message(WARNING "clang++ not found: no fuzz targets")
  return()
endif()

include(ExternalProject)
set(FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz)
# The sub-build sees exactly the portable sources the host tests build.
file(WRITE ${CMAKE_BINARY_DIR}/fuzz_sources.cmake.in
  "set(HOST_LIB_SOURCES \"${HOST_LIB_SOURCES}\")\nset(HOST_LAYER_SOURCES \"${HOST_LAYER_SOURCES}\")\n")
configure_file(${CMAKE_BINARY_DIR}/fuzz_sources.cmake.in ${CMAKE_BINARY_DIR}/fuzz_sources.cmake COPYONLY)

ExternalProject_Add(fuzz_targets
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/tests/fuzz
  BINARY_DIR ${FUZZ_DIR}
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${CLANGXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
             -DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE_PROGRAM}
             -DTARVO_ROOT=${CMAKE_SOURCE_DIR} -DTARVO_SOURCES=${CMAKE_BINARY_DIR}/fuzz_sources.cmake
  BUILD_ALWAYS ON
  INSTALL_COMMAND "")

file(GLOB FUZZ_TARGET_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
foreach(src ${FUZZ_TARGET_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" name ${name})
  add_test(NAME fuzz.${name}
           COMMAND ${CMAKE_SOURCE_DIR}/tests/fuzz/run_smoke.sh ${FUZZ_DIR}/${name}_fuzz
                   ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${name})
  set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 120)
endforeach()
