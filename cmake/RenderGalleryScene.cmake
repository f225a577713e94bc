# SPDX-License-Identifier: Apache-2.0
# Renders one example scene of docs/scenes/ as its gallery image is made, into the build folder,
# and fails unless the result is the committed gallery image, byte for byte. With
# -DSAME_AS_OPTIONS="--opt;value;..." the scene must also render what the command renders with
# those options instead of the scene.
#   cmake -DCOMMAND=radialwarp-render -DSCENE=docs/scenes/X.rws -DEXPECTED=docs/gallery/scene-X.png
#         -DOUTPUT=build/.../scene-X.png [-DSAME_AS_OPTIONS=...] -P RenderGalleryScene.cmake
foreach(variable COMMAND SCENE EXPECTED OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "RenderGalleryScene.cmake: ${variable} is not set")
  endif()
endforeach()

get_filename_component(folder "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
set(arguments --quiet --scene "${SCENE}" --size 256x256 --samples 4)
execute_process(COMMAND "${COMMAND}" ${arguments} -o "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${SCENE}: radialwarp-render exited with ${status}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${OUTPUT}" "${EXPECTED}"
                RESULT_VARIABLE different)
if(different)
  string(REPLACE ";" " " shown "${arguments}")
  message(FATAL_ERROR "${EXPECTED} is not the image ${SCENE} renders; to update it, run\n"
                      "  radialwarp-render ${shown} -o ${EXPECTED}")
endif()

if(DEFINED SAME_AS_OPTIONS)
  set(fromOptions "${OUTPUT}.options.png")
  execute_process(COMMAND "${COMMAND}" --quiet ${SAME_AS_OPTIONS} --size 256x256 --samples 4
                          -o "${fromOptions}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "radialwarp-render ${SAME_AS_OPTIONS} exited with ${status}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${OUTPUT}" "${fromOptions}"
                  RESULT_VARIABLE different)
  if(different)
    message(FATAL_ERROR "${SCENE} does not render what the options \"${SAME_AS_OPTIONS}\" do")
  endif()
endif()
