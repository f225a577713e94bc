# SPDX-License-Identifier: Apache-2.0
# Import libraries of the host's DLLs in the native (MSVC) ABI, generated from the host API headers:
#   cmake -DNM=<llvm-nm> -DDLLTOOL=<llvm-dlltool> -DOBJECT=<object> -DHEADERS=<include/maya>
#         -DOUTPUT_DIR=<dir> -P NativeImportLibrary.cmake
# OBJECT is nativehost/host_api_names.cpp compiled for i686-pc-windows-msvc: its undefined symbols
# are the decorated names of everything the headers declare. Each name belongs to the DLL of its
# class, as the headers say (`class FND_EXPORT X` is Foundation's, `class OPENMAYA_EXPORT X`
# OpenMaya's); names of no such class (the C runtime's) are dropped. Writes <DLL>.def and the
# import library <DLL>.lib for Foundation.dll and OpenMaya.dll into OUTPUT_DIR.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${NM} -u ${OBJECT} OUTPUT_VARIABLE undefined RESULT_VARIABLE rc
                ERROR_VARIABLE err)
if(rc)
  message(FATAL_ERROR "${NM} -u ${OBJECT} failed: ${err}")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/HostApiClasses.cmake)
radialwarp_host_api_classes("${HEADERS}")

set(names_Foundation "")
set(names_OpenMaya "")
string(REGEX MATCHALL "[^ \t\n]+\n" symbols "${undefined}")
foreach(symbol IN LISTS symbols)
  string(STRIP "${symbol}" symbol)
  string(REGEX REPLACE "^__imp_" "" symbol "${symbol}")
  radialwarp_class_of("${symbol}" class)
  if(NOT class OR NOT DEFINED dll_of_${class})
    continue()
  endif()
  # A variable's decoration has a storage-class digit where a function's has its access letter.
  if(symbol MATCHES "^\\?[^?@][^@]*@[A-Za-z_0-9]+@@[0-9]")
    string(APPEND symbol " DATA")
  endif()
  list(APPEND names_${dll_of_${class}} "${symbol}")
endforeach()

file(MAKE_DIRECTORY "${OUTPUT_DIR}")
foreach(dll Foundation OpenMaya)
  list(REMOVE_DUPLICATES names_${dll})
  list(SORT names_${dll})
  list(LENGTH names_${dll} count)
  if(count EQUAL 0)
    message(FATAL_ERROR "${OBJECT}: no names of ${dll}.dll's classes among its undefined symbols")
  endif()
  list(JOIN names_${dll} "\n" lines)
  file(WRITE "${OUTPUT_DIR}/${dll}.def" "LIBRARY ${dll}.dll\nEXPORTS\n${lines}\n")
  execute_process(COMMAND ${DLLTOOL} -m i386 -d ${OUTPUT_DIR}/${dll}.def -l ${OUTPUT_DIR}/${dll}.lib
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(rc)
    message(FATAL_ERROR "${DLLTOOL} failed for ${dll}.def: ${err}")
  endif()
  message(STATUS "${dll}.lib: ${count} names")
endforeach()
