// SPDX-License-Identifier: Apache-2.0
#include "preview/preview_server.h"

#include "colour/colour_context.h"

#include "imagefile/byte_sink.h"
#include "imagefile/image_encoder.h"
#include "imagefile/image_encoding.h"
#include "imagefile/texture_file.h"
#include "preview/client_connection.h"
#include "preview/http_server.h"
#include "preview/message_line.h"
#include "preview/page_files.h"
#include "preview/query_options.h"
#include "preview/raw_view_writer.h"
#include "preview/render_cache.h"
#include "preview/render_slots.h"
#include "render/renderer.h"
#include "renderjob/display_window.h"
#include "renderjob/prepared_render.h"
#include "renderjob/scene_from_options.h"
#include "scene/loaded_module.h"
#include "scene/scene_printer.h"
#include "text/json.h"

#include <host/NodeTypeRegistry.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace preview {

using image::Texture;
using image::TextureColorspace;
using imagefile::FileFormat;
using imagefile::ImageMetadata;
using render::Renderer;
using render::RenderSettings;
using renderjob::PreparedRender;
using renderjob::RenderOptions;
using renderjob::TextureSource;
using text::jsonString;

namespace {

/// Renders at once; each runs on the renderer's threads (--threads).
constexpr int kRendersAtOnce = 2;
/// Requests served at once; more wait for one of these to end.
constexpr int kConnectionThreads = 32;
/// Connections open at once, and waiting for a request from one client address.
constexpr std::size_t kConnections = 512;
constexpr std::size_t kConnectionsPerAddress = 64;
/// A request renders at most this many pixels (a zoomed view asks for the part it shows).
constexpr long long kMaxPixels = 4096LL * 4096LL;
/// ... and at most this many samples (pixels x N x N): 4096x4096 at 4x4, 1024x1024 at 16x16. The
/// page asks for its views within it, lowering the samples of a large view.
constexpr long long kMaxSamples = kMaxPixels * 16;
/// Seconds a connection may stay idle or take to send a request.
constexpr time_t kIdleSeconds = 5;

/// The headers of every answer.
const httplib::Headers &answerHeaders() {
  static const httplib::Headers headers = {{"Cache-Control", "no-store"},
                                           {"X-Content-Type-Options", "nosniff"},
                                           {"Cross-Origin-Resource-Policy", "same-origin"},
                                           {"Referrer-Policy", "no-referrer"}};
  return headers;
}

HttpServer::Limits serverLimits() {
  HttpServer::Limits limits;
  limits.threads = kConnectionThreads;
  limits.waiting.connections = kConnections;
  limits.waiting.perAddress = kConnectionsPerAddress;
  limits.waiting.deadline = std::chrono::seconds(kIdleSeconds);
  for (const auto &[name, value] : answerHeaders()) {
    limits.waiting.headers += name;
    limits.waiting.headers += ": ";
    limits.waiting.headers += value;
    limits.waiting.headers += "\r\n";
  }
  return limits;
}

void plain(httplib::Response &res, int status, const std::string &text) {
  res.status = status;
  res.set_content(messageLine(text) + "\n", "text/plain; charset=utf-8");
}

/// A host name as a Host header spells it: IPv6 addresses in brackets.
std::string hostForm(const std::string &address) {
  return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

/// Whether `address` (as --listen takes it) is "every address of this machine".
bool wildcard(const std::string &address) { return address == "0.0.0.0" || address == "::"; }

/// Whether only this machine can reach `address`.
bool loopback(const std::string &address) {
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1)
    return (ntohl(v4.s_addr) >> 24) == 127;
  if (inet_pton(AF_INET6, address.c_str(), &v6) == 1)
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
  return address == "localhost";
}

/// The names other machines reach this one by: its host name and, when the resolver knows one,
/// its fully qualified name (looked up once, at start).
std::vector<std::string> machineNames() {
  std::vector<std::string> names;
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
    return names;
  names.emplace_back(name);
  addrinfo hints{};
  hints.ai_flags = AI_CANONNAME;
  addrinfo *found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) == 0) {
    if (found != nullptr && found->ai_canonname != nullptr && names[0] != found->ai_canonname)
      names.emplace_back(found->ai_canonname);
    freeaddrinfo(found);
  }
  for (std::string &n : names)
    for (char &c : n)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return names;
}

/// The rows of a band the preview renders at a time (a multiple of the renderer's tiles).
constexpr int kBandRows = 64;

