# SPDX-License-Identifier: Apache-2.0
# The stand-in for a test whose tool was not found when configuring (radialwarp_missing_tool_test):
#   cmake -DTOOL=<program> -DPACKAGE=<Debian package> -P MissingTool.cmake
message(FATAL_ERROR "${TOOL} was not found when configuring: install the Debian package "
                    "${PACKAGE} (tools/install-deps.sh), then configure again")
