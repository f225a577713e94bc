// SPDX-License-Identifier: Apache-2.0
#include "image/texture_sampling.h"

#include "image/colour.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace image {
namespace {

using Index = std::int64_t;

/// floor(p) as an index clamped to [lo, hi]; NaN gives 0.
Index clampedFloor(double p, Index lo, Index hi) {
  if (std::isnan(p))
    return 0;
  const double f = std::floor(p);
  if (f <= static_cast<double>(lo))
    return lo;
  if (f >= static_cast<double>(hi))
    return hi;
  return static_cast<Index>(f);
}

Index clampIndex(Index i, Index lo, Index hi) { return i < lo ? lo : (i > hi ? hi : i); }

/// Continuous texel coordinate (centres at integers) limited to [lo - 1, hi + 1], which leaves
/// the clamped result unchanged and keeps infinities out of the arithmetic.
double texelCoordinate(double p, Index lo, Index hi) {
  if (p < static_cast<double>(lo - 1))
    return static_cast<double>(lo - 1);
  if (p > static_cast<double>(hi + 1))
    return static_cast<double>(hi + 1);
  return p;
}

double lerp(double a, double b, double t) { return a * (1.0 - t) + b * t; }

double distanceToInteger(double s) { return std::fmin(s - std::floor(s), std::ceil(s) - s); }

/// Reads texels of storage type T with C channels (1 or 3) and decodes them to linear light.
template <class T, int C, class Decode> struct Texels {
  const T *values;
  int width;
  Decode decode;

  void at(int x, int y, float out[3]) const {
    const T *p = values + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                           static_cast<std::size_t>(x)) *
                              static_cast<std::size_t>(C);
    if (C == 1) {
      out[0] = out[1] = out[2] = decode(p[0]);
    } else {
      out[0] = decode(p[0]);
      out[1] = decode(p[1]);
      out[2] = decode(p[2]);
    }
  }
};

struct TableDecode {
  const float *table;
  template <class Code> float operator()(Code code) const { return table[code]; }
};
struct LinearFloat {
  float operator()(float f) const { return f; }
};
struct SrgbFloat {
  float operator()(float f) const { return static_cast<float>(srgbToLinear(f)); }
};

/// The stored texels' size and the display window that uv 0 to 1 spans (see Texture::displayX),
/// and the rectangle bounding both (x0..x1, y0..y1 inclusive, in texels of the stored ones), to
/// which lookups clamp.
struct Frame {
  int w, h;   ///< stored texels
  int x, y;   ///< the display window's origin among them
  int fw, fh; ///< the display window's size
  Index x0, y0, x1, y1;
};

/// Texels of `Fetch` inside the stored ones, transparent black (0) elsewhere: the positions of
/// the display window beyond the stored texels.
template <class Fetch> struct Windowed {
  Fetch fetch;
  int w, h;
  void at(Index x, Index y, float out[3]) const {
    if (x < 0 || y < 0 || x >= w || y >= h) {
      out[0] = out[1] = out[2] = 0.0f;
      return;
    }
    fetch.at(static_cast<int>(x), static_cast<int>(y), out);
  }
};

/// Texels of `Fetch` read as they are: for a texture whose stored texels cover its display window,
/// where every position a lookup clamps to is one of them.
template <class Fetch> struct Direct {
  Fetch fetch;
  void at(Index x, Index y, float out[3]) const {
    fetch.at(static_cast<int>(x), static_cast<int>(y), out);
  }
};

/// Whether the rectangle lookups clamp to is the stored texels (see Frame): Windowed's positions
/// are then all inside.
bool storedIsBounding(const Frame &f) {
  return f.x0 == 0 && f.y0 == 0 && f.x1 == Index{f.w} - 1 && f.y1 == Index{f.h} - 1;
}

