# SPDX-License-Identifier: Apache-2.0
# Checks that an example of docs/fitting.md shows what radialwarp-fit prints today:
#   cmake -DFIT=<radialwarp-fit> -DDOC=<docs/fitting.md> -DARGS=<arguments, ;-separated>
#         [-DPYTHON=<python3> -DPAIRS=<python arguments, ;-separated>] -P check_fit_docs.cmake
# With PAIRS, the command reads the pairs the Python script writes on its standard input.
# Every line the command prints must stand, in the same order and adjacent, in the document.

if(PAIRS)
  execute_process(COMMAND ${PYTHON} ${PAIRS} COMMAND ${FIT} ${ARGS}
                  OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE status)
else()
  execute_process(COMMAND ${FIT} ${ARGS}
                  OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE status)
endif()
if(NOT status EQUAL 0 OR output STREQUAL "")
  message(FATAL_ERROR "radialwarp-fit ${ARGS} failed (${status}): ${error}")
endif()
file(READ "${DOC}" doc)
string(FIND "${doc}" "${output}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${DOC} does not show what radialwarp-fit ${ARGS} prints:\n${output}")
endif()
