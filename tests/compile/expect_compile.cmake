# Compiles SOURCE with -DCASE=<CASE> and checks the outcome.
#   EXPECT "ok": it must compile.
#   otherwise:   it must fail, with a diagnostic matching EXPECT (so that a
#                broken include path or a typo cannot pass for a refusal).
# LANGUAGE is c++ (C++20, the default) or c (C99). CONFIG_DIR holds the
# build's ctel_config.h. A cross build compiles against its sysroot, as the
# library does.
set(sysroot_flag "")
if(SYSROOT)
  set(sysroot_flag --sysroot=${SYSROOT})
endif()
if(LANGUAGE STREQUAL "c")
  set(language_flags -x c -std=c99 -Wall -pedantic-errors)
else()
  set(language_flags -x c++ -std=c++20)
endif()
execute_process(
  COMMAND ${COMPILER} ${sysroot_flag} ${language_flags} -fsyntax-only -DCASE=${CASE}
          -I${ROOT}/include -I${CONFIG_DIR} -I${ROOT}/src/platform -I${ROOT}/src ${SOURCE}
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
if(EXPECT STREQUAL "ok")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "case ${CASE} must compile:\n${out}${err}")
  endif()
else()
  if(rc EQUAL 0)
    message(FATAL_ERROR "case ${CASE} compiled but must be refused")
  endif()
  if(NOT "${out}${err}" MATCHES "${EXPECT}")
    message(FATAL_ERROR "case ${CASE} failed for another reason than '${EXPECT}':\n${out}${err}")
  endif()
endif()
