// SPDX-License-Identifier: Apache-2.0
#pragma once

// The canvas: the square (or, for the frame, the rectangle) of a plate that the node's texture
// space spans. The node's circle is round in texture space, where u and v each run 0 ... 1; over
// the plate's own frame (u across its width, v across its height) it is an ellipse in pixels on
// any plate that is not square. A square canvas centred on the plate, as wide as the plate or as
// its diagonal, makes it round in pixels; the diagonal one passes through the plate's corners.
//
// A canvas is a placement of the plate's coordinates: plate uv (u, v) lies at canvas uv
// (u * repeatU + offsetU, v * repeatV + offsetV), and back. The host's 2D placement node
// ("place2dTexture", textures/) applies exactly that arithmetic (placeCoordinate).

#include <optional>
#include <string>

namespace radial {

enum class CanvasKind { Frame, Width, Diagonal };

/// "frame", "width", "diagonal".
const char *canvasName(CanvasKind kind);
/// The kind a name names; nullopt for any other text.
std::optional<CanvasKind> canvasFromName(const std::string &name);

/// A canvas over a plate of frameWidth x frameHeight pixels, centred on it.
struct Canvas {
  CanvasKind kind = CanvasKind::Frame;
  /// The canvas's width and height in pixels of the plate: the frame's own for Frame, the plate's
  /// width or its diagonal for the square ones; times `scale`.
  double width = 1, height = 1;
  double scale = 1; ///< the canvas's size against the kind's own (1, or the inverse's canvas)
  /// Plate uv to canvas uv: c = p * repeat + offset.
  double repeatU = 1, repeatV = 1, offsetU = 0, offsetV = 0;
  /// The node's normalised radius of the plate's corners on this canvas: sqrt(2) on the frame,
  /// the diagonal over the width on the width canvas, 1 on the diagonal one (over the scale).
  double cornerRadius = 1;

  /// The placement back, canvas uv to plate uv: p = c * backRepeat + backOffset.
  double backRepeatU() const { return 1.0 / repeatU; }
  double backRepeatV() const { return 1.0 / repeatV; }
  double backOffsetU() const { return -offsetU / repeatU; }
  double backOffsetV() const { return -offsetV / repeatV; }
  /// Whether plate uv and canvas uv are the same (the frame at scale 1).
  bool identity() const { return repeatU == 1 && repeatV == 1 && offsetU == 0 && offsetV == 0; }
};

/// The canvas of `kind` over a frame of frameWidth x frameHeight pixels (any positive sizes; only
/// their ratio matters to the placement), `scale` times its own size, centred on the frame.
Canvas makeCanvas(CanvasKind kind, double frameWidth, double frameHeight, double scale = 1);

/// The placement's arithmetic on one coordinate, as the place2dTexture node computes it: in
/// double from the float attributes, rounded to float once.
inline float placeCoordinate(float x, float repeat, float offset) {
  return static_cast<float>(static_cast<double>(x) * static_cast<double>(repeat) +
                            static_cast<double>(offset));
}

/// The scale of the smallest canvas on which the inverse of the warp (a, b) (given on a canvas of
/// scale 1 whose plate corners are at `cornerRadius`) covers the whole plate: the k on the warp's
/// growing branch with R(k) = cornerRadius, so that the bigger canvas's circle, which the inverse
/// node reaches, maps onto the plate's corners. The warp on that canvas has the coefficients
/// (a k, b k^2) (scaledCoefficients). nullopt when there is none: the warp folds (stops growing)
/// before R reaches the corners; then foldRadius is the growing branch's end and foldReach R there.
struct InverseCanvas {
  std::optional<double> scale;
  double foldRadius = 0, foldReach = 0;
};
InverseCanvas inverseCanvasScale(double a, double b, double cornerRadius);

/// The same warp, in pixels, on a canvas `scale` times as large: (a scale, b scale^2).
struct Coefficients {
  double a = 0, b = 0;
};
Coefficients scaledCoefficients(double a, double b, double scale);

} // namespace radial
