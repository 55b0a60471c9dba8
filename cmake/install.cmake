# Installation: headers, the shared libraries, a pkg-config file ctel.pc and
# a CMake package (find_package(ctel) gives ctel::ctel).
include(CMakePackageConfigHelpers)

install(FILES include/ctel.h ${CTEL_CONFIG_INCLUDE_DIR}/ctel_config.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(EXISTS ${PROJECT_SOURCE_DIR}/include/ctel.hpp)
  install(FILES include/ctel.hpp include/ctel_slots.hpp include/ctel_session.hpp
                include/ctel_messages.def DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endif()
# The stand-ins of the platform libraries install themselves, in host
# builds only (src/platform/CMakeLists.txt); they share the export set.
install(TARGETS ctel EXPORT ctelTargets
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

# The Wireshark dissector goes with the tools. Under the prefix /usr on
# Debian the folder is Wireshark's global Lua plugin folder
# (lib/<multiarch>/wireshark/plugins); elsewhere it is kept there to copy or
# to load with -X lua_script:.
if(CTEL_BUILD_TOOLS)
  install(FILES tools/wireshark/ctel.lua DESTINATION ${CMAKE_INSTALL_LIBDIR}/wireshark/plugins)
endif()
