# libctel's exported functions carry symbol versions (cmake/ctel.map.in),
# named after the SONAME's major number.
if(NOT TARGET ctel)
  return()
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/ctel.map.in ${PROJECT_BINARY_DIR}/ctel.map @ONLY)
target_link_options(ctel PRIVATE "LINKER:--version-script=${PROJECT_BINARY_DIR}/ctel.map")
set_property(TARGET ctel APPEND PROPERTY LINK_DEPENDS ${PROJECT_BINARY_DIR}/ctel.map)
