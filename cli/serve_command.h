// SPDX-License-Identifier: Apache-2.0
#pragma once

// radialwarp-render --serve: the preview server started from the command's options, on the
// terminal.

#include "renderjob/render_options.h"

namespace cli {

/// `radialwarp-render --serve`: prepares a preview::PreviewServer for `start`, prints
/// "radialwarp-render: serving http://ADDRESS:PORT/" on standard output and serves until SIGINT
/// or SIGTERM. Returns the exit status: 0 after a signal, else that of the failure it reported
/// (see report).
int serveCommand(const renderjob::RenderOptions &start);

} // namespace cli
