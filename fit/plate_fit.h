// SPDX-License-Identifier: Apache-2.0
#pragma once

// Fitting the node to a lens's map of a whole plate, and scoring it at every pixel: for lenses
// known as a function (a lens database's model) rather than as measured pairs.

#include "fit/radial_fit.h"
#include "radial/canvas.h"

#include <functional>

namespace fit {

/// A lens's map of a W x H plate, one row at a time: for row `row` (0 at the top), fills `xy` with
/// 2 W numbers, for each pixel of the row the point of the source image it shows, (x, y) in
/// pixels from the source's top-left corner (pixel (i, j) has its centre at (i + 0.5, j + 0.5)).
/// The source has the plate's size.
using PlateRowMap = std::function<void(int row, double *xy)>;

/// The node fitted to a map, and how well the whole chain the renderer builds for it follows the
/// map: the canvas's placement, the node, the placement back, in the floats they compute.
struct PlateFit {
  PairFit fit;                       ///< a and b on the canvas, from the grid's pairs
  int gridColumns = 0, gridRows = 0; ///< the grid of pixel centres fitted
  long long pixels = 0;              ///< every pixel of the plate, all scored
  long long fill = 0;                ///< of those, the pixels where the node shows its fill (R > 1)
  double rms = 0, worst = 0; ///< the distance in pixels between the chain's and the map's point
  int worstColumn = 0, worstRow = 0; ///< the pixel where the worst distance is
};

/// Fits a and b to the map by least squares (fitPairs) on a grid of pixel centres (every pixel
/// of rows and columns `step` apart, with the last row and column, step = ceil(longer side /
/// 256)), in the canvas's texture space, then scores every pixel. Throws FitError as fitPairs does.
PlateFit fitPlateMap(const PlateRowMap &map, PixelSize plate, const radial::Canvas &canvas);

/// The node's source point, in plate uv, for the plate's point (u, v) through the canvas: the
/// placement to the canvas, remapRadial with (firstOrder, secondOrder), the placement back, each
/// as the node computing it rounds. `outside` when the node shows its fill there.
struct ChainPoint {
  float u = 0, v = 0;
  bool outside = false;
};
ChainPoint chainPoint(float u, float v, const radial::Canvas &canvas, float firstOrder,
                      float secondOrder);

} // namespace fit
