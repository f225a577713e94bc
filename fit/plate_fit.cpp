// SPDX-License-Identifier: Apache-2.0
#include "fit/plate_fit.h"

#include "radial_remap.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace fit {

// Fits a radial node's two coefficients to a lens map and measures how closely the result follows
// it. The map is first sampled on a sparse grid, whose points are placed on the canvas in double
// and handed to fitPairs. Then each pixel goes through chainPoint, which places it on the canvas,
// warps it and places it back in float, so the score includes the rounding. The map is called
// again for that second pass, so it must give the same rows both times.
ChainPoint chainPoint(float u, float v, const radial::Canvas &canvas, float firstOrder,
                      float secondOrder) {
  using radial::placeCoordinate;
  const float cu =
      placeCoordinate(u, static_cast<float>(canvas.repeatU), static_cast<float>(canvas.offsetU));
  const float cv =
      placeCoordinate(v, static_cast<float>(canvas.repeatV), static_cast<float>(canvas.offsetV));
  const RadialRemap node = remapRadial(cu, cv, firstOrder, secondOrder);
  return {placeCoordinate(node.u, static_cast<float>(canvas.backRepeatU()),
                          static_cast<float>(canvas.backOffsetU())),
          placeCoordinate(node.v, static_cast<float>(canvas.backRepeatV()),
                          static_cast<float>(canvas.backOffsetV())),
          node.outside};
}

namespace {

/// The grid's positions along a side of `n` pixels: every `step`-th, and the last.
std::vector<int> gridPositions(int n, int step) {
  std::vector<int> positions;
  for (int i = 0; i < n; i += step)
    positions.push_back(i);
  // Adds the far edge only when the stride missed it, so no position is listed twice. back() needs
  // a non-empty list, so n must be at least 1.
  if (positions.back() != n - 1)
    positions.push_back(n - 1);
  return positions;
}

} // namespace

PlateFit fitPlateMap(const PlateRowMap &map, PixelSize plate, const radial::Canvas &canvas) {
  const int w = plate.width, h = plate.height;
  const double width = w, height = h;
  // Integer ceiling of the longer side over 256. For 1920 x 1080 it is 2175 / 256 = 8, giving 241
  // columns and 136 rows, the last of each added by gridPositions.
  const int step = std::max(1, (std::max(w, h) + 255) / 256);
  const std::vector<int> columns = gridPositions(w, step), rows = gridPositions(h, step);
  std::vector<double> xy(2 * static_cast<std::size_t>(w));
  // Plate uv (v up) of the pixel centre (i + 0.5, j + 0.5) and of a source point (x, y).
  const auto plateU = [&](double x) { return x / width; };
  const auto plateV = [&](double y) { return 1.0 - y / height; };

  std::vector<Pair> pairs;
  pairs.reserve(columns.size() * rows.size());
  for (const int j : rows) {
    map(j, xy.data());
    for (const int i : columns) {
      const double u = plateU(i + 0.5), v = plateV(j + 0.5);
      const double su = plateU(xy[2 * static_cast<std::size_t>(i)]), sv = plateV(xy[2 * i + 1]);
      pairs.push_back(Pair{u * canvas.repeatU + canvas.offsetU, v * canvas.repeatV + canvas.offsetV,
                           su * canvas.repeatU + canvas.offsetU,
                           sv * canvas.repeatV + canvas.offsetV, 0});
    }
  }
  PlateFit result;
  result.fit = fitPairs(pairs);
  result.gridColumns = static_cast<int>(columns.size());
  result.gridRows = static_cast<int>(rows.size());

  // Every pixel, row by row, through the chain in the floats the renderer's nodes compute.
  double squares = 0;
  for (int j = 0; j < h; ++j) {
    map(j, xy.data());
    const float v = static_cast<float>(plateV(j + 0.5));
    for (int i = 0; i < w; ++i) {
      const float u = static_cast<float>(plateU(i + 0.5));
      const ChainPoint p = chainPoint(u, v, canvas, result.fit.firstOrder, result.fit.secondOrder);
      if (p.outside)
        ++result.fill;
      // Plate uv differences become pixels here; v runs up, but the sign of dy drops out in hypot.
      const double dx =
          (static_cast<double>(p.u) - plateU(xy[2 * static_cast<std::size_t>(i)])) * width;
      const double dy = (static_cast<double>(p.v) - plateV(xy[2 * i + 1])) * height;
      const double distance = std::hypot(dx, dy);
      squares += distance * distance;
      // The strict comparison keeps the first pixel in row order on a tie.
      if (distance > result.worst) {
        result.worst = distance;
        result.worstColumn = i;
        result.worstRow = j;
      }
    }
  }
  // Widening before the product matters: 50000 x 50000 would overflow a 32-bit int.
  result.pixels = static_cast<long long>(w) * h;
  result.rms = std::sqrt(squares / static_cast<double>(result.pixels));
  return result;
}

} // namespace fit
