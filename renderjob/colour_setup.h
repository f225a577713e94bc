// SPDX-License-Identifier: Apache-2.0
#pragma once

// A render's colour setup from its options, checked before anything is read.

#include "imagefile/output_format.h"
#include "renderjob/render_options.h"

#include <string>

namespace renderjob {

/// Makes the process's colour context from the options (--ocio-config, $OCIO, --colour-exact)
/// and checks what can be checked before anything is read: that the config loads when anything
/// needs it (a colour space, display or view the shipped config's defaults do not cover, or a
/// config named by the option or $OCIO), and that the textures' space and the output's space,
/// display and view are the config's. 0 when all is well; else `error` is one line and the
/// result the exit status: 2 for a name the config lacks (with the nearest of its names), 1 for
/// a config that cannot be loaded (naming the file and OpenColorIO's reason).
int setUpColour(const RenderOptions &o, const imagefile::OutputSettings &output,
                std::string &error);

/// The same checks with the process's colour context as it is (for each of the preview's
/// requests).
int checkColourNames(const RenderOptions &o, const imagefile::OutputSettings &output,
                     std::string &error);

/// " (did you mean \"X\"?)" for the nearest of `known` (and, for a colour space, of "auto",
/// "srgb" and "linear"), else " (it has: A, B, ...)" with the first of them: the hint a name the
/// config lacks gets.
std::string colourNameHint(const std::string &given, const std::vector<std::string> &known,
                           bool space);

} // namespace renderjob
