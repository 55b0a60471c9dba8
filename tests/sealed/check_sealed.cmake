cmake_policy(VERSION 3.20)
# Checks that a target compile sees only the target's files.
#   1. The host has the probe header, and the bare cross compiler (without
#      the sysroot) finds it: the check means something.
#   2. Built with the build's flags, the probe fails for the missing header.
#   3. Every header of a target compile comes from the sysroot or the cross
#      compiler's own directories; mxml.h and sqlite3.h from the sysroot.
set(probe_header /usr/include/benchmark/benchmark.h)
if(NOT EXISTS ${probe_header})
  message(FATAL_ERROR "${probe_header} is missing on the host (scripts/deps.sh installs it)")
endif()
execute_process(COMMAND ${COMPILER} -E -o /dev/null ${SOURCE}
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the cross compiler without a sysroot does not find ${probe_header}, "
                      "so this check proves nothing:\n${err}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ctel_sealed_host_header
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "a target compile found the host's ${probe_header}")
endif()
if(NOT "${out}${err}" MATCHES "benchmark/benchmark.h: No such file")
  message(FATAL_ERROR "the probe failed for another reason than the missing header:\n${out}${err}")
endif()

# Compiled afresh each time, so that -H lists its headers.
file(REMOVE ${PROBE_OBJECTS})
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ctel_sealed_target_headers
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the target headers do not compile:\n${out}${err}")
endif()
# -H writes one line per header: dots for the depth, a space, the path.
string(REGEX MATCHALL "(^|\n)\\.+ [^\n]+" lines "${err}")
set(seen "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^\n?\\.+ " "" path "${line}")
  get_filename_component(path "${path}" REALPATH)
  if(NOT path MATCHES "^(${SYSROOT}/|/usr/powerpc-linux-gnu/|/usr/lib/gcc-cross/)")
    message(FATAL_ERROR "a target compile opened ${path}, outside the target's files")
  endif()
  list(APPEND seen "${path}")
endforeach()
if(NOT seen)
  message(FATAL_ERROR "the compiler listed no headers:\n${err}")
endif()
if(PHONEBOOK)
  foreach(h mxml.h sqlite3.h)
    if(NOT "${SYSROOT}/usr/include/${h}" IN_LIST seen)
      message(FATAL_ERROR "${h} did not come from the sysroot: ${seen}")
    endif()
  endforeach()
endif()
list(LENGTH seen n)
message(STATUS "${n} headers, all the target's")
