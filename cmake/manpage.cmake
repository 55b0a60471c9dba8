# ctel_manpage(<target> <name> <include.h2m>): the man page <name>(1) made by
# help2man from the program's --help and --version, built with the program
# and installed. Skipped without help2man, and where the program cannot run
# on the build machine.
find_program(HELP2MAN help2man)
function(ctel_manpage target name include)
  if(NOT HELP2MAN OR CMAKE_CROSSCOMPILING)
    message(STATUS "No man page ${name}(1): needs help2man and a native build")
    return()
  endif()
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${name}.1)
  add_custom_command(OUTPUT ${page}
    COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section 1 --name ${ARGN}
            --include ${include} --output ${page} $<TARGET_FILE:${target}>
    DEPENDS ${target} ${include}
    VERBATIM)
  add_custom_target(${target}_manpage ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
