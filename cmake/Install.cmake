# SPDX-License-Identifier: Apache-2.0
# The install layout, relative to the prefix, in two components (the two Debian packages):
#   radialwarp       bin/                        the command-line programs
#                    lib/radialwarp/host/        the stand-in host's libraries, private to the
#                                                project (no other program links them; a folder
#                                                below lib/radialwarp, as CPack gives a package
#                                                with libraries in or directly below lib/ an
#                                                ldconfig call that these do not need)
#                    lib/radialwarp/plug-ins/    the module, where the programs look for it
#                    share/doc/radialwarp/       README.md, docs/, copyright and changelog.gz
#                    share/radialwarp/           radialwarp.ocio, the OpenColorIO config the
#                                                programs use when none is named
#   radialwarp-dev   include/radialwarp/maya/    the stand-in host's API headers: with the
#                                                libraries above (a module links them where
#                                                the programs load them: one file each, as
#                                                their names have no version), an SDK to build
#                                                a module against (-DRADIALWARP_HOST_SDK=<prefix>)
#                    share/doc/radialwarp-dev/   copyright and changelog.gz
# Every path a program follows is relative to its own file (RUNPATH $ORIGIN/..., and the render
# command's default module path), so the tree works wherever it is installed or moved to, and
# nothing is put where the system's loader or compiler looks by itself: a workstation with the
# host application's own SDK keeps its libOpenMaya.so and maya/ headers.
#
# On Windows a plain `cmake --install` writes only what the host application loads: the module
# in plug-ins/ (the compiler runtime is linked in, so it needs no DLL beside it) and LICENSE, a
# folder to copy whole. The stand-in host (its DLLs, import libraries and headers) is the
# radialwarp-dev component alone (`cmake --install <build> --component radialwarp-dev`): its
# OpenMaya.dll and Foundation.dll must not land beside the host application's own.
#
#   radialwarp_install_programs(<target>...)
#       Installs command-line programs into bin/, each finding the host's libraries in
#       lib/radialwarp/host/ (not on Windows, where the programs are the stand-in host's).

set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME radialwarp)
set(RADIALWARP_INSTALL_BINDIR bin)
set(RADIALWARP_INSTALL_LIBDIR lib/radialwarp/host)
set(RADIALWARP_INSTALL_INCLUDEDIR include/radialwarp)
set(RADIALWARP_INSTALL_DOCDIR share/doc/radialwarp)
set(RADIALWARP_INSTALL_CONFIGDIR share/radialwarp)
if(WIN32)
  set(RADIALWARP_INSTALL_PLUGINDIR plug-ins)
else()
  set(RADIALWARP_INSTALL_PLUGINDIR lib/radialwarp/plug-ins)
endif()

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
  if(WIN32)
    return()
  endif()
  set_target_properties(${ARGN} PROPERTIES INSTALL_RPATH "$ORIGIN/${libdir}")
  install(TARGETS ${ARGN} RUNTIME DESTINATION ${RADIALWARP_INSTALL_BINDIR})
endfunction()
