# SPDX-License-Identifier: Apache-2.0
# radialwarp-fit --scene prints lines that radialwarp-render's scene reader takes as they are: the
# chain of docs/fitting.md (a warp and the node that undoes it) renders with them.
# -DFIT=radialwarp-fit -DRENDER=radialwarp-render -DWORK=scratch folder
execute_process(COMMAND ${FIT} --invert 0.5 -0.45 --scene undo
                OUTPUT_VARIABLE lines RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "radialwarp-fit --scene exited ${status}")
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/undo.rws "createNode checker -n tex
createNode radialWarp -n warp
createNode radialWarp -n undo
setAttr warp.first_order 0.5
setAttr warp.second_order -0.45
${lines}connectAttr warp.uvCoord undo.uvCoord
connectAttr undo.uvCoord tex.uvCoord
connectAttr tex.outColor undo.color
connectAttr undo.outColor warp.color
shade warp.outColor
")
execute_process(COMMAND ${RENDER} --quiet --size 32x32 --scene ${WORK}/undo.rws -o ${WORK}/undo.png
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT EXISTS ${WORK}/undo.png)
  message(FATAL_ERROR "the scene with radialwarp-fit's lines did not render (${status}): ${errors}")
endif()
