# SPDX-License-Identifier: Apache-2.0
# Helpers shared by the folders' CMakeLists: the project's warning and floating-point settings
# for a target, and test discovery that also works in the Windows cross build (under Wine).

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
