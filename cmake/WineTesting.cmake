# SPDX-License-Identifier: Apache-2.0
# WineTesting.cmake: run the cross-built Windows tests under Wine from CTest.
#
# Include after project() and enable_testing(). When CMAKE_CROSSCOMPILING_EMULATOR is not set (the
# native build) the helpers only do what a native build needs, so the same CMake code serves both
# builds.
#
#   radialwarp_add_wine_fixtures()
#       Call once (top-level CMakeLists.txt). Adds two tests of the fixture "radialwarp_wine":
#         wine.start  FIXTURES_SETUP:   creates the build's Wine prefix (about 10 s, once per build
#                                       folder) and (re)starts its wineserver to stay up for the
#                                       whole run, so no real test pays for either;
#         wine.stop   FIXTURES_CLEANUP: stops that wineserver and every Wine process of the prefix,
#                                       waiting until they are gone, so none is left after ctest.
#       CTest runs wine.start before and wine.stop after every test that requires the fixture, also
#       with -j, with -R/-L selections (it adds the two itself) and when tests fail.
#   radialwarp_wine_tests(<test>...)
#       The tests (add_test names) require the fixture. Every test that runs a Windows program
#       should, or wine.stop may stop Wine under it.
#   radialwarp_discover_gtests(<target> [<gtest_discover_tests arguments>...])
#       gtest_discover_tests() for every build: discovery at ctest time (PRE_TEST) rather than
#       after each link, with a discovery timeout long enough for Wine's first start and for a
#       sanitizer's program on a busy machine (a link is never failed by a slow listing); in the
#       cross build also the fixture required by every discovered test. Arguments given are
#       passed on and win over these defaults (PROPERTIES are added to).
#   RADIALWARP_WINE_TEST_PROPERTIES
#       "FIXTURES_REQUIRED;radialwarp_wine" in the cross build, empty natively, for use in
#       set_tests_properties(... PROPERTIES ${RADIALWARP_WINE_TEST_PROPERTIES}) and similar.
#
# Example (top-level CMakeLists.txt, after enable_testing()):
#   include(GoogleTest)
#   include(cmake/WineTesting.cmake)
#   radialwarp_add_wine_fixtures()
#   ...
#   radialwarp_discover_gtests(remap_test)
#   add_test(NAME plugin.load COMMAND loadmodule $<TARGET_FILE:radialWarp>)
#   radialwarp_wine_tests(plugin.load)
#
# Notes:
# - CMake puts the emulator in front of a test's command only when the command is a target name:
#   add_test(NAME t COMMAND loadmodule ...) runs under Wine, COMMAND $<TARGET_FILE:loadmodule> does
#   not (Linux then tries the .exe as a shell script). A test whose command is a script that starts
#   Windows programs passes ${CMAKE_CROSSCOMPILING_EMULATOR} (empty natively) on to it.
# - With PRE_TEST discovery even `ctest -N` runs the test programs under Wine; the wineserver it
#   starts ends by itself about 10 s later.
# - One ctest at a time per build folder: a second run's wine.start/wine.stop restart/stop the
#   Wine of the first.
#
# The emulator (cmake/wine-run.sh, set by cmake/i686-w64-mingw32.cmake) keeps the prefix in
# <build>/wineprefix (about 600 MB). Run a program by hand with:
#   cmake/wine-run.sh --prefix build-windows/wineprefix build-windows/some.exe
# and stop Wine afterwards with: cmake/wine-run.sh --prefix build-windows/wineprefix --stop

include_guard(GLOBAL)

set(RADIALWARP_WINE_FIXTURE radialwarp_wine)
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
  set(RADIALWARP_WINE_TEST_PROPERTIES FIXTURES_REQUIRED ${RADIALWARP_WINE_FIXTURE})
else()
  set(RADIALWARP_WINE_TEST_PROPERTIES "")
endif()

function(radialwarp_add_wine_fixtures)
  if(NOT RADIALWARP_WINE_TEST_PROPERTIES)
    return()
  endif()
  get_property(_done GLOBAL PROPERTY _radialwarp_wine_fixtures_added)
  if(_done)
    return()
  endif()
  set_property(GLOBAL PROPERTY _radialwarp_wine_fixtures_added TRUE)
  add_test(NAME wine.start COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --start)
  add_test(NAME wine.stop COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --stop)
  set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP ${RADIALWARP_WINE_FIXTURE} TIMEOUT 300)
  set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP ${RADIALWARP_WINE_FIXTURE} TIMEOUT 120)
endfunction()

function(radialwarp_wine_tests)
  if(NOT RADIALWARP_WINE_TEST_PROPERTIES)
    return()
  endif()
  foreach(_test IN LISTS ARGN)
    set_property(TEST ${_test} APPEND PROPERTY FIXTURES_REQUIRED ${RADIALWARP_WINE_FIXTURE})
  endforeach()
endfunction()

function(radialwarp_discover_gtests target)
  if(NOT COMMAND gtest_discover_tests)
    include(GoogleTest)
  endif()
  # Later occurrences of a one-value keyword win and multi-value keywords accumulate, so the
  # caller's arguments (after ours) override these defaults.
  if(RADIALWARP_WINE_TEST_PROPERTIES)
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 300
      PROPERTIES ${RADIALWARP_WINE_TEST_PROPERTIES}
      ${ARGN})
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300 ${ARGN})
  endif()
endfunction()