/// Renders the image of `renderer` into `values`, rows top to bottom, renderer.channels() values a
/// pixel (colour premultiplied, then alpha, with an alpha), as the command's file gets them.
bool renderPixels(Renderer &renderer, std::vector<float> &values, std::string &error) {
  const std::size_t row = static_cast<std::size_t>(renderer.outputWidth()) *
                          static_cast<std::size_t>(renderer.channels());
  try {
    values.resize(row * static_cast<std::size_t>(std::max(0, renderer.outputHeight())));
  } catch (const std::bad_alloc &) {
    error = "not enough memory for the image";
    return false;
  }
  return renderer.render(
      [&values, row](int y, int rows, const float *rgb, std::string &) {
        std::copy(rgb, rgb + row * static_cast<std::size_t>(rows),
                  values.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y)));
        return true;
      },
      kBandRows, error);
}

/// The alpha of RGBA `values` as grey RGB values.
std::vector<float> alphaAsGrey(const std::vector<float> &values) {
  std::vector<float> grey(values.size() / 4 * 3);
  for (std::size_t i = 0, o = 0; i + 3 < values.size(); i += 4, o += 3)
    grey[o] = grey[o + 1] = grey[o + 2] = values[i + 3];
  return grey;
}

/// The alpha view's raw pixels of `count` RGBA pixels (colour, then alpha) from pixel `at` on:
/// each alpha as an 8-bit grey code, opaque, as the alpha view's PNG holds it; written into
/// `pixels` (grown as needed) from pixel `at`. Their first byte, or null without memory.
unsigned char *alphaCodes(const float *values, std::size_t count,
                          std::vector<unsigned char> &pixels, std::size_t at) {
  try {
    if (pixels.size() < (at + count) * 4)
      pixels.resize((at + count) * 4);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  unsigned char *out = pixels.data() + at * 4;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char code = imagefile::toByte(values[i * 4 + 3]);
    out[i * 4] = out[i * 4 + 1] = out[i * 4 + 2] = code;
    out[i * 4 + 3] = 255;
  }
  return out;
}

/// The alpha view's file: 8-bit codes of the alpha as it is (data, never colour-encoded), as the
/// command's 8-bit file holds its alpha.
imagefile::OutputSettings greyView() {
  imagefile::OutputSettings grey;
  grey.format = FileFormat::Png;
  grey.depth = imagefile::OutputDepth::UInt8;
  grey.data = true;
  return grey;
}

} // namespace

struct PreviewServer::State {
  RenderOptions start;
  std::unique_ptr<scene::LoadedModule> module;
  /// The image files given at start, read once: by path, with their metadata; those with an
  /// alpha (with --alpha keep) read a second time with it, for the renders whose output holds one.
  std::map<std::string, std::shared_ptr<const Texture>> textures, withAlpha;
  std::map<std::string, ImageMetadata> metadata;
  /// With --scene: the scene file, loaded once and built for every request.
  std::optional<PreparedRender> scene;
  int imageWidth = 512, imageHeight = 512; ///< the size an image has without --size
  HttpServer server{serverLimits()};
  int port = 0;
  RenderSlots slots{kRendersAtOnce};
  /// The renders of the requests before, with their networks and buffers.
  RenderCache renders{kRendersAtOnce};
  /// Names beside localhost and the address a request came to that the Host header may give:
  /// with a wildcard --listen, the wildcard itself and the machine's names.
  std::vector<std::string> hostNames;
  std::atomic<bool> stopping{false};

  bool readTextures(std::string &error);
  bool hostAllowed(const httplib::Request &req) const;
  bool sameOrigin(const httplib::Request &req, std::string &refusal) const;
  std::string page() const;
  bool prepared(const RenderOptions &o, FileFormat format, PreparedRender &render,
                std::string &error) const;
  void image(const httplib::Request &req, httplib::Response &res, PreviewProduct product);
  /// Answers a request of the view's raw pixels, rendered as they are written.
  void rawView(httplib::Response &res, const PreviewRequest &r,
               std::unique_ptr<RenderCache::Kept> kept,
               std::shared_ptr<const RenderSlots::Held> held, bool reused,
               std::chrono::steady_clock::time_point begun);
  void sceneText(const httplib::Request &req, httplib::Response &res) const;
  void routes();
};

