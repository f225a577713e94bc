# SPDX-License-Identifier: Apache-2.0
# Checks what a native-ABI (MSVC) module imports and its MApiVersion, as objdump reads the image:
#   cmake -DOBJDUMP=<objdump> -DMODULE=<radialWarp.mll> -DIMPORT_DIR=<generated .def files>
#         -DMSVCRT_DEF=<msvcrt.def> [-DHOST_DIR=<folder of a host's DLLs>]
#         -P CheckNativeModule.cmake
# - the MApiVersion export holds "450" and its terminating NUL;
# - it has a load configuration and is not marked NO_SEH: its C++ exception handlers are listed
#   (SafeSEH), so an exception may unwind through its frames;
# - every name imported from Foundation.dll and OpenMaya.dll is a native-ABI (MSVC-decorated) name
#   of that DLL's generated import library (IMPORT_DIR/<dll>.def, made from host/include/maya);
# - every other import is a msvcrt.dll function of MSVCRT_DEF; no other DLL is imported;
# - with HOST_DIR: HOST_DIR/Foundation.dll and HOST_DIR/OpenMaya.dll export every name the module
#   imports from them. (Wine loads a DLL whose imports are missing, binding them to stubs that
#   abort when called, so loading it there does not show this.)
cmake_minimum_required(VERSION 3.25)

function(fail message)
  message(FATAL_ERROR "${MODULE}: ${message}")
endfunction()

execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE pe RESULT_VARIABLE rc)
if(rc)
  fail("objdump -p failed")
endif()

# MApiVersion: its RVA from the export table, its bytes from a section dump at that address.
string(REGEX MATCH "ImageBase[ \t]+([0-9a-fA-F]+)" _ "${pe}")
set(image_base "0x${CMAKE_MATCH_1}")
string(REGEX MATCH "\\[ *([0-9]+)\\] MApiVersion\n" _ "${pe}")
set(ordinal ${CMAKE_MATCH_1})
if(ordinal STREQUAL "")
  fail("no MApiVersion export")
endif()
string(REGEX MATCH "\\[ *${ordinal}\\] \\+base\\[ *[0-9]+\\] ([0-9a-fA-F]+) Export RVA" _ "${pe}")
math(EXPR start "${image_base} + 0x${CMAKE_MATCH_1}" OUTPUT_FORMAT HEXADECIMAL)
math(EXPR stop "${start} + 4" OUTPUT_FORMAT HEXADECIMAL)
execute_process(COMMAND ${OBJDUMP} -s --start-address=${start} --stop-address=${stop} ${MODULE}
                OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(rc OR NOT dump MATCHES "\n [0-9a-f]+ 34353000 ")
  fail("MApiVersion at ${start} does not hold \"450\" and a NUL:\n${dump}")
endif()

string(REGEX MATCH "DllCharacteristics[^\n]*\n(\t\t+[A-Z_]+\n)*" flags "${pe}")
if(flags MATCHES "NO_SEH")
  fail("marked NO_SEH: an exception unwinding through it would end the process")
endif()
if(NOT pe MATCHES "Entry a [0-9a-f]+ 0*[1-9a-f][0-9a-f]* Load Configuration Directory")
  fail("no load configuration (SafeSEH handler table)")
endif()

# The import table: "DLL Name: X" followed by its members.
function(def_names file out)
  file(STRINGS "${file}" lines)
  set(names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^(LIBRARY|EXPORTS|;)" OR line STREQUAL "")
      continue()
    endif()
    string(REGEX REPLACE "[ \t]+DATA$" "" line "${line}")
    string(REGEX REPLACE "@[0-9]+$" "" line "${line}")
    list(APPEND names "${line}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()
def_names("${IMPORT_DIR}/Foundation.def" allowed_Foundation.dll)
def_names("${IMPORT_DIR}/OpenMaya.def" allowed_OpenMaya.dll)
def_names("${MSVCRT_DEF}" allowed_msvcrt.dll)

function(exports_of dll out)
  execute_process(COMMAND ${OBJDUMP} -p ${dll} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(rc)
    fail("objdump -p ${dll} failed")
  endif()
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(([ \t]+\\[ *[0-9]+\\] [^\n]+\n)*)" _ "${text}")
  # Whole "[ n] name" rows: a CMake list element with an unmatched bracket would swallow the rest.
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" rows "${CMAKE_MATCH_1}")
  list(TRANSFORM rows REPLACE "^\\[ *[0-9]+\\] " "")
  set(${out} "${rows}" PARENT_SCOPE)
endfunction()

string(REGEX MATCHALL "DLL Name: [^\n]+\n[^\n]*\n(\t[0-9a-f]+\t +[0-9]+  [^\n]+\n)*" blocks "${pe}")
set(dlls "")
foreach(block IN LISTS blocks)
  string(REGEX MATCH "DLL Name: ([^\n]+)" _ "${block}")
  set(dll "${CMAKE_MATCH_1}")
  list(APPEND dlls "${dll}")
  if(NOT DEFINED allowed_${dll})
    fail("imports ${dll}, which is neither the host API nor msvcrt.dll")
  endif()
  string(REGEX MATCHALL "\t[0-9a-f]+\t +[0-9]+  [^\n]+" rows "${block}")
  list(LENGTH rows count)
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^\t[0-9a-f]+\t +[0-9]+  " "" name "${row}")
    if(NOT name IN_LIST allowed_${dll})
      fail("imports ${name} from ${dll}: not a name of its import library")
    endif()
    if(NOT dll STREQUAL "msvcrt.dll" AND NOT name MATCHES "^\\?")
      fail("imports ${name} from ${dll}: not an MSVC-decorated C++ name")
    endif()
    if(HOST_DIR AND NOT dll STREQUAL "msvcrt.dll")
      if(NOT DEFINED host_exports_${dll})
        exports_of("${HOST_DIR}/${dll}" host_exports_${dll})
      endif()
      if(NOT name IN_LIST host_exports_${dll})
        fail("imports ${name} from ${dll}, which ${HOST_DIR}/${dll} does not export")
      endif()
    endif()
  endforeach()
  message(STATUS "${dll}: ${count} imports")
endforeach()
foreach(dll Foundation.dll OpenMaya.dll msvcrt.dll)
  if(NOT dll IN_LIST dlls)
    fail("does not import ${dll} (imports: ${dlls})")
  endif()
endforeach()
message(STATUS "${MODULE}: MApiVersion \"450\"; imports only native-ABI host names and msvcrt.dll")
