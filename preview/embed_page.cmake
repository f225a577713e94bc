# SPDX-License-Identifier: Apache-2.0
# Writes OUTPUT, a C++ source defining the preview page's files (HTML, CSS, JS) as the string
# constants page_files.h declares, each the file's text unchanged in a raw string literal.
set(_delimiter "radialwarp_page")
set(_text "// Generated from preview/page/ by preview/embed_page.cmake.\n#include \"preview/page_files.h\"\n\nnamespace render {\n")
foreach(pair "Html=index.html" "Css=preview.css" "Js=preview.js")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 file)
  file(READ "${PAGE_DIR}/${file}" content)
  string(FIND "${content}" ")${_delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the raw string delimiter ${_delimiter}")
  endif()
  string(APPEND _text "const char *const kPreviewPage${name} = R\"${_delimiter}(${content})${_delimiter}\";\n")
endforeach()
string(APPEND _text "} // namespace render\n")
file(WRITE "${OUTPUT}.new" "${_text}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
