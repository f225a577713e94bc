# SPDX-License-Identifier: Apache-2.0
# ImportSdk.cmake: use libraries of an installed SDK layout instead of building them.
#
#   include(cmake/ImportSdk.cmake)
#   radialwarp_import_sdk_library(<target> <sdk_dir> [NAME <library name>] [INCLUDE <dir>]
#                                 [LIB <dir>] [LINK <targets>...])
#
# Creates the IMPORTED target <target> for the library <library name> (default: <target>) of
#   INCLUDE (default <sdk_dir>/include)   headers (the target's include directory)
#   LIB (default <sdk_dir>/lib)           what the linker needs: libNAME.so (Linux); libNAME.dll.a,
#                                         NAME.lib or libNAME.a (mingw-w64, the import library)
# and records the run-time file in the target property RADIALWARP_RUNTIME_FILE: the .so itself, or
# <sdk_dir>/bin/NAME.dll (where `install(TARGETS ... RUNTIME DESTINATION bin)` puts it on Windows)
# when it exists. LINK names targets that users of <target> also link (e.g. OpenMaya -> Foundation).
#
# The lookup ignores CMAKE_FIND_ROOT_PATH (NO_CMAKE_FIND_ROOT_PATH): the cross toolchain file makes
# library searches look inside the mingw-w64 sysroot only, where <sdk_dir> would not be found.
#
# Example:
#   radialwarp_import_sdk_library(Foundation ${RADIALWARP_SDK_DIR})
#   radialwarp_import_sdk_library(OpenMaya ${RADIALWARP_SDK_DIR} LINK Foundation)

include_guard(GLOBAL)

function(radialwarp_import_sdk_library target sdk_dir)
  cmake_parse_arguments(PARSE_ARGV 2 _arg "" "NAME;INCLUDE;LIB" "LINK")
  if(NOT _arg_NAME)
    set(_arg_NAME ${target})
  endif()
  get_filename_component(sdk_dir "${sdk_dir}" ABSOLUTE)
  if(NOT _arg_INCLUDE)
    set(_arg_INCLUDE "${sdk_dir}/include")
  endif()
  if(NOT _arg_LIB)
    set(_arg_LIB "${sdk_dir}/lib")
  endif()
  if(NOT IS_DIRECTORY "${_arg_INCLUDE}")
    message(FATAL_ERROR "radialwarp_import_sdk_library: no ${_arg_INCLUDE}")
  endif()

  set(_var RADIALWARP_SDK_${_arg_NAME}_LIBRARY)
  get_filename_component(_found_in "${${_var}}" DIRECTORY)
  if(${_var} AND NOT _found_in STREQUAL _arg_LIB)
    unset(${_var} CACHE)  # found in another SDK folder by an earlier configure
  endif()
  find_library(${_var} NAMES ${_arg_NAME} PATHS "${_arg_LIB}"
               NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT ${_var})
    message(FATAL_ERROR "radialwarp_import_sdk_library: library ${_arg_NAME} not found in "
                        "${_arg_LIB}")
  endif()

  add_library(${target} UNKNOWN IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION "${${_var}}"
    INTERFACE_INCLUDE_DIRECTORIES "${_arg_INCLUDE}")
  if(_arg_LINK)
    set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES ${_arg_LINK})
  endif()

  set(_runtime "${${_var}}")
  if(WIN32)
    set(_runtime "")
    if(EXISTS "${sdk_dir}/bin/${_arg_NAME}.dll")
      set(_runtime "${sdk_dir}/bin/${_arg_NAME}.dll")
    endif()
  endif()
  set_property(TARGET ${target} PROPERTY RADIALWARP_RUNTIME_FILE "${_runtime}")
endfunction()
