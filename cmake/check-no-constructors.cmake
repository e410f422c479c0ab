# Checks that a library linked without the C runtime has no static
# initializer, which nothing would run.
#   cmake -DNM=nm -DLIBRARY=lib.dll -P check-no-constructors.cmake
execute_process(COMMAND ${NM} ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not read ${LIBRARY}")
endif()
string(REGEX MATCHALL "_GLOBAL__sub_I_[A-Za-z0-9_.]*" initializers "${symbols}")
if(initializers)
  message(FATAL_ERROR "${LIBRARY} has static initializers, which nothing runs: ${initializers}")
endif()