/// The nearest lookup through `fetch`, a Windowed or Direct reader.
template <class At> Rgb nearestAt(const At &fetch, const Frame &f, float u, float v) {
  const Index x = clampedFloor(static_cast<double>(u) * f.fw + f.x, f.x0, f.x1);
  const Index y = clampedFloor((1.0 - static_cast<double>(v)) * f.fh + f.y, f.y0, f.y1);
  float p[3];
  fetch.at(x, y, p);
  return {p[0], p[1], p[2]};
}

template <class Fetch> Rgb nearest(const Fetch &texels, const Frame &f, float u, float v) {
  return nearestAt(Windowed<Fetch>{texels, f.w, f.h}, f, u, v);
}

/// The bilinear lookup through `fetch`, a Windowed or Direct reader.
template <class At> Rgb bilinearAt(const At &fetch, const Frame &f, float u, float v) {
  double px = static_cast<double>(u) * f.fw + f.x - 0.5;
  double py = (1.0 - static_cast<double>(v)) * f.fh + f.y - 0.5;
  // NaN: texel 0's centre on that axis.
  px = std::isnan(px) ? 0.0 : texelCoordinate(px, f.x0, f.x1);
  py = std::isnan(py) ? 0.0 : texelCoordinate(py, f.y0, f.y1);
  const double fx = std::floor(px), fy = std::floor(py);
  const double tx = px - fx, ty = py - fy;
  const Index x0 = clampIndex(static_cast<Index>(fx), f.x0, f.x1);
  const Index x1 = clampIndex(static_cast<Index>(fx) + 1, f.x0, f.x1);
  const Index y0 = clampIndex(static_cast<Index>(fy), f.y0, f.y1);
  const Index y1 = clampIndex(static_cast<Index>(fy) + 1, f.y0, f.y1);
  float a[3], b[3], c[3], d[3];
  fetch.at(x0, y0, a);
  fetch.at(x1, y0, b);
  fetch.at(x0, y1, c);
  fetch.at(x1, y1, d);
  float out[3];
  for (int i = 0; i < 3; ++i)
    out[i] = static_cast<float>(lerp(lerp(a[i], b[i], tx), lerp(c[i], d[i], tx), ty));
  return {out[0], out[1], out[2]};
}

template <class Fetch> Rgb bilinear(const Fetch &texels, const Frame &f, float u, float v) {
  return bilinearAt(Windowed<Fetch>{texels, f.w, f.h}, f, u, v);
}

/// Pairs of a batch: `count` of them from `uv`, u and v in turn.
struct Pairs {
  const float *uv;
  std::size_t count;
};

/// out[i] = lookup(reader, f, u_i, v_i) for the pairs, with the reader of `texels` that the
/// frame needs chosen once.
template <class Fetch, class Lookup>
void lookUpEach(const Fetch &texels, const Frame &f, const Pairs &pairs, Rgb *out,
                const Lookup &lookup) {
  const auto each = [&](const auto &at) {
    const float *p = pairs.uv;
    for (std::size_t i = 0; i < pairs.count; ++i, p += 2)
      out[i] = lookup(at, f, p[0], p[1]);
  };
  if (storedIsBounding(f))
    each(Direct<Fetch>{texels});
  else
    each(Windowed<Fetch>{texels, f.w, f.h});
}

/// Calls use(fetch) with the texel reader of `tex`'s storage (a non-empty texture allocate()
/// made): one switch per lookup, the texel loop itself specialised.
template <class Use> Rgb withTexels(const Texture &tex, Use use) {
  const int w = tex.width();
  const bool grey = tex.channels() == 1;
  const TableDecode table{tex.table()};
  if (tex.type() != TexelType::Float && table.table == nullptr)
    return {0.0f, 0.0f, 0.0f}; // no table: not a texture allocate() made
  switch (tex.type()) {
  case TexelType::UInt8:
    return grey ? use(Texels<std::uint8_t, 1, TableDecode>{tex.bytes8(), w, table})
                : use(Texels<std::uint8_t, 3, TableDecode>{tex.bytes8(), w, table});
  case TexelType::UInt16:
  case TexelType::Half:
    return grey ? use(Texels<std::uint16_t, 1, TableDecode>{tex.bytes16(), w, table})
                : use(Texels<std::uint16_t, 3, TableDecode>{tex.bytes16(), w, table});
  case TexelType::Float:
    break;
  }
  if (tex.encoding() == TexelEncoding::Srgb)
    return grey ? use(Texels<float, 1, SrgbFloat>{tex.floats(), w, {}})
                : use(Texels<float, 3, SrgbFloat>{tex.floats(), w, {}});
  return grey ? use(Texels<float, 1, LinearFloat>{tex.floats(), w, {}})
              : use(Texels<float, 3, LinearFloat>{tex.floats(), w, {}});
}