bool PreviewServer::State::readTextures(std::string &error) {
  const std::pair<const char *, const TextureSource *> sources[] = {
      {"--texture", &start.texture},
      {"--fill-texture", start.fillTexture ? &*start.fillTexture : nullptr}};
  for (const auto &[option, source] : sources) {
    if (source == nullptr || source->kind != TextureSource::Kind::File ||
        textures.count(source->path) != 0)
      continue;
    for (const bool alpha : {false, true}) {
      if (alpha && !start.keepAlpha)
        break;
      auto texture = std::make_shared<Texture>();
      if (!imagefile::readTextureFile(source->path, start.textureColorspace, *texture, error, {},
                                      &metadata[source->path], alpha, start.layer)) {
        error.insert(0, std::string(option) + ": ");
        return false;
      }
      // A file without an alpha reads the same either way: kept once.
      if (alpha && texture->alpha() != nullptr)
        withAlpha[source->path] = std::move(texture);
      else if (!alpha)
        textures[source->path] = std::move(texture);
    }
  }
  return true;
}

bool PreviewServer::State::hostAllowed(const httplib::Request &req) const {
  if (!req.has_header("Host"))
    return false;
  if (req.get_header_value_count("Host") != 1)
    return false;
  std::string host = req.get_header_value("Host");
  for (char &c : host)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string suffix = ":" + std::to_string(req.local_port);
  std::vector<std::string> names = hostNames;
  names.emplace_back("localhost");
  names.push_back(hostForm(req.local_addr));
  for (const std::string &name : names)
    if (host == name + suffix || (req.local_port == 80 && host == name))
      return true;
  return false;
}

bool PreviewServer::State::sameOrigin(const httplib::Request &req, std::string &refusal) const {
  // A browser says where a request comes from: a page of this server ("same-origin"), or the user
  // (the address typed, a bookmark: "none"). Any other page is refused, even one of this machine
  // ("same-site"), so that no page elsewhere can make the server render or read its images.
  if (req.has_header("Sec-Fetch-Site")) {
    const std::string site = req.get_header_value("Sec-Fetch-Site");
    if (req.get_header_value_count("Sec-Fetch-Site") != 1 ||
        (site != "same-origin" && site != "none")) {
      refusal = "Sec-Fetch-Site: " + site + ": the preview answers its own page only";
      return false;
    }
  }
  if (req.has_header("Origin")) {
    const std::string origin = req.get_header_value("Origin");
    const std::string own = "http://" + req.get_header_value("Host");
    if (req.get_header_value_count("Origin") != 1 ||
        (origin != own && !(req.local_port == 80 && origin + ":80" == own))) {
      refusal = "Origin: " + origin + ": not this server's page (" + own + ")";
      return false;
    }
  }
  return true;
}

namespace {

/// The displays and views of the colour config, for the page's menu: {"displays":[{"name":...,
/// "views":[...]}...],"display":default,"view":default}; no displays when the config cannot be
/// loaded (a start with colour options has loaded it already).
std::string colourState() {
  std::string error;
  const colour::ColourConfig *config = colour::currentContext().config(error);
  std::string state = "{\"displays\":[";
  std::string display, view;
  if (config != nullptr) {
    display = config->defaultDisplay();
    view = config->defaultView(display);
    bool first = true;
    for (const std::string &d : config->displays()) {
      state += (first ? "" : ",") + std::string("{\"name\":") + jsonString(d) + ",\"views\":[";
      first = false;
      bool firstView = true;
      for (const std::string &v : config->views(d)) {
        state += (firstView ? "" : ",") + jsonString(v);
        firstView = false;
      }
      state += "]}";
    }
  }
  return state + "],\"display\":" + jsonString(display) + ",\"view\":" + jsonString(view) + "}";
}

} // namespace

