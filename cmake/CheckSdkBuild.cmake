# SPDX-License-Identifier: Apache-2.0
# Installs the stand-in host as an SDK (the radialwarp-dev component: the headers, and on Windows
# the DLLs and their import libraries; on Linux with the radialwarp component, which holds the
# libraries the programs load and a module links), builds the module alone against that install
# (the RADIALWARP_HOST_SDK option), and loads the result with radialwarp-plugin-info:
#   cmake -DBUILD_DIR=<this build> -DSOURCE_DIR=<source> -DWORK_DIR=<scratch> -DMODULE=<file name>
#         [-DTOOLCHAIN=<toolchain file>] "-DINFO=<command;to;run;plugin-info>"
#         "-DGENERATOR=<generator>" -DMAKE_PROGRAM=<its program> -DC_COMPILER=<cc>
#         -DCXX_COMPILER=<c++> [-DBUILD_TYPE=<type>] [-DWERROR=ON|OFF] -P CheckSdkBuild.cmake
# The module is built as the outer build is: same generator, compilers, build type and warnings.
cmake_minimum_required(VERSION 3.25)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(sdk "${WORK_DIR}/sdk")
run("cmake --install --component radialwarp-dev"
    ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${sdk}" --component radialwarp-dev)
file(GLOB_RECURSE dev_files RELATIVE "${sdk}" "${sdk}/*")
foreach(file IN LISTS dev_files)
  if(NOT file MATCHES "^(include/radialwarp/maya/[^/]+[.]h|share/doc/radialwarp-dev/(copyright|changelog[.]gz)|bin/(OpenMaya|Foundation)[.]dll|lib/radialwarp/host/lib(OpenMaya|Foundation)[.]dll[.]a)$")
    message(FATAL_ERROR "the radialwarp-dev component holds ${file}, which is not the SDK's")
  endif()
endforeach()
foreach(file include/radialwarp/maya/MPxNode.h include/radialwarp/maya/MFnPlugin.h
        include/radialwarp/maya/MTypes.h)
  if(NOT EXISTS "${sdk}/${file}")
    message(FATAL_ERROR "the radialwarp-dev component lacks ${file}")
  endif()
endforeach()
if(NOT MODULE MATCHES "[.]mll$")
  run("cmake --install --component radialwarp"
      ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${sdk}" --component radialwarp)
endif()

set(configure ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}/build" -G "${GENERATOR}"
    "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" "-DCMAKE_C_COMPILER=${C_COMPILER}"
    "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}"
    "-DRADIALWARP_WERROR=${WERROR}" "-DRADIALWARP_HOST_SDK=${sdk}")
if(TOOLCHAIN)
  list(APPEND configure "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}")
endif()
run("configuring against the SDK" ${configure})
load_cache("${WORK_DIR}/build" READ_WITH_PREFIX inner_ CMAKE_GENERATOR CMAKE_C_COMPILER
           CMAKE_CXX_COMPILER)
foreach(setting GENERATOR C_COMPILER CXX_COMPILER)
  if(NOT inner_CMAKE_${setting} STREQUAL ${setting})
    message(FATAL_ERROR "the SDK build uses ${setting} \"${inner_CMAKE_${setting}}\", "
                        "the outer build \"${${setting}}\"")
  endif()
endforeach()
run("building against the SDK" ${CMAKE_COMMAND} --build "${WORK_DIR}/build")
set(module "${WORK_DIR}/build/${MODULE}")
if(NOT EXISTS "${module}")
  message(FATAL_ERROR "the SDK build made no ${module}")
endif()
run("loading the module built against the SDK" ${INFO} "${module}")
foreach(expected "api version: 450" "vendor: Ostrelune" "node type: radialWarp 0x5001A utility/general"
                 "unloaded")
  string(FIND "${output}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "radialwarp-plugin-info did not print \"${expected}\":\n${output}")
  endif()
endforeach()
message(STATUS "module built against ${sdk} loads:\n${output}")
