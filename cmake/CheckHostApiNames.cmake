# SPDX-License-Identifier: Apache-2.0
# Checks that the generated import libraries name everything host/include/maya declares, so that
# nativehost/host_api_names.cpp has left nothing out:
#   cmake -DCXX=<clang> -DTARGET=<triple> -DFLAGS=<flags> -DHEADERS=<host/include>
#         -DIMPORT_DIR=<dir> -DWORK_DIR=<dir> -P CheckHostApiNames.cmake
# clang's JSON AST dump of a file including every header gives each declaration's decorated name
# ("mangledName"). Every member of an exported class counts, except implicit members (the
# compiler's own copy constructors and assignments, never exported) and private ones (no module
# can call them). The dump names destructors by their complete-object variant (??_D); the ABI
# exports the base destructor (??1) of these classes, so a class with a user-declared destructor
# must have a ??1 name instead.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/HostApiClasses.cmake)

file(GLOB headers RELATIVE "${HEADERS}" "${HEADERS}/maya/*.h")
set(source "")
foreach(header IN LISTS headers)
  string(APPEND source "#include <${header}>\n")
endforeach()
file(MAKE_DIRECTORY "${WORK_DIR}")
file(WRITE "${WORK_DIR}/all_headers.cpp" "${source}")
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
execute_process(
  COMMAND ${CXX} --target=${TARGET} ${flags} -std=c++98 -I${HEADERS} -fsyntax-only -Xclang
          -ast-dump=json ${WORK_DIR}/all_headers.cpp
  OUTPUT_VARIABLE ast ERROR_VARIABLE err RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "clang's AST dump of the host API headers failed: ${err}")
endif()

radialwarp_host_api_classes("${HEADERS}/maya")
set(generated "")
foreach(dll Foundation OpenMaya)
  file(STRINGS "${IMPORT_DIR}/${dll}.def" lines REGEX "^\\?")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " DATA$" "" line "${line}")
    list(APPEND generated "${line}")
  endforeach()
endforeach()

# (a member the headers use, as a copy constructor for a handle passed by value, is also marked
# used or referenced between the two)
string(REGEX MATCHALL
       "\"isImplicit\": true,\n( *\"is(Used|Referenced)\": true,\n)* *\"name\": \"[^\"]*\",\n *\"mangledName\": \"[^\"]*\""
       implicit_rows "${ast}")
set(implicit "")
foreach(row IN LISTS implicit_rows)
  string(REGEX REPLACE ".*\"mangledName\": \"([^\"]*)\"" "\\1" name "${row}")
  list(APPEND implicit "${name}")
endforeach()

string(REGEX MATCHALL "\"mangledName\": \"[^\"]*\"" rows "${ast}")
set(missing "")
set(checked 0)
foreach(row IN LISTS rows)
  string(REGEX REPLACE "\"mangledName\": \"([^\"]*)\"" "\\1" name "${row}")
  radialwarp_class_of("${name}" class)
  if(NOT class OR NOT DEFINED dll_of_${class} OR name IN_LIST implicit)
    continue()
  endif()
  if(name MATCHES "^\\?[^@]+@[A-Za-z_0-9]+@@[A-F]" OR name MATCHES "^\\?\\?_?.[A-Za-z_0-9]+@@[A-F]")
    continue() # private
  endif()
  if(name MATCHES "^\\?\\?_D${class}@@")
    if(NOT generated MATCHES "(^|;)\\?\\?1${class}@@")
      list(APPEND missing "the destructor of ${class}")
    endif()
  elseif(NOT name IN_LIST generated)
    list(APPEND missing "${name}")
  endif()
  math(EXPR checked "${checked} + 1")
endforeach()
list(REMOVE_DUPLICATES missing)
if(missing)
  list(JOIN missing "\n  " text)
  message(FATAL_ERROR "declared in ${HEADERS}/maya but not in the generated import libraries "
                      "(add a use to nativehost/host_api_names.cpp):\n  ${text}")
endif()
message(STATUS "${checked} declarations of host/include/maya: all in the import libraries")
