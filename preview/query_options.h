// SPDX-License-Identifier: Apache-2.0
#pragma once

// A preview request's query: the command's options and the part of the image asked for.

#include "imagefile/output_format.h"
#include "render/renderer.h"
#include "renderjob/render_options.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace preview {

/// Which channels of the image a view of the page shows: its colour, as the command's file holds
/// it, or its alpha as grey.
enum class PreviewChannel { Colour, Alpha };

/// What one request of the preview asks for: the command's options and, for a zoomed view, the
/// part of the image to render and the channels it shows.
struct PreviewRequest {
  renderjob::RenderOptions options;
  render::RenderSettings::Region region; ///< width 0: the whole image
  PreviewChannel channel = PreviewChannel::Colour;
};

/// What a request asks for: an image of one format, the view's raw pixels (those of the PNG, see
/// RawViewWriter), or the scene text.
enum class PreviewProduct { Png, Exr, Raw, Scene };

/// The query keys of the preview: the command's option names without their dashes.
const std::vector<std::string> &previewQueryKeys();

/// The settings of `start` (the options the server was started with) as query values, keyed as
/// previewQueryKeys() names them: what a request that names no key gets. Options that are unset
/// (no fill, no --size) are absent; with a scene file only the keys that are not the network's.
/// Texture files are "file".
std::map<std::string, std::string> startQueryValues(const renderjob::RenderOptions &start);

/// The keys and values of a request target's query (what follows its first '?'; none without
/// one), in order: items separated by '&' (empty items are skipped), each KEY=VALUE, the value
/// the whole of what follows the key's first '=' ("a=b=c" is key "a", value "b=c", which the
/// command then refuses). Keys and values are percent-decoded once ('+' is a space). False, with
/// a one-line `error`, for an item without '=', a '%' not followed by two hex digits, or a key or
/// value that decodes to a control character (NUL included), none of which any setting takes.
bool parseQuery(const std::string &target, std::vector<std::pair<std::string, std::string>> &query,
                std::string &error);

/// The request for `query` (its keys and values, decoded, in order) on top of `start`. Each
/// value goes to the command's own parser as "--key=value" after the start's values, so a value
/// is read and refused exactly as on the command line; a key given twice keeps its last value.
/// Also:
///   - "texture" and "fill-texture" take "checker", "uv" or "file", the image file given at start
///     (the texture's own, else the other one);
///   - "inverse" takes "on" or "off";
///   - an empty value takes an option away: fill, fill-texture, size or depth unset;
///   - "region" (X,Y,W,H: columns X to X + W - 1 and rows Y to Y + H - 1 of the image the size
///     gives) renders that part alone; checked against the size by the renderer;
///   - "channel" takes "colour" (the image as the command writes it) or "alpha" (its alpha as a
///     grey image), for a PNG or the raw view only.
/// False, with the one-line message the command would print, for a key that is not an option, a
/// value the command refuses, or a combination it refuses.
bool requestFromQuery(const renderjob::RenderOptions &start,
                      const std::vector<std::pair<std::string, std::string>> &query,
                      PreviewProduct product, PreviewRequest &out, std::string &error);

} // namespace preview
