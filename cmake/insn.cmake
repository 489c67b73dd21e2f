# Attribute tables of the instruction decoder, generated from their table
# file when the build is configured (an edit of either input configures
# again). The image and the host builds both compile the result.
set(INSN_ATTR_TABLE ${CMAKE_SOURCE_DIR}/arch/x86/lib/insn-attr.tbl)
set(INSN_ATTR_SCRIPT ${CMAKE_SOURCE_DIR}/scripts/gen_insn_attr.py)
set(INSN_ATTR_SOURCE ${CMAKE_BINARY_DIR}/generated/inat-tables.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${INSN_ATTR_TABLE} ${INSN_ATTR_SCRIPT})
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated)
execute_process(COMMAND ${Python3_EXECUTABLE} ${INSN_ATTR_SCRIPT} ${INSN_ATTR_TABLE} ${INSN_ATTR_SOURCE}
                RESULT_VARIABLE _insn_rc)
if(NOT _insn_rc EQUAL 0)
  message(FATAL_ERROR "instruction attribute tables could not be generated")
endif()
list(APPEND KERNEL_SOURCES ${INSN_ATTR_SOURCE})
