# ctel_library(<name> <variant> <sources>...) builds one library of one
# variant: prod is the shared production library <name>, which is installed;
# test is the static <name>_t with the allocation hook, for tests,
# benchmarks and fuzzers. ctel_variant_suffix(<variant> <var>) sets <var> to
# the suffix of that variant's target names.
function(ctel_variant_suffix variant out)
  if(variant STREQUAL "prod")
    set(${out} "" PARENT_SCOPE)
  else()
    set(${out} "_t" PARENT_SCOPE)
  endif()
endfunction()

function(ctel_library name variant)
  ctel_variant_suffix(${variant} sfx)
  set(target ${name}${sfx})
  if(variant STREQUAL "prod")
    add_library(${target} SHARED ${ARGN})
    # Installed, each finds the others beside itself, wherever the tree is.
    set_target_properties(${target} PROPERTIES
      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} INSTALL_RPATH "$ORIGIN")
  else()
    add_library(${target} STATIC ${ARGN})
    # Public: the inline allocation helpers (common/alloc.h, the client's
    # block cache) must be the hooked ones in every program that links it.
    target_compile_definitions(${target} PUBLIC CTEL_ALLOC_HOOKS)
    target_link_libraries(${target} PUBLIC ctel_allochook)
  endif()
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${CTEL_CONFIG_INCLUDE_DIR}>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src/platform>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${target} PRIVATE ${CTEL_WARNINGS} -fno-exceptions -fno-rtti)
endfunction()
