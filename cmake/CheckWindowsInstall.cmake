# SPDX-License-Identifier: Apache-2.0
# Checks what `cmake --install` of a Windows build writes, the folder a user copies whole into the
# host application's reach:
#   cmake -DBUILD_DIR=<build> -DWORK_DIR=<scratch> -DMODULE=<the build's radialWarp.mll>
#         -P CheckWindowsInstall.cmake
# Exactly plug-ins/radialWarp.mll (the build's own file) and LICENSE: no stand-in host DLL that
# would stand in front of the host application's own, and no compiler runtime DLL, as the module
# imports only the host's and system DLLs (the pe_image tests). The stand-in host comes only with
# --component radialwarp-dev.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${WORK_DIR}/radialWarp"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}")
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${WORK_DIR}/radialWarp" "${WORK_DIR}/radialWarp/*")
list(SORT files)
set(expected LICENSE plug-ins/radialWarp.mll)
if(NOT files STREQUAL expected)
  message(FATAL_ERROR "cmake --install wrote [${files}], not [${expected}]")
endif()
file(SHA256 "${WORK_DIR}/radialWarp/plug-ins/radialWarp.mll" installed)
file(SHA256 "${MODULE}" built)
if(NOT installed STREQUAL built)
  message(FATAL_ERROR "the installed plug-ins/radialWarp.mll is not the build's ${MODULE}")
endif()
message(STATUS "${WORK_DIR}/radialWarp: ${files}")
