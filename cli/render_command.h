// SPDX-License-Identifier: Apache-2.0
#pragma once

// The radialwarp-render command: from its arguments to the files it writes and its exit status.

#include <string>
#include <vector>

namespace cli {

/// Runs the radialwarp-render command with the arguments after the program name: loads the
/// radialWarp module through the host's plug-in loader, renders a texture through the node (see
/// Renderer) in linear light and writes the image file its extension names, atomically (see
/// imagefile::ImageFileOutput). Everything that can fail before rendering (options, output folder,
/// textures, module) is checked before rendering starts. SIGINT and SIGTERM remove the temporary
/// file of a write in progress and end the process by the same signal; an existing output file is
/// never touched but by the final rename.
///
/// Returns the exit status: 0 done (also for --help and --version, printed to standard output),
/// 1 a failure (a file, the module, the render, the write), 2 a usage error. Errors are one line
/// "radialwarp-render: ..." on standard error, naming the option or file; the host's status log
/// (the module's own messages) goes to standard error too.
int runRenderCommand(const std::vector<std::string> &args);

} // namespace cli
