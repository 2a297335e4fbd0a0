# kolamo_shared_library_name(NAME DIRS VAR): sets VAR to the name (the ELF SONAME) under which
# the loader finds the shared library libNAME, as the linker would record it; found in DIRS or
# the usual folders. A library without one is named by its file.
function(kolamo_shared_library_name name dirs var)
  find_library(kolamo_lib_${name} NAMES ${name} HINTS ${dirs})
  if(NOT kolamo_lib_${name})
    message(FATAL_ERROR "lib${name} not found")
  endif()
  file(REAL_PATH ${kolamo_lib_${name}} file)
  get_filename_component(soname ${file} NAME)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${file} OUTPUT_VARIABLE dump
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(NOT failed AND dump MATCHES "SONAME +([^ \n]+)")
    set(soname ${CMAKE_MATCH_1})
  endif()
  set(${var} ${soname} PARENT_SCOPE)
endfunction()
