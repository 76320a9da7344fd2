# expat with 16-bit wchar_t characters and libdeflate, built from Debian's
# source packages into the build folder's cache by scripts/build-deps.sh.
# Configuring only looks for them: fetching and building is that script's
# job (scripts/test.sh and scripts/main-job.sh run it first), so a configure
# never reaches the network.
set(RYX_DEPS_DIR "${CMAKE_BINARY_DIR}/deps")
set(RYX_EXPAT_LIB "${RYX_DEPS_DIR}/expat-install/lib/libexpatw.a")
set(RYX_LIBDEFLATE_LIB "${RYX_DEPS_DIR}/libdeflate-install/lib/libdeflate.a")
foreach(built "${RYX_EXPAT_LIB}" "${RYX_DEPS_DIR}/expat-install/include/expat.h"
              "${RYX_LIBDEFLATE_LIB}" "${RYX_DEPS_DIR}/libdeflate-install/include/libdeflate.h")
  if(NOT EXISTS "${built}")
    message(FATAL_ERROR "${built} is missing: expat and libdeflate are not built for this build "
                        "folder. Run `bash scripts/build-deps.sh ${CMAKE_BINARY_DIR}` first.")
  endif()
endforeach()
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

# GoogleTest from the sources that Debian's googletest package installs
# (scripts/bootstrap.sh), built with the rest.
set(RYX_GTEST_SRC /usr/src/googletest CACHE PATH "GoogleTest sources")
if(NOT EXISTS "${RYX_GTEST_SRC}/CMakeLists.txt")
  message(FATAL_ERROR "No GoogleTest sources in ${RYX_GTEST_SRC}: run `bash scripts/bootstrap.sh` "
                      "(Debian's googletest package).")
endif()
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory("${RYX_GTEST_SRC}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
