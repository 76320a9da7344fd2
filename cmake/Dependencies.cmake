# expat with 16-bit wchar_t characters and libdeflate, built from Debian's
# source packages into the build folder's cache by scripts/build-deps.sh.
set(RYX_DEPS_DIR "${CMAKE_BINARY_DIR}/deps")
set(RYX_EXPAT_LIB "${RYX_DEPS_DIR}/expat-install/lib/libexpatw.a")
set(RYX_LIBDEFLATE_LIB "${RYX_DEPS_DIR}/libdeflate-install/lib/libdeflate.a")
if(NOT EXISTS "${RYX_EXPAT_LIB}" OR NOT EXISTS "${RYX_LIBDEFLATE_LIB}")
  execute_process(
    COMMAND bash "${CMAKE_SOURCE_DIR}/scripts/build-deps.sh" "${CMAKE_BINARY_DIR}"
    RESULT_VARIABLE _deps_rc)
  if(NOT _deps_rc EQUAL 0)
    message(FATAL_ERROR "Building expat or libdeflate failed (scripts/build-deps.sh)")
  endif()
endif()
add_library(expat_w STATIC IMPORTED GLOBAL)
set_target_properties(expat_w PROPERTIES
  IMPORTED_LOCATION "${RYX_EXPAT_LIB}"
  INTERFACE_INCLUDE_DIRECTORIES "${RYX_DEPS_DIR}/expat-install/include"
  INTERFACE_COMPILE_DEFINITIONS "XML_STATIC;XML_UNICODE_WCHAR_T")
add_library(libdeflate_static STATIC IMPORTED GLOBAL)
set_target_properties(libdeflate_static PROPERTIES
  IMPORTED_LOCATION "${RYX_LIBDEFLATE_LIB}"
  INTERFACE_INCLUDE_DIRECTORIES "${RYX_DEPS_DIR}/libdeflate-install/include")

# zlib for the target, from libz-mingw-w64-dev (static archive).
find_library(RYX_ZLIB_LIB NAMES libz.a z REQUIRED)
find_path(RYX_ZLIB_INCLUDE zlib.h REQUIRED)
add_library(zlib_static STATIC IMPORTED GLOBAL)
set_target_properties(zlib_static PROPERTIES
  IMPORTED_LOCATION "${RYX_ZLIB_LIB}"
  INTERFACE_INCLUDE_DIRECTORIES "${RYX_ZLIB_INCLUDE}")

# GoogleTest from the sources that Debian's googletest package installs.
set(RYX_GTEST_SRC /usr/src/googletest CACHE PATH "GoogleTest sources")
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory("${RYX_GTEST_SRC}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
