# Checks that a module definition file of the Windows build names exactly the
# operations that the Linux build of the same library exports, so that a new
# operation is not missing from the DLL.
#   cmake -DLIBRARY=lib.so -DDEF=file.def -DPREFIX=rk -P check-def-exports.cmake
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm could not read ${LIBRARY}")
endif()
string(REGEX MATCHALL "[ \t](${PREFIX}[A-Za-z0-9_]+)\n" exported "${symbols}")
list(TRANSFORM exported STRIP)
list(SORT exported)

file(STRINGS ${DEF} lines REGEX "^[ \t]+${PREFIX}[A-Za-z0-9_]+@")
set(defined)
foreach(line IN LISTS lines)
  string(REGEX MATCH "${PREFIX}[A-Za-z0-9_]+" name "${line}")
  list(APPEND defined ${name})
endforeach()
list(SORT defined)

if(NOT exported STREQUAL defined)
  set(missing ${exported})
  list(REMOVE_ITEM missing ${defined})
  set(extra ${defined})
  list(REMOVE_ITEM extra ${exported})
  message(FATAL_ERROR "${DEF} does not match ${LIBRARY}: missing [${missing}], extra [${extra}]")
endif()
list(LENGTH exported count)
message(STATUS "${DEF}: the ${count} operations of ${LIBRARY}")
