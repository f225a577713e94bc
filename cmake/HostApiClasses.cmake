# SPDX-License-Identifier: Apache-2.0
# Helpers of the native-ABI import library scripts (NativeImportLibrary.cmake,
# CheckHostApiNames.cmake), for use in -P scripts.
#
#   radialwarp_host_api_classes(<include/maya>)
#       Sets dll_of_<class> to Foundation or OpenMaya for every class the headers declare as
#       `class FND_EXPORT <class>` or `class OPENMAYA_EXPORT <class>`.
#   radialwarp_class_of(<decorated name> <out>)
#       The class of an MSVC-decorated member name (?name@Class@@..., ??<operator>Class@@...), or
#       "" for any other name.

function(radialwarp_host_api_classes headers)
  file(GLOB files "${headers}/*.h")
  foreach(header IN LISTS files)
    file(READ "${header}" text)
    foreach(pair "FND_EXPORT;Foundation" "OPENMAYA_EXPORT;OpenMaya")
      list(GET pair 0 macro)
      list(GET pair 1 dll)
      string(REGEX MATCHALL "class ${macro} [A-Za-z_0-9]+" found "${text}")
      foreach(declaration IN LISTS found)
        string(REGEX REPLACE ".* " "" class "${declaration}")
        set(dll_of_${class} ${dll} PARENT_SCOPE)
      endforeach()
    endforeach()
  endforeach()
endfunction()

function(radialwarp_class_of symbol out)
  if(symbol MATCHES "^\\?(\\?_?.|[^?@]+@)([A-Za-z_0-9]+)@@")
    set(${out} ${CMAKE_MATCH_2} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()
