# SPDX-License-Identifier: Apache-2.0
# Checks the installed tree as a user gets it, away from the build folder:
#   cmake -DMODE=install|package -DBUILD_DIR=<build> -DWORK_DIR=<scratch> -DREFERENCE=<the build's
#         radialwarp-render> -DVERSION=<x.y> -DREADELF=<readelf> -DOBJCOPY=<objcopy>
#         [-DCPACK=<cpack> -DCONTACT=<the packages' maintainer>] [-DPYTHON=<python3>]
#         -P CheckInstall.cmake
# install: `cmake --install` into a folder, which is then moved elsewhere before it is used.
# package: `cpack -G DEB` writes radialwarp_<version>_<arch>.deb and radialwarp-dev_<version>_all.deb;
#          their fields are checked, and what each holds: the first nothing under /usr/include, no
#          library directly in /usr/lib and no maintainer script (no ldconfig), the second only
#          the headers in /usr/include/radialwarp/maya, each its copyright and changelog. Both are
#          unpacked with `dpkg-deb -x` into one scratch folder.
# With PYTHON (the build has the Python module), package also writes python3-radialwarp_<version>_<arch>.deb,
# which holds only the module and its stub in /usr/lib/python3/dist-packages and its documents, and
# depends on radialwarp; the module then imports from the tree and renders with its default module.
# Then, in the tree: every file of the layout; RUNPATHs relative to $ORIGIN, and no path of the
# build folder in any program or library; the libraries resolve inside the tree; radialwarp-render
# run from there (and through a symbolic link), with its default module, writes the same image
# as the build's own; and radialwarp-plugin-info loads the installed module.
cmake_minimum_required(VERSION 3.25)

