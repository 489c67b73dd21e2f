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
  -fno-omit-frame-pointer -mno-omit-leaf-frame-pointer -fasynchronous-unwind-tables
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
# Each file's debug messages carry its base name as their module.
foreach(src ${KERNEL_SOURCES})
  get_filename_component(modname ${src} NAME_WE)
  string(REPLACE "-" "_" modname ${modname})
  set_source_files_properties(${src} PROPERTIES COMPILE_DEFINITIONS "KBUILD_MODNAME=\"${modname}\"")
endforeach()

# Linker script through the preprocessor.
set(LDS ${CMAKE_BINARY_DIR}/vmtarvo.lds)
add_custom_command(OUTPUT ${LDS}
  COMMAND ${CMAKE_C_COMPILER} -E -P -x c -D__ASSEMBLY__ -I${CMAKE_SOURCE_DIR}/arch/x86/include
          ${CMAKE_SOURCE_DIR}/arch/x86/kernel/vmtarvo.lds.S -o ${LDS}
  DEPENDS ${CMAKE_SOURCE_DIR}/arch/x86/kernel/vmtarvo.lds.S ${CMAKE_SOURCE_DIR}/arch/x86/include/asm/page_types.h
  VERBATIM)

# Three links. The first gives the addresses of the text; the unwind tables
# and the symbol table are built from it. The second carries tables of their
# final size, so that the data after them settles; the third carries the
# symbol table with those final addresses. Text never moves. Then the
# exception table is sorted in place.
set(LDFLAGS -m elf_x86_64 -nostdlib -z max-page-size=0x1000 -z noexecstack --no-warn-rwx-segments --build-id=sha1 -T ${LDS})
set(IMG ${CMAKE_BINARY_DIR})
set(KSYMS_EMPTY ${IMG}/kallsyms_empty.o)
set(ORC_EMPTY ${IMG}/orc_empty.o)
add_custom_command(OUTPUT ${KSYMS_EMPTY} ${ORC_EMPTY}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/kallsyms.py --empty > ${IMG}/kallsyms_empty.S
  COMMAND ${CMAKE_C_COMPILER} -c ${IMG}/kallsyms_empty.S -o ${KSYMS_EMPTY}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/orc_gen.py --empty > ${IMG}/orc_empty.S
  COMMAND ${CMAKE_C_COMPILER} -c ${IMG}/orc_empty.S -o ${ORC_EMPTY}
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/kallsyms.py ${CMAKE_SOURCE_DIR}/scripts/orc_gen.py VERBATIM)
add_custom_command(OUTPUT ${IMG}/vmtarvo
  COMMAND ld ${LDFLAGS} -o ${IMG}/vmtarvo.1 $<TARGET_OBJECTS:kernel_objs> ${KSYMS_EMPTY} ${ORC_EMPTY} ${LIBGCC}
  COMMAND nm -n -C ${IMG}/vmtarvo.1 > ${IMG}/vmtarvo.1.nm
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/orc_gen.py ${IMG}/vmtarvo.1 > ${IMG}/orc.S
  COMMAND ${CMAKE_C_COMPILER} -c ${IMG}/orc.S -o ${IMG}/orc.o
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/kallsyms.py ${IMG}/vmtarvo.1.nm > ${IMG}/kallsyms.1.S
  COMMAND ${CMAKE_C_COMPILER} -c ${IMG}/kallsyms.1.S -o ${IMG}/kallsyms.1.o
  COMMAND ld ${LDFLAGS} -o ${IMG}/vmtarvo.2 $<TARGET_OBJECTS:kernel_objs> ${IMG}/kallsyms.1.o ${IMG}/orc.o ${LIBGCC}
  COMMAND nm -n -C ${IMG}/vmtarvo.2 > ${IMG}/vmtarvo.2.nm
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/kallsyms.py ${IMG}/vmtarvo.2.nm > ${IMG}/kallsyms.S
  COMMAND ${CMAKE_C_COMPILER} -c ${IMG}/kallsyms.S -o ${IMG}/kallsyms.o
  COMMAND ld ${LDFLAGS} -o ${IMG}/vmtarvo $<TARGET_OBJECTS:kernel_objs> ${IMG}/kallsyms.o ${IMG}/orc.o ${LIBGCC}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/sortextable.py ${IMG}/vmtarvo
  COMMAND nm -n -C ${IMG}/vmtarvo > ${IMG}/vmtarvo.nm
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check_image.py ${IMG}/vmtarvo.1.nm ${IMG}/vmtarvo.nm
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check_image.py --all ${IMG}/vmtarvo.2.nm ${IMG}/vmtarvo.nm
  DEPENDS kernel_objs $<TARGET_OBJECTS:kernel_objs> ${LDS} ${KSYMS_EMPTY} ${ORC_EMPTY}
          ${CMAKE_SOURCE_DIR}/scripts/kallsyms.py ${CMAKE_SOURCE_DIR}/scripts/orc_gen.py
          ${CMAKE_SOURCE_DIR}/scripts/sortextable.py ${CMAKE_SOURCE_DIR}/scripts/check_image.py
  COMMAND_EXPAND_LISTS VERBATIM)
add_custom_target(image ALL DEPENDS ${CMAKE_BINARY_DIR}/vmtarvo)
