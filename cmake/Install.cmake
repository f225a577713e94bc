# SPDX-License-Identifier: Apache-2.0
# The install layout, relative to the prefix, and how its programs find the rest of it:
#   bin/                         the command-line programs
#   lib/                         the stand-in host's libraries (and the SDK's, with include/maya)
#   lib/radialWarp/plug-ins/     the module, where the host looks for plug-ins
#   share/doc/radialwarp/        README.md and docs/
# Every path a program follows is relative to its own file (RUNPATH $ORIGIN/..., and the render
# command's default module path), so the tree works wherever it is installed or moved to.
#
#   radialwarp_install_programs(<target>...)
#       Installs command-line programs into bin/, each finding the host's libraries in lib/.

set(RADIALWARP_INSTALL_BINDIR bin)
set(RADIALWARP_INSTALL_LIBDIR lib)
set(RADIALWARP_INSTALL_INCLUDEDIR include)
set(RADIALWARP_INSTALL_PLUGINDIR lib/radialWarp/plug-ins)
set(RADIALWARP_INSTALL_DOCDIR share/doc/radialwarp)

# "../lib" and the like: the way from one folder of the layout to another.
function(radialwarp_install_relative out from to)
  file(RELATIVE_PATH relative "/prefix/${from}" "/prefix/${to}")
  string(REGEX REPLACE "/$" "" relative "${relative}")
  if(relative STREQUAL "")
    set(relative .)
  endif()
  set(${out} "${relative}" PARENT_SCOPE)
endfunction()

radialwarp_install_relative(RADIALWARP_PLUGINDIR_FROM_BINDIR ${RADIALWARP_INSTALL_BINDIR}
                            ${RADIALWARP_INSTALL_PLUGINDIR})

function(radialwarp_install_programs)
  radialwarp_install_relative(libdir ${RADIALWARP_INSTALL_BINDIR} ${RADIALWARP_INSTALL_LIBDIR})
  if(NOT WIN32)
    set_target_properties(${ARGN} PROPERTIES INSTALL_RPATH "$ORIGIN/${libdir}")
  endif()
  install(TARGETS ${ARGN} RUNTIME DESTINATION ${RADIALWARP_INSTALL_BINDIR})
endfunction()
