# SPDX-License-Identifier: Apache-2.0
# Helpers shared by the folders' CMakeLists: the project's warning and floating-point settings
# for a target, test discovery that also works in the Windows cross build (under Wine), and a
# test that stands in, failing, for one whose tool is missing.

function(radialwarp_project_flags target)
  foreach(interface radialwarp_warnings radialwarp_fp)
    if(TARGET ${interface})
      target_link_libraries(${target} PRIVATE ${interface})
    endif()
  endforeach()
endfunction()

function(radialwarp_discover_tests target)
  radialwarp_discover_gtests(${target} ${ARGN})
endfunction()

# radialwarp_missing_tool_test(<test> <tool> <Debian package>): <test> fails, saying which
# package to install, instead of being left out without a word.
function(radialwarp_missing_tool_test test tool package)
  add_test(NAME ${test} COMMAND ${CMAKE_COMMAND} -DTOOL=${tool} -DPACKAGE=${package}
                                -P ${PROJECT_SOURCE_DIR}/cmake/MissingTool.cmake)
endfunction()

# radialwarp_tests_write_into_build(): what the tests write, their temporary files included, stays
# in the build folder: ctest reads a script of the build first, which points TMPDIR, for ctest and
# so for every test it starts, at the build's test-tmp/ (made there when it is missing).
function(radialwarp_tests_write_into_build)
  set(script ${PROJECT_BINARY_DIR}/test-environment.cmake)
  file(WRITE ${script} "# Written by CMake: the environment of every test.\n"
                       "file(MAKE_DIRECTORY \"${RADIALWARP_TEST_TMPDIR}\")\n"
                       "set(ENV{TMPDIR} \"${RADIALWARP_TEST_TMPDIR}\")\n")
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