/// Whether lookups can read `tex`: not empty, and with its decode table unless float.
bool readable(const Texture &tex) {
  return !tex.empty() && (tex.type() == TexelType::Float || tex.table() != nullptr);
}

Frame frameOf(const Texture &tex) {
  const Index x = tex.displayX(), y = tex.displayY();
  return Frame{tex.width(),
               tex.height(),
               tex.displayX(),
               tex.displayY(),
               tex.displayWidth(),
               tex.displayHeight(),
               std::min<Index>(0, x),
               std::min<Index>(0, y),
               std::max<Index>(tex.width(), x + tex.displayWidth()) - 1,
               std::max<Index>(tex.height(), y + tex.displayHeight()) - 1};
}

/// 1 for every stored texel: a texture's coverage.
struct Ones {
  void at(int, int, float out[3]) const { out[0] = out[1] = out[2] = 1.0f; }
};

/// Calls lookup(fetch, frame, u, v) with the texel reader of `tex`'s storage.
template <class Lookup> Rgb dispatch(const Texture &tex, float u, float v, Lookup lookup) {
  if (!readable(tex))
    return {0.0f, 0.0f, 0.0f};
  const Frame f = frameOf(tex);
  return withTexels(tex, [&](const auto &fetch) { return lookup(fetch, f, u, v); });
}

/// Texels of a colour texture multiplied by those of its alpha.
template <class Colour, class Alpha> struct Premultiplied {
  Colour colour;
  Alpha alpha;
  void at(int x, int y, float out[3]) const {
    float a[3];
    colour.at(x, y, out);
    alpha.at(x, y, a);
    for (int i = 0; i < 3; ++i)
      out[i] = static_cast<float>(static_cast<double>(out[i]) * a[0]);
  }
};

/// dispatch() on the colour of `tex` multiplied texel by texel by its alpha (of the same size).
template <class Lookup>
Rgb dispatchPremultiplied(const Texture &tex, const Texture &alpha, float u, float v,
                          Lookup lookup) {
  if (!readable(tex) || !readable(alpha) || alpha.width() != tex.width() ||
      alpha.height() != tex.height())
    return {0.0f, 0.0f, 0.0f};
  const Frame f = frameOf(tex);
  return withTexels(tex, [&](const auto &colour) {
    return withTexels(alpha, [&](const auto &a) {
      using C = std::decay_t<decltype(colour)>;
      using A = std::decay_t<decltype(a)>;
      return lookup(Premultiplied<C, A>{colour, a}, f, u, v);
    });
  });
}

/// dispatch() for a batch of pairs: out[i] = lookup(reader, frame, u_i, v_i).
template <class Lookup>
void dispatchMany(const Texture &tex, const Pairs &pairs, Rgb *out, const Lookup &lookup) {
  if (!readable(tex)) {
    std::fill(out, out + pairs.count, Rgb{0.0f, 0.0f, 0.0f});
    return;
  }
  const Frame f = frameOf(tex);
  withTexels(tex, [&](const auto &fetch) {
    lookUpEach(fetch, f, pairs, out, lookup);
    return Rgb{};
  });
}