function(run what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

function(expect_in text expected what)
  string(FIND "${text}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${what} lacks \"${expected}\":\n${text}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

if(MODE STREQUAL "install")
  run("cmake --install" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${WORK_DIR}/staging")
  file(RENAME "${WORK_DIR}/staging" "${WORK_DIR}/moved")
  set(prefix "${WORK_DIR}/moved")
elseif(MODE STREQUAL "package")
  run("dpkg --print-architecture" dpkg --print-architecture)
  string(STRIP "${output}" arch)
  run("cpack -G DEB" ${CPACK} --config "${BUILD_DIR}/CPackConfig.cmake" -G DEB -B "${WORK_DIR}")
  set(deb "${WORK_DIR}/radialwarp_${VERSION}_${arch}.deb")
  set(dev_deb "${WORK_DIR}/radialwarp-dev_${VERSION}_all.deb")
  file(GLOB made "${WORK_DIR}/*.deb")
  list(SORT made)
  set(python_deb "${WORK_DIR}/python3-radialwarp_${VERSION}_${arch}.deb")
  set(expected_debs "${python_deb}" "${dev_deb}" "${deb}")
  if(NOT PYTHON)
    list(REMOVE_ITEM expected_debs "${python_deb}")
  endif()
  if(NOT made STREQUAL expected_debs)
    message(FATAL_ERROR "cpack wrote ${made}, not ${expected_debs}")
  endif()
  set(packages radialwarp radialwarp-dev)
  if(PYTHON)
    list(APPEND packages python3-radialwarp)
  endif()
  foreach(package IN LISTS packages)
    if(package STREQUAL "radialwarp")
      set(file "${deb}")
    elseif(package STREQUAL "radialwarp-dev")
      set(file "${dev_deb}")
    else()
      set(file "${python_deb}")
    endif()
    foreach(field Package Version Architecture Description Maintainer)
      run("dpkg-deb -f ${field}" dpkg-deb -f "${file}" ${field})
      string(STRIP "${output}" ${package}_${field})
      if(${package}_${field} STREQUAL "")
        message(FATAL_ERROR "${file}: no ${field} field")
      endif()
    endforeach()
    if(NOT ${package}_Package STREQUAL package OR NOT ${package}_Version STREQUAL VERSION)
      message(FATAL_ERROR "${file}: ${${package}_Package} ${${package}_Version}")
    endif()
    if(NOT ${package}_Maintainer STREQUAL CONTACT)
      message(FATAL_ERROR "${file}: Maintainer \"${${package}_Maintainer}\", not \"${CONTACT}\"")
    endif()
    run("dpkg-deb -c ${package}" dpkg-deb -c "${file}")
    string(REGEX MATCHALL "[^ \n]+\n" entries "${output}")
    foreach(entry IN LISTS entries)
      if(package STREQUAL "radialwarp" AND NOT entry MATCHES "^[.]/(usr/(bin|lib/radialwarp|share/doc/radialwarp|share/radialwarp)/.*)?\n$"
         AND NOT entry MATCHES "^[.]/usr/((lib|share|share/doc)/)?\n$")
        message(FATAL_ERROR "${file} installs outside its folders: ${entry}")
      endif()
      if(package STREQUAL "radialwarp-dev" AND NOT entry MATCHES "^[.]/(usr/(include/radialwarp/maya|share/doc/radialwarp-dev)/.*)?\n$"
         AND NOT entry MATCHES "^[.]/usr/((include|include/radialwarp|share|share/doc)/)?\n$")
        message(FATAL_ERROR "${file} installs outside its folders: ${entry}")
      endif()
      if(package STREQUAL "python3-radialwarp" AND NOT entry MATCHES "^[.]/(usr/(lib/python3/dist-packages|share/doc/python3-radialwarp)/.*)?\n$"
         AND NOT entry MATCHES "^[.]/usr/((lib|lib/python3|share|share/doc)/)?\n$")
        message(FATAL_ERROR "${file} installs outside its folders: ${entry}")
      endif()
    endforeach()
    foreach(doc copyright changelog.gz)
      expect_in("${output}" "./usr/share/doc/${package}/${doc}\n" "${file}'s files")
    endforeach()
    if(package STREQUAL "radialwarp")
      expect_in("${output}" "./usr/share/radialwarp/radialwarp.ocio\n" "${file}'s files")
    endif()
    run("dpkg-deb -e ${package}" dpkg-deb -e "${file}" "${WORK_DIR}/control-${package}")
    file(GLOB control RELATIVE "${WORK_DIR}/control-${package}" "${WORK_DIR}/control-${package}/*")
    if(NOT control STREQUAL "control;md5sums")
      message(FATAL_ERROR "${file}: control files ${control}, not only control and md5sums")
    endif()
    run("dpkg-deb -x ${package}" dpkg-deb -x "${file}" "${WORK_DIR}/root")
  endforeach()
  if(NOT radialwarp_Architecture STREQUAL arch OR NOT radialwarp-dev_Architecture STREQUAL "all")
    message(FATAL_ERROR "architectures ${radialwarp_Architecture}, ${radialwarp-dev_Architecture}")
  endif()
  run("dpkg-deb -f Depends" dpkg-deb -f "${dev_deb}" Depends)
  string(STRIP "${output}" dev_depends)
  if(NOT dev_depends STREQUAL "radialwarp (= ${VERSION})")
    message(FATAL_ERROR "${dev_deb}: Depends \"${dev_depends}\", not radialwarp (= ${VERSION})")
  endif()
  expect_in("${radialwarp_Description}" "radialwarp-render" "the package's Description")
  if(PYTHON)
    run("dpkg-deb -f Depends" dpkg-deb -f "${python_deb}" Depends)
    expect_in("${output}" "radialwarp (= ${VERSION})" "${python_deb}'s Depends")
    expect_in("${output}" "python3-numpy" "${python_deb}'s Depends")
  endif()
  run("dpkg-deb -f Depends" dpkg-deb -f "${deb}" Depends)
  string(STRIP "${output}" value_Depends)
  set(prefix "${WORK_DIR}/root/usr")
  # Depends, computed by dpkg-shlibdeps, names the package of each system library that
  # radialwarp-render links (the host's libraries are the package's own).
  string(REGEX REPLACE "[,|]" ";" alternatives "${value_Depends}")
  set(depends "")
  foreach(alternative IN LISTS alternatives)
    string(REGEX REPLACE "\\(.*" "" alternative "${alternative}")
    string(STRIP "${alternative}" alternative)
    list(APPEND depends "${alternative}")
  endforeach()
  # The image formats' own libraries, not OpenImageIO, which stays with the tests.
  if(value_Depends MATCHES "openimageio")
    message(FATAL_ERROR "${deb}: Depends \"${value_Depends}\" names an OpenImageIO package")
  endif()
  run("readelf -d radialwarp-render" ${READELF} -d "${prefix}/bin/radialwarp-render")
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" needed "${output}")
  foreach(entry IN LISTS needed)
    string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" soname "${entry}")
    if(soname MATCHES "^lib(OpenMaya|Foundation)[.]so$")
      continue()
    endif()
    run("dpkg -S ${soname}" dpkg -S "*/${soname}")
    string(REGEX MATCHALL "[^\n]+: /" owners "${output}")
    set(listed FALSE)
    foreach(owner IN LISTS owners)
      string(REGEX REPLACE ": /$" "" owner "${owner}")
      string(REPLACE ", " ";" owner "${owner}")
      foreach(package IN LISTS owner)
        string(REGEX REPLACE ":.*" "" package "${package}")
        if(package IN_LIST depends)
          set(listed TRUE)
        endif()
      endforeach()
    endforeach()
    if(NOT listed)
      message(FATAL_ERROR "${deb}: Depends \"${value_Depends}\" names no package of ${soname} "
                          "(dpkg -S: ${output})")
    endif()
  endforeach()
else()
  message(FATAL_ERROR "MODE must be install or package, not \"${MODE}\"")
endif()

set(programs bin/radialwarp-render bin/radialwarp-plugin-info bin/radialwarp-fit)
set(libraries lib/radialwarp/host/libOpenMaya.so lib/radialwarp/host/libFoundation.so
    lib/radialwarp/host/libradialwarp_ocio.so
    lib/radialwarp/plug-ins/radialWarp.so)
if(PYTHON)
  file(GLOB python_module RELATIVE "${prefix}" "${prefix}/lib/python3/dist-packages/radialwarp.*.so")
  list(APPEND libraries ${python_module})
endif()
foreach(file ${programs} ${libraries} include/radialwarp/maya/MPxNode.h
        include/radialwarp/maya/MFnPlugin.h share/doc/radialwarp/README.md
        share/doc/radialwarp/copyright share/doc/radialwarp/docs/shading-network.md
        share/radialwarp/radialwarp.ocio
        share/doc/radialwarp/docs/fitting.md share/doc/radialwarp-dev/copyright)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "the installed tree lacks ${file}")
  endif()
endforeach()

string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" build_dir_pattern "${BUILD_DIR}")
foreach(file ${programs} ${libraries})
  run("readelf -d ${file}" ${READELF} -d "${prefix}/${file}")
  string(REGEX MATCHALL "\\((RPATH|RUNPATH)\\)[^\n]*\\[[^]\n]*\\]" paths "${output}")
  if(NOT paths AND output MATCHES "\\(NEEDED\\)[^\n]*\\[lib(OpenMaya|Foundation)[.]so\\]")
    message(FATAL_ERROR "${file} needs the host's libraries but has no RUNPATH")
  endif()
  foreach(entry IN LISTS paths)
    string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" value "${entry}")
    string(REPLACE ":" ";" value "${value}")
    foreach(path IN LISTS value)
      if(NOT path MATCHES "^[$]ORIGIN(/|$)")
        message(FATAL_ERROR "${file}: ${entry}: \"${path}\" is not relative to $ORIGIN")
      endif()
    endforeach()
  endforeach()
  # Debug information may name the folder it was compiled in, as any does; nothing else may.
  set(copy "${WORK_DIR}/without-debug-information")
  run("objcopy --strip-debug ${file}" ${OBJCOPY} --strip-debug "${prefix}/${file}" "${copy}")
  file(STRINGS "${copy}" hits REGEX "${build_dir_pattern}")
  if(hits)
    message(FATAL_ERROR "${file} names the build folder: ${hits}")
  endif()
  file(REMOVE "${copy}")
endforeach()

run("ldd" ldd "${prefix}/bin/radialwarp-render")
foreach(library libOpenMaya.so libFoundation.so)
  string(REGEX MATCH "${library} => ([^ ]+)" _ "${output}")
  file(REAL_PATH "${CMAKE_MATCH_1}" found)
  file(REAL_PATH "${prefix}/lib/radialwarp/host/${library}" installed)
  if(NOT found STREQUAL installed)
    message(FATAL_ERROR "radialwarp-render resolves ${library} to \"${CMAKE_MATCH_1}\":\n${output}")
  endif()
endforeach()

# From the scratch folder and without LD_LIBRARY_PATH: only the program's own location leads it.
set(options --quiet --size 96x64 --samples 2 --fill-texture checker)
run("the build's radialwarp-render" ${REFERENCE} ${options} -o "${WORK_DIR}/reference.png")
run("the installed radialwarp-render"
    ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH "${prefix}/bin/radialwarp-render" ${options} -o "${WORK_DIR}/installed.png")
# And through a symbolic link from elsewhere, as from a folder on PATH.
file(MAKE_DIRECTORY "${WORK_DIR}/on-path")
file(CREATE_LINK "${prefix}/bin/radialwarp-render" "${WORK_DIR}/on-path/radialwarp-render" SYMBOLIC)
run("radialwarp-render through a symbolic link"
    ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH "${WORK_DIR}/on-path/radialwarp-render"
    ${options} -o "${WORK_DIR}/linked.png")
file(SHA256 "${WORK_DIR}/reference.png" expected)
foreach(image installed linked)
  file(SHA256 "${WORK_DIR}/${image}.png" got)
  if(NOT got STREQUAL expected)
    message(FATAL_ERROR "the installed radialwarp-render (${image}) wrote another image than the build's")
  endif()
endforeach()

# A colour space of the installed config, through the installed OpenColorIO library: what the
# build's gives, with neither $OCIO nor the build folder to lead it.
set(colour_options ${options} --output-colorspace ACEScct --depth float)
run("the build's radialwarp-render in ACEScct"
    ${CMAKE_COMMAND} -E env --unset=OCIO ${REFERENCE} ${colour_options} -o "${WORK_DIR}/reference.exr")
run("the installed radialwarp-render in ACEScct"
    ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH --unset=OCIO "${prefix}/bin/radialwarp-render"
    ${colour_options} -o "${WORK_DIR}/installed.exr")
file(SHA256 "${WORK_DIR}/reference.exr" expected)
file(SHA256 "${WORK_DIR}/installed.exr" got)
if(NOT got STREQUAL expected)
  message(FATAL_ERROR "the installed radialwarp-render wrote another ACEScct image than the build's")
endif()

run("the installed radialwarp-plugin-info"
    ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH "${prefix}/bin/radialwarp-plugin-info"
    "${prefix}/lib/radialwarp/plug-ins/radialWarp.so")
expect_in("${output}" "node type: radialWarp 0x5001A utility/general" "radialwarp-plugin-info's output")
if(PYTHON)
  # The module from the tree alone: its RUNPATH finds the host's libraries, its own location the
  # radialWarp module, and it renders what the program renders.
  file(GLOB python_module "${prefix}/lib/python3/dist-packages/radialwarp.*.so")
  if(NOT python_module OR NOT EXISTS "${prefix}/lib/python3/dist-packages/radialwarp.pyi")
    message(FATAL_ERROR "the installed tree lacks the Python module or its stub")
  endif()
  run("the installed Python module"
      ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH "PYTHONPATH=${prefix}/lib/python3/dist-packages"
      "${PYTHON}" -c "import radialwarp, sys
image = radialwarp.render(size=(96, 64), samples=2, fill_texture='checker', quiet=True)
radialwarp.write_image(sys.argv[1], image)
assert radialwarp.__file__.startswith(sys.argv[3]), radialwarp.__file__
same = radialwarp.read_image(sys.argv[1]) == radialwarp.read_image(sys.argv[2])
assert same.all(), 'the installed Python module rendered other pixels than the build program'"
      "${WORK_DIR}/python.png" "${WORK_DIR}/reference.png" "${prefix}")
endif()
message(STATUS "${MODE}: ${prefix} works on its own")
