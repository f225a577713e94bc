// SPDX-License-Identifier: Apache-2.0
#pragma once

// The minimax inverse of a warp: the coefficients of the radialWarp node that best undoes another,
// and the error of that inverse.

#include <string>

namespace fit {

/// The default range of an inverse: radii 0 ... r where a chain of the warp (a, b) and its
/// inverse shows the texture. That is r <= 1 (beyond, the composite radius is about r > 1 and the
/// inverse node gives its fill), R(r) <= 1 (beyond, the warp's own node gives its fill), on the
/// branch where R grows from the centre (r up to radial::growingBranchEnd).
double coveredRadius(double a, double b);

/// The worst radial error of W'(W(p)) - p over radii 0 ... range, where W is the warp (a, b) and
/// W' the warp (inverseA, inverseB), in normalised radius units (half that in uv), and the radius
/// of p where it occurs.
struct InverseError {
  double worst = 0;
  double atRadius = 0;
};

/// Evaluates that error in double on `samples` + 1 evenly spaced radii from 0 to range, then
/// refines the worst one by golden-section search between its neighbours.
InverseError inverseError(double a, double b, double inverseA, double inverseB, double range,
                          int samples);

/// The coefficients of the node that best undoes the warp (a, b): the minimax (Chebyshev) fit of
/// W'(W(r)) = r over radii 0 ... range, by the Remez exchange algorithm on a grid of
/// `fitSamples` evenly spaced radii. The error W(r) - r + a' W(r)^2 + b' W(r)^3 is linear in
/// (a', b') and {s^2, s^3} is a Haar system for s > 0, so the best fit is unique and its error
/// equioscillates at three radii; the single-point exchange finds it on the grid exactly.
/// `firstOrder`, `secondOrder`: rounded to float; `error`: theirs, from inverseError on
/// `checkSamples` radii.
struct InverseFit {
  double a = 0, b = 0;
  float firstOrder = 0, secondOrder = 0;
  double range = 0;
  int iterations = 0;   ///< exchange steps taken
  double gridError = 0; ///< the levelled error on the fit's grid, in double coefficients
  InverseError error;   ///< of the float coefficients, on the finer check grid
};

/// Requires finite a, b and a range for which inverseRangeProblem says nothing. Throws FitError
/// when the warp overflows a double within the range, or the inverse needs coefficients beyond a
/// float (a range so small that the warp's higher terms dominate it, with huge coefficients).
InverseFit fitInverse(double a, double b, double range, int fitSamples = 4096,
                      int checkSamples = 1 << 16);

/// Why the warp (a, b) has no inverse over radii 0 ... range (not a positive finite number, or
/// beyond the radius where the warp stops growing), or an empty string when it has one.
std::string inverseRangeProblem(double a, double b, double range);

} // namespace fit
