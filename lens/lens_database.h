// SPDX-License-Identifier: Apache-2.0
#pragma once

// Lenses from the lensfun database (liblensfun): finding a lens and a camera by name, and a lens's
// distortion of a plate sampled through lensfun's own modifier, in both directions. Only
// radialwarp-fit links this unit: lensfun and GLib stay out of the renderer and the module.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lens {

/// A name or setting the database refuses; `option()` is the command-line option it is about
/// ("--lens", "--camera", "--focal", ...), the message names no option.
class LensError : public std::runtime_error {
public:
  LensError(std::string option, const std::string &message)
      : std::runtime_error(message), option_(std::move(option)) {}
  const std::string &option() const { return option_; }

private:
  std::string option_;
};

/// What the database says of a lens.
struct LensInfo {
  std::string maker, model;
  double minFocal = 0, maxFocal = 0; ///< mm; equal for a prime
  double cropFactor = 1;             ///< of the camera it was calibrated on
  std::string distortionModel;       ///< "poly3", "poly5", "ptlens", or "none"
};

/// What the plate was shot with.
struct Shot {
  std::string lensMaker, lensModel;
  double focal = 0; ///< mm
  /// The camera, by maker and model (its crop factor and mount), or its crop factor alone;
  /// neither: the crop factor the lens was calibrated with.
  std::optional<std::string> cameraMaker, cameraModel;
  std::optional<double> cropFactor;
  double distance = 1000;    ///< focus distance, m
  int width = 0, height = 0; ///< the plate, pixels
};

/// A lens's distortion of a plate, through a lensfun modifier made for it: rows of pixel
/// centres mapped as fit::PlateRowMap expects (x from the left edge, y down from the top, pixel
/// (i, j) at (i + 0.5, j + 0.5)).
class PlateDistortion {
public:
  virtual ~PlateDistortion() = default;
  /// Removing the distortion: for each pixel of the undistorted image, the point of the plate it
  /// shows (lensfun's correction).
  virtual void undistortRow(int row, double *xy) const = 0;
  /// Putting it back: for each pixel of the plate, the point of the undistorted image it shows
  /// (lensfun's reverse modifier).
  virtual void distortRow(int row, double *xy) const = 0;
  /// The lens and the crop factor the modifier used.
  virtual const LensInfo &lens() const = 0;
  virtual double cropFactor() const = 0;
};

/// The installed lensfun database: the system's files (Debian's liblensfun-data-v1) and the
/// user's own (XML files in $XDG_DATA_HOME/lensfun, by default ~/.local/share/lensfun).
class LensDatabase {
public:
  /// Loads it; throws LensError (option "--lens") when there is no database to load.
  LensDatabase();
  ~LensDatabase();
  LensDatabase(const LensDatabase &) = delete;
  LensDatabase &operator=(const LensDatabase &) = delete;

  /// The lenses whose "MAKER MODEL" holds every word of `pattern` (letter case ignored), sorted
  /// by maker and model; every lens for an empty pattern.
  std::vector<LensInfo> list(const std::string &pattern) const;

  /// The distortion of `shot`'s lens on its plate. The lens is the one whose maker and model
  /// are those given (letter case and runs of spaces aside; the model may leave out the maker
  /// the database writes before it), else the only one lensfun's own search finds for them (a
  /// lens whose name holds every word given); the camera likewise. Throws LensError naming the
  /// option at fault: a lens or camera that is unknown or ambiguous (with the nearest candidates),
  /// a focal length outside the lens's range, a lens without a distortion calibration, a camera
  /// whose mount the lens does not fit.
  std::unique_ptr<PlateDistortion> open(const Shot &shot) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace lens
