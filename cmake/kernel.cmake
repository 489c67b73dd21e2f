# The bootable image: freestanding C++ linked at the top of the address space.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
                OUTPUT_VARIABLE GCC_INCLUDE_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                OUTPUT_VARIABLE LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE)

# Build identity for the version banner.
set(TARVO_RELEASE "0.1.0")
set(TARVO_PACKAGER_VERSION "Tarvo 0.1.0-1")
string(TIMESTAMP TARVO_BUILD_DATE "%Y-%m-%d" UTC)
set(TARVO_COMPILE_BY "tarvo")
cmake_host_system_information(RESULT TARVO_COMPILE_HOST QUERY HOSTNAME)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} --version OUTPUT_VARIABLE _ccv OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE "\n.*" "" _ccv "${_ccv}")
execute_process(COMMAND ld --version OUTPUT_VARIABLE _ldv OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE "\n.*" "" _ldv "${_ldv}")
set(TARVO_COMPILER "${_ccv}, ${_ldv}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/compile.h.in ${CMAKE_BINARY_DIR}/generated/compile.h @ONLY)

set(KERNEL_INCLUDES ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/arch/x86/include ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
set(KERNEL_COMMON_FLAGS
  -nostdinc -isystem ${GCC_INCLUDE_DIR}
  -ffreestanding -fno-pie -mcmodel=kernel -mno-red-zone -mgeneral-regs-only
  -fno-omit-frame-pointer -mno-omit-leaf-frame-pointer -fno-asynchronous-unwind-tables
  -fno-stack-protector -fno-common -fno-strict-aliasing -fcf-protection=none
  -fno-tree-loop-distribute-patterns -fno-delete-null-pointer-checks
  -O2 -g1 -Wall -Wno-unused-parameter -Werror=unused-result -Werror=return-type
  -Werror=implicit-fallthrough)
set(KERNEL_CXX_FLAGS -std=gnu++20 -fno-exceptions -fno-rtti -fno-threadsafe-statics
  -fno-use-cxa-atexit -fno-sized-deallocation -Wno-missing-field-initializers -Wno-pointer-arith)

add_library(kernel_objs OBJECT ${KERNEL_SOURCES})
target_include_directories(kernel_objs PRIVATE ${KERNEL_INCLUDES})
target_compile_options(kernel_objs PRIVATE
  ${KERNEL_COMMON_FLAGS}
  $<$<COMPILE_LANGUAGE:CXX>:${KERNEL_CXX_FLAGS}>
  $<$<COMPILE_LANGUAGE:ASM>:-D__ASSEMBLY__>)
target_compile_definitions(kernel_objs PRIVATE __KERNEL__ TARVO_RELEASE="${PROJECT_VERSION}")

# Linker script through the preprocessor.
set(LDS ${CMAKE_BINARY_DIR}/vmtarvo.lds)
add_custom_command(OUTPUT ${LDS}
  COMMAND ${CMAKE_C_COMPILER} -E -P -x c -D__ASSEMBLY__ -I${CMAKE_SOURCE_DIR}/arch/x86/include
          ${CMAKE_SOURCE_DIR}/arch/x86/kernel/vmtarvo.lds.S -o ${LDS}
  DEPENDS ${CMAKE_SOURCE_DIR}/arch/x86/kernel/vmtarvo.lds.S ${CMAKE_SOURCE_DIR}/arch/x86/include/asm/page_types.h
  VERBATIM)

# Two links: the first gives the addresses of the text, the second carries
# the symbol table built from them. Text does not move between the two.
set(LDFLAGS -m elf_x86_64 -nostdlib -z max-page-size=0x1000 -z noexecstack --no-warn-rwx-segments --build-id=sha1 -T ${LDS})
set(KSYMS_EMPTY ${CMAKE_BINARY_DIR}/kallsyms_empty.o)
set(KSYMS_OBJ ${CMAKE_BINARY_DIR}/kallsyms.o)
add_custom_command(OUTPUT ${KSYMS_EMPTY}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/kallsyms.py --empty > ${CMAKE_BINARY_DIR}/kallsyms_empty.S
  COMMAND ${CMAKE_C_COMPILER} -c ${CMAKE_BINARY_DIR}/kallsyms_empty.S -o ${KSYMS_EMPTY}
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/kallsyms.py VERBATIM)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/vmtarvo
  COMMAND ld ${LDFLAGS} -o ${CMAKE_BINARY_DIR}/vmtarvo.tmp $<TARGET_OBJECTS:kernel_objs> ${KSYMS_EMPTY} ${LIBGCC}
  COMMAND nm -n -C ${CMAKE_BINARY_DIR}/vmtarvo.tmp > ${CMAKE_BINARY_DIR}/vmtarvo.tmp.nm
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/kallsyms.py ${CMAKE_BINARY_DIR}/vmtarvo.tmp.nm > ${CMAKE_BINARY_DIR}/kallsyms.S
  COMMAND ${CMAKE_C_COMPILER} -c ${CMAKE_BINARY_DIR}/kallsyms.S -o ${KSYMS_OBJ}
  COMMAND ld ${LDFLAGS} -o ${CMAKE_BINARY_DIR}/vmtarvo $<TARGET_OBJECTS:kernel_objs> ${KSYMS_OBJ} ${LIBGCC}
  COMMAND nm -n -C ${CMAKE_BINARY_DIR}/vmtarvo > ${CMAKE_BINARY_DIR}/vmtarvo.nm
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check_image.py ${CMAKE_BINARY_DIR}/vmtarvo.tmp.nm ${CMAKE_BINARY_DIR}/vmtarvo.nm
  DEPENDS kernel_objs $<TARGET_OBJECTS:kernel_objs> ${LDS} ${KSYMS_EMPTY} ${CMAKE_SOURCE_DIR}/scripts/kallsyms.py
          ${CMAKE_SOURCE_DIR}/scripts/check_image.py
  COMMAND_EXPAND_LISTS VERBATIM)
add_custom_target(image ALL DEPENDS ${CMAKE_BINARY_DIR}/vmtarvo)
