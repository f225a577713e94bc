# SPDX-License-Identifier: Apache-2.0
# Writes, into OUTPUT_DIR, one fragment per file of the preview page (HTML, CSS, JS): the file's
# text unchanged as a raw string literal, which preview/page_files.cpp includes. The constants
# themselves are defined there, in the source folder, so that no name the program records (as
# AddressSanitizer does for each global) is the build folder's.
set(_delimiter "radialwarp_page")
foreach(pair "html=index.html" "css=preview.css" "js=preview.js")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 file)
  file(READ "${PAGE_DIR}/${file}" content)
  string(FIND "${content}" ")${_delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the raw string delimiter ${_delimiter}")
  endif()
  set(output "${OUTPUT_DIR}/page_${name}.inc")
  file(WRITE "${output}.new" "R\"${_delimiter}(${content})${_delimiter}\"\n")
  file(COPY_FILE "${output}.new" "${output}" ONLY_IF_DIFFERENT)
  file(REMOVE "${output}.new")
endforeach()