std::string PreviewServer::State::page() const {
  std::string state = "{\"keys\":[";
  bool first = true;
  for (const std::string &key : previewQueryKeys()) {
    state += first ? "" : ",";
    state += jsonString(key);
    first = false;
  }
  state += "],\"values\":{";
  first = true;
  for (const auto &[key, value] : startQueryValues(start)) {
    state += first ? "" : ",";
    state += jsonString(key);
    state += ':';
    state += jsonString(value);
    first = false;
  }
  const bool file = start.texture.kind == TextureSource::Kind::File ||
                    (start.fillTexture && start.fillTexture->kind == TextureSource::Kind::File);
  state += "},\"scene\":" + std::string(start.scenePath.empty() ? "false" : "true") +
           ",\"file\":" + (file ? "true" : "false") +
           ",\"imageWidth\":" + std::to_string(imageWidth) +
           ",\"imageHeight\":" + std::to_string(imageHeight) +
           ",\"maxPixels\":" + std::to_string(kMaxPixels) +
           ",\"maxSamples\":" + std::to_string(kMaxSamples) + ",\"colour\":" + colourState() +
           ",\"version\":" + jsonString(renderjob::renderVersionText()) + "}";
  std::string html = kPreviewPageHtml;
  const std::pair<std::string, std::string> parts[] = {{"/*@preview.css@*/", kPreviewPageCss},
                                                       {"/*@preview.js@*/", kPreviewPageJs},
                                                       {"/*@state@*/", state}};
  for (const auto &[marker, text] : parts) {
    const std::size_t at = html.find(marker);
    if (at != std::string::npos)
      html.replace(at, marker.size(), text);
  }
  return html;
}

bool PreviewServer::State::prepared(const RenderOptions &o, FileFormat format,
                                    PreparedRender &render, std::string &error) const {
  if (scene) {
    render = *scene;
    return renderjob::applyOptions(o, format, render, error) == 0;
  }
  // The options' network, of the images given at start.
  const auto *cache = &textures;
  const auto *cacheWithAlpha = &withAlpha;
  const auto *read = &metadata;
  const renderjob::SharedImageSource images = [cache, cacheWithAlpha,
                                               read](const std::string &path,
                                                     const TextureColorspace &, const std::string &,
                                                     bool alpha,
                                                     std::shared_ptr<const Texture> &texture,
                                                     std::string &why, ImageMetadata *recorded) {
    // The texture read at start, shared by every request: none copies it.
    if (const auto found = cacheWithAlpha->find(path); alpha && found != cacheWithAlpha->end()) {
      texture = found->second;
    } else if (const auto plain = cache->find(path); plain != cache->end()) {
      texture = plain->second;
    } else {
      why = path + ": not an image file given at start";
      return false;
    }
    if (recorded != nullptr && read->count(path) != 0)
      *recorded = read->at(path);
    return true;
  };
  renderjob::RenderPurpose purpose;
  purpose.format = format;
  return renderjob::prepareRender(o, renderjob::sceneFromOptions(o, false), purpose, images, render,
                                  error) == 0;
}

