# SPDX-License-Identifier: Apache-2.0
# CrossGTest.cmake: GoogleTest targets for the native and the cross (mingw-w64) build alike.
#
#   include(cmake/CrossGTest.cmake)     # instead of find_package(GTest REQUIRED)
#
# Provides GTest::gtest, GTest::gtest_main, GTest::gmock and GTest::gmock_main.
# - Native build: find_package(GTest REQUIRED) (Debian package libgtest-dev).
# - Cross build (CMAKE_CROSSCOMPILING): the host's GoogleTest libraries are x86-64 Linux ones and
#   cannot be linked, so GoogleTest is compiled from Debian's sources (package googletest, in
#   /usr/src/googletest; other location: -DRADIALWARP_GTEST_SOURCE_DIR=...) as static libraries of
#   this build, excluded from "all" and never installed. Its headers are SYSTEM headers for the
#   project's targets, so the project's warning flags do not apply to them.

include_guard(GLOBAL)

if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest)
  if(NOT GTest_FOUND)
    message(FATAL_ERROR "GoogleTest not found: install the Debian package libgtest-dev "
                        "(tools/install-deps.sh), or configure with -DRADIALWARP_BUILD_TESTS=OFF")
  endif()
  return()
endif()

set(RADIALWARP_GTEST_SOURCE_DIR /usr/src/googletest
    CACHE PATH "GoogleTest sources compiled for the cross build")
if(NOT EXISTS "${RADIALWARP_GTEST_SOURCE_DIR}/CMakeLists.txt")
  message(FATAL_ERROR
    "GoogleTest sources not found in ${RADIALWARP_GTEST_SOURCE_DIR}: install Debian's "
    "'googletest' package or set RADIALWARP_GTEST_SOURCE_DIR")
endif()

# A function, so that these settings stay in the scope of the GoogleTest subdirectory.
function(_radialwarp_add_cross_gtest)
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)  # option() keeps the values set here
  set(BUILD_SHARED_LIBS OFF)             # static gtest: nothing more to ship beside the tests
  set(BUILD_GMOCK ON)
  set(INSTALL_GTEST OFF)
  set(gtest_force_shared_crt ON)         # (MSVC only) same C runtime as the project
  set(gtest_build_tests OFF)
  set(gtest_build_samples OFF)
  set(gmock_build_tests OFF)
  add_subdirectory("${RADIALWARP_GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/_deps/googletest"
                   EXCLUDE_FROM_ALL SYSTEM)
endfunction()
_radialwarp_add_cross_gtest()

foreach(_lib gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${_lib})
    add_library(GTest::${_lib} ALIAS ${_lib})
  endif()
endforeach()
unset(_lib)
