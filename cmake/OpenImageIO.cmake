# SPDX-License-Identifier: Apache-2.0
# find_package(OpenImageIO) with one repair: Debian 12's OpenImageIO 2.4 package lists
# /usr/include/opencv4 among its include folders (it was built with OpenCV support), which CMake
# refuses when OpenCV's headers are not installed. Folders that do not exist are dropped.
find_package(OpenImageIO REQUIRED)
get_target_property(_radialwarp_oiio_includes OpenImageIO::OpenImageIO INTERFACE_INCLUDE_DIRECTORIES)
if(_radialwarp_oiio_includes)
  set(_radialwarp_oiio_kept "")
  foreach(_folder IN LISTS _radialwarp_oiio_includes)
    if(EXISTS "${_folder}" OR _folder MATCHES "^\\$<")
      list(APPEND _radialwarp_oiio_kept "${_folder}")
    endif()
  endforeach()
  set_target_properties(OpenImageIO::OpenImageIO PROPERTIES
                        INTERFACE_INCLUDE_DIRECTORIES "${_radialwarp_oiio_kept}")
endif()
