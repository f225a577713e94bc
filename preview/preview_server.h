// SPDX-License-Identifier: Apache-2.0
#pragma once

// The preview server: the page and the renders it asks for, over HTTP.

#include "renderjob/render_options.h"

#include <memory>
#include <string>

namespace preview {

/// The preview server of `radialwarp-render --serve` (see docs/preview.md): the page, and the
/// images and scenes it asks for, rendered by the same module, scene path, renderer and encoders
/// as the command. The options it starts from are the page's initial state; textures are read
/// once, at start, and a request can name no other file. Requests share nothing but that and the
/// renders kept from the requests before (RenderCache), which a request of the same network takes
/// with its own values: the server keeps no state per client. A bounded number of renders run at
/// once, each on the renderer's own threads; a render whose client has gone away stops. The
/// page's view comes as raw pixels, rendered as they are sent.
class PreviewServer {
public:
  explicit PreviewServer(renderjob::RenderOptions start);
  PreviewServer(const PreviewServer &) = delete;
  PreviewServer &operator=(const PreviewServer &) = delete;
  ~PreviewServer();

  /// Loads the module and the textures, and binds the address and port of `start` (port 0: any
  /// free one). Returns 0, or the command's exit status after a one-line `error` (1 a failure,
  /// 2 a scene file that does not build).
  int prepare(std::string &error);

  /// The port bound by prepare().
  int port() const;

  /// "http://ADDRESS:PORT/", an address the page is served at that works on this machine (IPv6
  /// addresses in brackets; for a wildcard --listen, 0.0.0.0 or ::, the loopback address).
  std::string address() const;

  /// For an address other machines can reach, the one-line warning that the page and its
  /// textures are open to them ("warning: --listen ADDRESS: ..."); empty for a loopback address.
  std::string exposure() const;

  /// Serves until stop(); false when the server could not run.
  bool serve();

  /// Makes serve() return, stopping the renders in flight. Safe from any thread.
  void stop();

private:
  struct State;
  std::unique_ptr<State> state_;
};

} // namespace preview
