# SPDX-License-Identifier: Apache-2.0
# Checks RadialWarpNode's vtable in the native (MSVC) ABI from clang's own record of it:
#   cmake -DCXX=<clang> -DTARGET=<triple> -DFLAGS=<flags> -DINCLUDES=<dirs>
#         -DSOURCE=<RadialWarpNode.cpp> -DWORK_DIR=<dir> -P CheckVtableLayout.cmake
# The host calls the node through these slots, in the order MPxNode declares them: one slot for
# the (scalar deleting) destructor, then postConstructor, compute, and the inherited ones.
cmake_minimum_required(VERSION 3.25)

separate_arguments(flags UNIX_COMMAND "${FLAGS}")
set(include_flags "")
foreach(dir IN LISTS INCLUDES)
  list(APPEND include_flags "-I${dir}")
endforeach()
file(MAKE_DIRECTORY "${WORK_DIR}")
execute_process(
  COMMAND ${CXX} --target=${TARGET} ${flags} -std=c++98 ${include_flags} -Xclang -fdump-vtable-layouts
          -c ${SOURCE} -o ${WORK_DIR}/RadialWarpNode.obj
  OUTPUT_VARIABLE dump ERROR_VARIABLE err RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "compiling ${SOURCE} failed: ${err}")
endif()

string(REGEX MATCH "VFTable for 'MPxNode' in 'RadialWarpNode' \\(([0-9]+) entries\\)\\.\n(( +[0-9]+ \\| [^\n]+\n)+)"
       _ "${dump}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "no vtable of RadialWarpNode in clang's layout dump:\n${dump}")
endif()
set(table "${CMAKE_MATCH_2}")
set(expected
  "0 | RadialWarpNode RTTI"
  "1 | RadialWarpNode::~RadialWarpNode() [scalar deleting]"
  "2 | void MPxNode::postConstructor()"
  "3 | MStatus RadialWarpNode::compute(const MPlug &, MDataBlock &)"
  "4 | bool MPxNode::getInternalValue(const MPlug &, MDataHandle &)"
  "5 | bool MPxNode::setInternalValue(const MPlug &, const MDataHandle &)"
  "6 | void MPxNode::copyInternalData(MPxNode *)"
  "7 | MStatus MPxNode::legalConnection(const MPlug &, const MPlug &, bool, bool &) const"
  "8 | MStatus MPxNode::legalDisconnection(const MPlug &, const MPlug &, bool, bool &) const"
  "9 | MStatus MPxNode::connectionMade(const MPlug &, const MPlug &, bool)"
  "10 | MStatus MPxNode::connectionBroken(const MPlug &, const MPlug &, bool)"
  "11 | MStatus MPxNode::shouldSave(const MPlug &, bool &)"
  "12 | MPxNode::Type MPxNode::type() const"
  "13 | bool MPxNode::isAbstractClass() const")
string(REGEX MATCHALL "[0-9]+ \\| [^\n]+" rows "${table}")
if(NOT rows STREQUAL expected)
  list(JOIN rows "\n  " got)
  message(FATAL_ERROR "RadialWarpNode's vtable (slot 0 holds the RTTI pointer):\n  ${got}")
endif()
string(REGEX MATCHALL "~RadialWarpNode|~MPxNode" destructors "${table}")
list(LENGTH destructors count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${count} destructor slots in RadialWarpNode's vtable, not one")
endif()
message(STATUS "RadialWarpNode's vtable: the destructor, postConstructor, compute, then the 10 "
               "inherited virtual functions, one destructor slot")
