// SPDX-License-Identifier: Apache-2.0
#include "cli/serve_command.h"

#include "cli/reporter.h"
#include "preview/preview_server.h"
#include "renderjob/colour_setup.h"
#include "renderjob/prepared_render.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include <pthread.h>

namespace cli {

int serveCommand(const renderjob::RenderOptions &start) {
  // The signals are taken by a thread of their own (every thread started below inherits the
  // mask); a write to a client that has gone is an error, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::string error;
  imagefile::OutputSettings output; // the page's PNG images
  if (const int status = renderjob::outputSettings(
          start, imagefile::FileFormat::Png, renderjob::holdsCoordinates(start), output, error);
      status != 0)
    return reported(status, error);
  if (const int status = renderjob::setUpColour(start, output, error); status != 0)
    return reported(status, error);
  preview::PreviewServer server(start);
  if (const int status = server.prepare(error); status != 0)
    return reported(status, error);
  if (const std::string warning = server.exposure(); !warning.empty())
    report(warning);
  std::printf("radialwarp-render: serving %s\n", server.address().c_str());
  std::fflush(stdout);

  std::atomic<bool> signalled{false};
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    const timespec interval{0, 100000000L};
    while (!done) {
      if (sigtimedwait(&signals, nullptr, &interval) > 0) {
        signalled = true;
        server.stop();
        return;
      }
    }
  });
  const bool served = server.serve();
  done = true;
  waiter.join();
  if (!served && !signalled)
    return failure("--listen: the server stopped unexpectedly");
  return 0;
}

} // namespace cli
