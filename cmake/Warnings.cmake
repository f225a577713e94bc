# SPDX-License-Identifier: Apache-2.0
# radialwarp_warnings: warning flags for every target of the project.
# RADIALWARP_WERROR turns the warnings of every target (the module's included) into errors.
# radialwarp_fp: floating-point flags that keep results bit-identical across targets.
# radialwarp_module_std: the flags of the module's own sources: C++98, where anything outside the
#   standard (-pedantic-errors) is an error in every build, whatever RADIALWARP_WERROR says.
add_library(radialwarp_warnings INTERFACE)
target_compile_options(radialwarp_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(RADIALWARP_WERROR)
  target_compile_options(radialwarp_warnings INTERFACE -Werror)
endif()

add_library(radialwarp_fp INTERFACE)
target_compile_options(radialwarp_fp INTERFACE -ffp-contract=off)
# GCC 12's basic-block (SLP) vectoriser drops a float rounding between two double operations: in
# (double)(float)(1.0 / d) * x the product was taken with the unrounded quotient, so radialwarp-fit
# scored a placement other than the one the renderer's node applies, and GCC and clang builds
# named different pixels as the worst. Without it every conversion rounds where the source says.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(radialwarp_fp INTERFACE -fno-tree-slp-vectorize)
endif()

add_library(radialwarp_module_std INTERFACE)
target_compile_options(radialwarp_module_std INTERFACE -std=c++98 -pedantic-errors -Wall -Wextra)
if(RADIALWARP_WERROR)
  target_compile_options(radialwarp_module_std INTERFACE -Werror)
endif()