/// dispatchPremultiplied() for a batch of pairs.
template <class Lookup>
void dispatchPremultipliedMany(const Texture &tex, const Texture &alpha, const Pairs &pairs,
                               Rgb *out, const Lookup &lookup) {
  if (!readable(tex) || !readable(alpha) || alpha.width() != tex.width() ||
      alpha.height() != tex.height()) {
    std::fill(out, out + pairs.count, Rgb{0.0f, 0.0f, 0.0f});
    return;
  }
  const Frame f = frameOf(tex);
  withTexels(tex, [&](const auto &colour) {
    return withTexels(alpha, [&](const auto &a) {
      using C = std::decay_t<decltype(colour)>;
      using A = std::decay_t<decltype(a)>;
      lookUpEach(Premultiplied<C, A>{colour, a}, f, pairs, out, lookup);
      return Rgb{};
    });
  });
}

const auto kNearest = [](const auto &at, const Frame &f, float u, float v) {
  return nearestAt(at, f, u, v);
};
const auto kBilinear = [](const auto &at, const Frame &f, float u, float v) {
  return bilinearAt(at, f, u, v);
};

} // namespace

void sampleNearestMany(const Texture &tex, const float *uv, std::size_t count, Rgb *out) {
  dispatchMany(tex, {uv, count}, out, kNearest);
}

void sampleBilinearMany(const Texture &tex, const float *uv, std::size_t count, Rgb *out) {
  dispatchMany(tex, {uv, count}, out, kBilinear);
}

void samplePremultipliedNearestMany(const Texture &tex, const Texture &alpha, const float *uv,
                                    std::size_t count, Rgb *out) {
  dispatchPremultipliedMany(tex, alpha, {uv, count}, out, kNearest);
}

void samplePremultipliedBilinearMany(const Texture &tex, const Texture &alpha, const float *uv,
                                     std::size_t count, Rgb *out) {
  dispatchPremultipliedMany(tex, alpha, {uv, count}, out, kBilinear);
}

Rgb sampleNearest(const Texture &tex, float u, float v) {
  return dispatch(tex, u, v, [](const auto &fetch, const Frame &f, float su, float sv) {
    return nearest(fetch, f, su, sv);
  });
}

Rgb sampleBilinear(const Texture &tex, float u, float v) {
  return dispatch(tex, u, v, [](const auto &fetch, const Frame &f, float su, float sv) {
    return bilinear(fetch, f, su, sv);
  });
}

Rgb samplePremultipliedNearest(const Texture &tex, const Texture &alpha, float u, float v) {
  return dispatchPremultiplied(tex, alpha, u, v,
                               [](const auto &fetch, const Frame &f, float su, float sv) {
                                 return nearest(fetch, f, su, sv);
                               });
}

Rgb samplePremultipliedBilinear(const Texture &tex, const Texture &alpha, float u, float v) {
  return dispatchPremultiplied(tex, alpha, u, v,
                               [](const auto &fetch, const Frame &f, float su, float sv) {
                                 return bilinear(fetch, f, su, sv);
                               });
}

float sampleCoverage(const Texture &tex, float u, float v, bool nearestTexel) {
  if (tex.empty())
    return 0.0f;
  if (tex.coversDisplayWindow())
    return 1.0f;
  const Frame f = frameOf(tex);
  return (nearestTexel ? nearest(Ones{}, f, u, v) : bilinear(Ones{}, f, u, v)).r;
}

Rgb checker(float u, float v) {
  if (!std::isfinite(u) || !std::isfinite(v))
    return kCheckerInvalid;
  const double du = u, dv = v;
  const double s = 8.0 * (du - std::floor(du));
  const double t = 8.0 * (dv - std::floor(dv));
  if (distanceToInteger(s) < 0.032 || distanceToInteger(t) < 0.032)
    return kCheckerLine;
  const int col = static_cast<int>(std::fmin(std::floor(s), 7.0));
  const int row = static_cast<int>(std::fmin(std::floor(t), 7.0));
  return {static_cast<float>((col + 0.5) / 8.0), static_cast<float>((row + 0.5) / 8.0),
          (col + row) % 2 == 0 ? 0.25f : 0.85f};
}

} // namespace image
