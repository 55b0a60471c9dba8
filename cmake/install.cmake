# Installation: headers, the shared libraries, a pkg-config file ctel.pc and
# a CMake package (find_package(ctel) gives ctel::ctel).
include(CMakePackageConfigHelpers)

file(GLOB CTEL_PLATFORM_HEADERS ${PROJECT_SOURCE_DIR}/src/platform/*.h)
# The stand-ins' own inside headers are not part of the platform interface.
list(FILTER CTEL_PLATFORM_HEADERS EXCLUDE REGEX "_(internal|stats|trace)\\.h$")
install(FILES include/ctel.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(EXISTS ${PROJECT_SOURCE_DIR}/include/ctel.hpp)
  install(FILES include/ctel.hpp include/ctel_messages.def DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endif()
# The stand-ins of the platform libraries (and their headers) are installed
# only in host builds: on the device the platform's own are in place and
# must not be shadowed.
set(CTEL_INSTALL_TARGETS ctel)
if(NOT CTEL_TARGET_DEVICE)
  install(FILES ${CTEL_PLATFORM_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  list(APPEND CTEL_INSTALL_TARGETS msgio datastruct)
  if(TARGET pbstore)
    list(APPEND CTEL_INSTALL_TARGETS pbstore)
  endif()
endif()
install(TARGETS ${CTEL_INSTALL_TARGETS} EXPORT ctelTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT ctelTargets NAMESPACE ctel:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ctel)

set(CTEL_PC_REQUIRES "")
set(CTEL_PC_LIBS "-lctel -lmsgio -ldatastruct")
set(CTEL_CONFIG_DEPS "")
if(CTEL_WITH_PHONEBOOK)
  set(CTEL_PC_REQUIRES "mxml")
  set(CTEL_CONFIG_DEPS "find_dependency(PkgConfig)\npkg_check_modules(MXML REQUIRED IMPORTED_TARGET mxml)")
endif()
if(TARGET pbstore)
  set(CTEL_PC_LIBS "${CTEL_PC_LIBS} -lpbstore")
  set(CTEL_PC_LIBS_PRIVATE "-lsqlite3")
  string(APPEND CTEL_CONFIG_DEPS "\nfind_dependency(SQLite3)")
endif()
# The prefix is found from the .pc file's own place, so the installed tree
# can be moved (cmake --install --prefix ...).
file(RELATIVE_PATH CTEL_PC_UP "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
configure_file(cmake/ctel.pc.in ${PROJECT_BINARY_DIR}/ctel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ctel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

configure_file(cmake/ctelConfig.cmake.in ${PROJECT_BINARY_DIR}/ctelConfig.cmake @ONLY)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ctelConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ctelConfig.cmake ${PROJECT_BINARY_DIR}/ctelConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ctel)
