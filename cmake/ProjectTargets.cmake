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
  if(COMMAND radialwarp_discover_gtests)
    radialwarp_discover_gtests(${target})
  else()
    gtest_discover_tests(${target})
  endif()
endfunction()

# radialwarp_missing_tool_test(<test> <tool> <Debian package>): <test> fails, saying which
# package to install, instead of being left out without a word.
function(radialwarp_missing_tool_test test tool package)
  add_test(NAME ${test} COMMAND ${CMAKE_COMMAND} -DTOOL=${tool} -DPACKAGE=${package}
                                -P ${PROJECT_SOURCE_DIR}/cmake/MissingTool.cmake)
endfunction()