void PreviewServer::State::image(const httplib::Request &req, httplib::Response &res,
                                 PreviewProduct product) {
  PreviewRequest r;
  std::string error;
  std::vector<std::pair<std::string, std::string>> query;
  if (!parseQuery(req.target, query, error) || !requestFromQuery(start, query, product, r, error))
    return plain(res, 400, error);
  const RenderOptions &o = r.options;
  // The raw view is the PNG's pixels.
  const FileFormat format = product == PreviewProduct::Exr ? FileFormat::Exr : FileFormat::Png;

  const auto client = std::make_shared<const ClientConnection>(HttpServer::currentSocket());
  const std::function<bool()> abandoned = [this, client] {
    return stopping.load() || client->gone();
  };
  if (!slots.acquire(abandoned))
    return plain(res, 503, "render: abandoned (the client went away)");
  auto held = std::make_shared<const RenderSlots::Held>(slots);
  const auto begun = std::chrono::steady_clock::now();
  // The networks of the request before, when its scene makes the same network: its values are
  // set in them. Otherwise the render is prepared afresh, as the command prepares it.
  const scene::Scene described =
      scene ? scene->builder->scene() : renderjob::sceneFromOptions(o, false);
  std::unique_ptr<RenderCache::Kept> kept = renders.take(described);
  if (kept) {
    renderjob::Retarget done = renderjob::Retarget::Rebuild;
    if (renderjob::retargetRender(o, described, format, kept->prepared, *kept->renderer, done,
                                  error) != 0)
      return plain(res, 400, error);
    if (done == renderjob::Retarget::Rebuild)
      kept.reset();
  }
  const bool reused = kept != nullptr;
  if (!kept) {
    kept = std::make_unique<RenderCache::Kept>();
    if (!this->prepared(o, format, kept->prepared, error))
      return plain(res, 400, error);
    kept->renderer = std::make_unique<Renderer>(kept->prepared.factory, kept->prepared.settings);
    kept->renderer->setAlpha(kept->prepared.alpha);
  }
  PreparedRender &prepared = kept->prepared;
  RenderSettings settings = prepared.settings;
  settings.region = r.region;
  settings.cancelled = abandoned;
  const long long w = r.region.width > 0 ? r.region.width : settings.width;
  const long long h = r.region.width > 0 ? r.region.height : settings.height;
  if (w * h > kMaxPixels)
    return plain(res, 400,
                 "size: " + std::to_string(w) + "x" + std::to_string(h) +
                     " is more than the preview renders at once (" + std::to_string(kMaxPixels) +
                     " pixels); ask for a region of it");
  if (w * h * o.samples * o.samples > kMaxSamples)
    return plain(res, 400,
                 "samples: " + std::to_string(w) + "x" + std::to_string(h) + " pixels at " +
                     std::to_string(o.samples) + "x" + std::to_string(o.samples) +
                     " samples each is more than the preview renders at once (" +
                     std::to_string(kMaxSamples) +
                     " samples); ask for fewer samples, a smaller size or a region");
  Renderer &renderer = *kept->renderer;
  renderer.setSettings(settings);
  if (!renderer.checkSettings(error))
    return plain(res, error.find("region ") == 0 ? 400 : 500, error);
  if (product == PreviewProduct::Raw)
    return rawView(res, r, std::move(kept), std::move(held), reused, begun);
  std::vector<float> &values = kept->values;
  const auto started = std::chrono::steady_clock::now();
  const bool alphaView = r.channel == PreviewChannel::Alpha;
  if (alphaView && !prepared.alpha) {
    // The command's file has no alpha: it is opaque, its alpha 1 everywhere.
    values.assign(static_cast<std::size_t>(w * h) * 3, 1.0f);
  } else if (!renderPixels(renderer, values, error)) {
    if (abandoned()) {
      // The networks are as good as before: kept for the next request.
      renders.give(std::move(kept));
      return plain(res, 503, "render: abandoned (the client went away)");
    }
    if (error.find("region ") == 0)
      return plain(res, 400, error);
    return plain(res, 500, "render: " + error);
  }
  std::vector<unsigned char> bytes;
  const auto rendered = std::chrono::steady_clock::now();
  const imagefile::OutputSettings output =
      alphaView ? greyView() : renderjob::withDisplayWindow(prepared.output, renderer);
  const int width = static_cast<int>(w), height = static_cast<int>(h);
  if (alphaView) {
    if (prepared.alpha)
      values = alphaAsGrey(values);
    if (!imagefile::encodePixels(values.data(), width, height, output, bytes, error))
      return plain(res, 500, "encode: " + error);
  } else if (!imagefile::encodePixels(values.data(), width, height, output, bytes, error,
                                      &prepared.metadata)) {
    // The file records what the command's file records: the first image's metadata and the
    // node's settings.
    return plain(res, 500, "encode: " + error);
  }
  const auto milliseconds = [](auto from, auto to) {
    return std::to_string(std::chrono::duration<double, std::milli>(to - from).count());
  };
  res.set_header("Server-Timing",
                 "prepare;dur=" + milliseconds(begun, started) +
                     ", render;dur=" + milliseconds(started, rendered) +
                     ", encode;dur=" + milliseconds(rendered, std::chrono::steady_clock::now()));
  res.set_header("X-Radialwarp-Networks", reused ? "kept" : "new");
  if (!scene && !prepared.foldWarnings.empty())
    // The command's own warning, for the page to show.
    res.set_header("X-Radialwarp-Warning", prepared.foldWarnings.front());
  res.set_content(reinterpret_cast<const char *>(bytes.data()), bytes.size(),
                  product == PreviewProduct::Exr ? "image/x-exr" : "image/png");
  renders.give(std::move(kept));
}

