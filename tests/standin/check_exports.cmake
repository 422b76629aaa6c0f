# Fails unless the stand-in stream library exports exactly the calls that Filvora.h declares.
#
#   cmake -DNM=<nm> -DLIBRARY=<stand-in libFilvora.so.1> -DHEADER=<Filvora.h> -P check_exports.cmake
file(STRINGS "${HEADER}" declarations REGEX "^FILVORA_API ")
set(declared "")
foreach(line ${declarations})
  string(REGEX MATCH "(dyn_[A-Za-z0-9_]+)\\(" name "${line}")
  list(APPEND declared "${CMAKE_MATCH_1}")
endforeach()
list(SORT declared)
execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}" OUTPUT_VARIABLE symbols
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "check_exports: ${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(exported "")
foreach(line ${lines})
  string(REGEX REPLACE ".* " "" name "${line}")
  # clang's function sanitizer gives every function-pointer type its type information (_ZTIF...,
  # with its name _ZTSF...) to check calls through pointers by; they name no call.
  if(NOT name MATCHES "^_ZT[IS]F")
    list(APPEND exported "${name}")
  endif()
endforeach()
list(SORT exported)
message(STATUS "check_exports: Filvora.h declares ${declared}")
message(STATUS "check_exports: ${LIBRARY} exports ${exported}")
if(NOT declared)
  message(FATAL_ERROR "check_exports: no FILVORA_API declaration found in ${HEADER}")
endif()
if(NOT exported STREQUAL declared)
  message(FATAL_ERROR "check_exports: the stand-in must export exactly what Filvora.h declares")
endif()
