# radialwarp_warnings: warning flags for every target of the project.
# radialwarp_fp: floating-point flags that keep results bit-identical across targets.
# radialwarp_module_std: the flags of the module's own sources (C++98, pedantic).
add_library(radialwarp_warnings INTERFACE)
target_compile_options(radialwarp_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(RADIALWARP_WERROR)
  target_compile_options(radialwarp_warnings INTERFACE -Werror)
endif()

add_library(radialwarp_fp INTERFACE)
target_compile_options(radialwarp_fp INTERFACE -ffp-contract=off)

add_library(radialwarp_module_std INTERFACE)
target_compile_options(radialwarp_module_std INTERFACE -std=c++98 -pedantic -Wall -Wextra -Werror)