void PreviewServer::State::rawView(httplib::Response &res, const PreviewRequest &r,
                                   std::unique_ptr<RenderCache::Kept> kept,
                                   std::shared_ptr<const RenderSlots::Held> held, bool reused,
                                   std::chrono::steady_clock::time_point begun) {
  const PreparedRender &prepared = kept->prepared;
  const Renderer &renderer = *kept->renderer;
  const std::size_t width = renderer.outputWidth(), height = renderer.outputHeight();
  res.set_header("Server-Timing",
                 "prepare;dur=" + std::to_string(std::chrono::duration<double, std::milli>(
                                                     std::chrono::steady_clock::now() - begun)
                                                     .count()));
  res.set_header("X-Radialwarp-Networks", reused ? "kept" : "new");
  res.set_header("X-Radialwarp-Size", std::to_string(width) + "x" + std::to_string(height));
  if (!scene && !prepared.foldWarnings.empty())
    res.set_header("X-Radialwarp-Warning", prepared.foldWarnings.front());
  // The pixels are rendered as the answer is written, band by band, each band's on its way while
  // the next renders; the render and its slot go with the answer.
  struct Stream {
    std::unique_ptr<RenderCache::Kept> kept;
    std::shared_ptr<const RenderSlots::Held> held;
    bool alpha = false;
    imagefile::OutputSettings output;
    bool good = true; ///< the networks may serve the next request
  };
  auto stream = std::make_shared<Stream>();
  stream->alpha = r.channel == PreviewChannel::Alpha;
  stream->output = renderjob::withDisplayWindow(prepared.output, renderer);
  stream->output.depth = imagefile::OutputDepth::UInt8;
  stream->kept = std::move(kept);
  stream->held = std::move(held);
  res.set_content_provider(
      width * height * 4, "application/octet-stream",
      [stream, width, height](std::size_t offset, std::size_t, httplib::DataSink &sink) {
        if (offset != 0)
          return false; // the first call writes every byte
        RenderCache::Kept &k = *stream->kept;
        const RawViewWriter::Deliver deliver = [&sink](const unsigned char *bytes,
                                                       std::size_t count, std::string &why) {
          if (sink.write(reinterpret_cast<const char *>(bytes), count))
            return true;
          why = "the client went away";
          return false;
        };
        std::string error;
        bool written = false;
        if (stream->alpha && !k.prepared.alpha) {
          // No alpha: opaque.
          k.pixels.assign(width * height * 4, 255);
          return deliver(k.pixels.data(), k.pixels.size(), error);
        }
        if (stream->alpha) {
          written = k.renderer->render(
              [&](int y, int rows, const float *values, std::string &why) {
                unsigned char *out = alphaCodes(values, width * static_cast<std::size_t>(rows),
                                                k.pixels, width * static_cast<std::size_t>(y));
                return out != nullptr &&
                       deliver(out, width * static_cast<std::size_t>(rows) * 4, why);
              },
              kBandRows, error);
        } else {
          imagefile::MemorySink unused;
          imagefile::ImageEncoder encoder;
          written = encoder.open(static_cast<int>(width), static_cast<int>(height), stream->output,
                                 unused, error, nullptr,
                                 std::make_unique<RawViewWriter>(k.pixels, deliver)) &&
                    k.renderer->render(
                        [&encoder](int, int rows, const float *values, std::string &why) {
                          return encoder.writeRows(values, rows, why);
                        },
                        kBandRows, error) &&
                    encoder.close(error);
        }
        // A render stopped because the client left has networks as good as before.
        stream->good = written || error == "cancelled" || error == "the client went away";
        return written;
      },
      [this, stream](bool) {
        if (stream->good)
          renders.give(std::move(stream->kept));
      });
}
void PreviewServer::State::sceneText(const httplib::Request &req, httplib::Response &res) const {
  PreviewRequest r;
  std::string error;
  std::vector<std::pair<std::string, std::string>> query;
  if (!parseQuery(req.target, query, error) ||
      !requestFromQuery(start, query, PreviewProduct::Scene, r, error))
    return plain(res, 400, error);
  const std::string text = scene ? scene::printScene(scene->builder->scene())
                                 : scene::printScene(renderjob::sceneFromOptions(r.options, true),
                                                     renderjob::printedSceneHeader());
  res.set_content(text, "text/plain; charset=utf-8");
}

