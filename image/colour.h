// SPDX-License-Identifier: Apache-2.0
#pragma once

// The sRGB transfer functions and the half-float decoding the images use.

namespace image {

/// The sRGB transfer functions (IEC 61966-2-1), in double. srgbToLinear maps an encoded value in
/// 0..1 to linear light: c / 12.92 up to 0.04045, ((c + 0.055) / 1.055)^2.4 above. linearToSrgb is
/// its inverse: 12.92 l up to 0.0031308, 1.055 l^(1/2.4) - 0.055 above. Values below 0 follow the
/// linear segment, values above 1 the power segment; NaN gives NaN.
double srgbToLinear(double c);
double linearToSrgb(double l);

/// The float value of an IEEE 754 half (binary16) given by its bits; exact for every half,
/// infinities and NaN included.
float halfToFloat(unsigned short bits);

} // namespace image