void PreviewServer::State::routes() {
  // Address reuse for a quick restart, but not the library's default port sharing, which would
  // let a second server take half of this one's connections.
  server.set_socket_options([](socket_t sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.set_read_timeout(kIdleSeconds);
  server.set_write_timeout(kIdleSeconds);
  server.set_keep_alive_timeout(kIdleSeconds);
  server.set_keep_alive_max_count(1000);
  server.set_payload_max_length(std::size_t{64} * 1024);
  server.set_default_headers(answerHeaders());
  server.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
    if (!hostAllowed(req)) {
      plain(res, 403,
            "Host: " + req.get_header_value("Host") +
                ": not this server (it answers to localhost:" + std::to_string(req.local_port) +
                " and " + hostForm(req.local_addr) + ":" + std::to_string(req.local_port) + ")");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (std::string refusal; !sameOrigin(req, refusal)) {
      plain(res, 403, refusal);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method != "GET" && req.method != "HEAD") {
      res.set_header("Allow", "GET, HEAD");
      plain(res, 405, req.method + ": not allowed (the preview answers GET and HEAD)");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_error_handler([](const httplib::Request &req, httplib::Response &res) {
    if (res.body.empty())
      plain(res, res.status,
            res.status == 404 ? req.path + ": not found (see docs/preview.md)"
                              : std::to_string(res.status) + ": cannot answer this request");
  });
  server.Get("/", [this](const httplib::Request &, httplib::Response &res) {
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; img-src 'self' blob: data:; connect-src 'self'; "
                   "style-src 'unsafe-inline'; script-src 'unsafe-inline'");
    res.set_content(page(), "text/html; charset=utf-8");
  });
  server.Get("/render.png", [this](const httplib::Request &req, httplib::Response &res) {
    image(req, res, PreviewProduct::Png);
  });
  server.Get("/render.exr", [this](const httplib::Request &req, httplib::Response &res) {
    image(req, res, PreviewProduct::Exr);
  });
  server.Get("/view.rgba", [this](const httplib::Request &req, httplib::Response &res) {
    image(req, res, PreviewProduct::Raw);
  });
  server.Get("/scene.rws",
             [this](const httplib::Request &req, httplib::Response &res) { sceneText(req, res); });
}

// Only stores the options; loading and binding wait for prepare, which can report an error.
PreviewServer::PreviewServer(RenderOptions start) : state_(std::make_unique<State>()) {
  state_->start = std::move(start);
}

// Defined here because the unique_ptr needs the complete State to delete it.
PreviewServer::~PreviewServer() = default;

int PreviewServer::prepare(std::string &error) {
  State &s = *state_;
  const RenderOptions &o = s.start;
  if (const int status = renderjob::loadModule(o, s.module, error); status != 0)
    return status;
  if (!Renderer::registerNodeTypes(error))
    return 1;
  PreparedRender prepared;
  if (!o.scenePath.empty()) {
    scene::Scene described;
    if (const int status = renderjob::describeScene(o, described, error); status != 0)
      return status;
    renderjob::RenderPurpose purpose;
    if (const int status = renderjob::prepareRender(o, described, purpose, renderjob::readImageFile,
                                                    prepared, error);
        status != 0)
      return status;
    s.scene = prepared;
  } else {
    if (!s.readTextures(error))
      return 1;
    // The size an image has without --size, as the command finds it.
    if (!s.prepared(o, FileFormat::Png, prepared, error))
      return 1;
  }
  s.imageWidth = prepared.imageWidth;
  s.imageHeight = prepared.imageHeight;
  if (wildcard(o.listen)) {
    s.hostNames = machineNames();
    s.hostNames.push_back(hostForm(o.listen));
  } else if (!loopback(o.listen)) {
    s.hostNames = machineNames();
  }
  s.routes();
  const bool bound = o.port == 0 ? (s.port = s.server.bind_to_any_port(o.listen)) > 0
                                 : s.server.bind_to_port(o.listen, s.port = o.port);
  if (!bound) {
    error = "--listen: cannot listen on " + hostForm(o.listen) + ":" + std::to_string(o.port) +
            " (the address is not this machine's, or the port is taken)";
    return 1;
  }
  return 0;
}

int PreviewServer::port() const { return state_->port; }

std::string PreviewServer::address() const {
  // An address that works in a browser here: a wildcard's own form names no machine.
  const std::string &listen = state_->start.listen;
  const std::string shown = listen == "0.0.0.0" ? "127.0.0.1" : listen == "::" ? "::1" : listen;
  return "http://" + hostForm(shown) + ":" + std::to_string(state_->port) + "/";
}

std::string PreviewServer::exposure() const {
  const std::string &listen = state_->start.listen;
  if (loopback(listen))
    return {};
  return "warning: --listen " + listen +
         ": the page and the image files given at start are served, without any password, to "
         "every machine that can reach " +
         (wildcard(listen) ? std::string("this one") : listen) + " port " +
         std::to_string(state_->port);
}

bool PreviewServer::serve() { return state_->server.serve(); }

void PreviewServer::stop() {
  state_->stopping = true;
  state_->server.halt();
}

} // namespace preview
