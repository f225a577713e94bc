// SPDX-License-Identifier: Apache-2.0
#include "lens/lens_database.h"

#include <lensfun.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

namespace lens {
namespace {

// Finds a lens, and optionally a camera, by name in a lensfun database and hands back an object
// that maps rows of pixels with and without the lens's distortion. Names are compared in a
// normalised form, exact matches first, then whatever lensfun's own search returns if that is a
// single entry. Failures leave as a LensError carrying the command-line option concerned, often
// with candidate names. The database has to be loaded before a search, and the lens and camera
// pointers that the searches pass around belong to it.
std::string text(lfMLstr s) {
  const char *t = lf_mlstr_get(s);
  return t == nullptr ? "" : t;
}

/// Lower case, runs of blanks as one space, none at the ends: how names are compared.
std::string normalised(const std::string &s) {
  std::string out;
  for (const char c : s) {
    // The cast matters: isspace and tolower are undefined for negative values, which plain char
    // can give for non-ASCII bytes.
    if (std::isspace(static_cast<unsigned char>(c))) {
      // A blank is written only after a non-blank, so leading blanks vanish and a run adds one
      // space: "  Canon   EF " becomes "canon ef ", and the last space is dropped after the loop.
      if (!out.empty() && out.back() != ' ')
        out += ' ';
    } else {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  if (!out.empty() && out.back() == ' ')
    out.pop_back();
  return out;
}

// Splits the normalised text at its spaces; an empty or all-blank string gives no words.
std::vector<std::string> words(const std::string &s) {
  std::istringstream in(normalised(s));
  std::vector<std::string> out;
  for (std::string word; in >> word;)
    out.push_back(word);
  return out;
}

const char *distortionModelName(lfDistortionModel model) {
  switch (model) {
  case LF_DIST_MODEL_POLY3:
    return "poly3";
  case LF_DIST_MODEL_POLY5:
    return "poly5";
  case LF_DIST_MODEL_PTLENS:
    return "ptlens";
  default:
    return "none";
  }
}

LensInfo infoOf(const lfLens &lens) {
  LensInfo info;
  info.maker = text(lens.Maker);
  info.model = text(lens.Model);
  info.minFocal = lens.MinFocal;
  // An entry without an upper focal length is taken as a prime, so the range check in open() sees
  // equal ends.
  info.maxFocal = lens.MaxFocal > 0 ? lens.MaxFocal : lens.MinFocal;
  info.cropFactor = lens.CropFactor;
  info.distortionModel = "none";
  // The calibrations are a null-terminated array; the first one's model stands for the lens.
  if (lens.CalibDistortion != nullptr && lens.CalibDistortion[0] != nullptr)
    info.distortionModel = distortionModelName(lens.CalibDistortion[0]->Model);
  return info;
}

std::string quotedPair(const std::string &maker, const std::string &model) {
  return "\"" + maker + "\" \"" + model + "\"";
}

/// A list lensfun returns, freed when it goes.
template <class T> struct Found {
  const T **items = nullptr;
  // Frees only the array; the entries belong to the database, so pointers copied out by all()
  // outlive this object.
  ~Found() { lf_free(static_cast<void *>(items)); }
  std::vector<const T *> all() const {
    std::vector<const T *> out;
    for (int i = 0; items != nullptr && items[i] != nullptr; ++i)
      out.push_back(items[i]);
    return out;
  }
};

/// The names among `names` ("MAKER MODEL") sharing the most words with `given`, at most `count`,
/// best first; none share a word: empty.
std::vector<std::string> nearest(const std::string &given, const std::vector<std::string> &names,
                                 std::size_t count) {
  const std::vector<std::string> wanted = words(given);
  std::vector<std::pair<int, std::string>> scored;
  for (const std::string &name : names) {
    // The added spaces let the first and last words match as whole words too.
    const std::string have = " " + normalised(name) + " ";
    int score = 0;
    // A whole word scores 2, a fragment 1. For "canon ef 24mm" against "Canon" "Canon EF 24mm
    // f/1.4L II USM", "canon" always touches a quote mark and scores 1, "ef" and "24mm" score 2
    // each: 5 in all.
    for (const std::string &word : wanted)
      if (have.find(" " + word + " ") != std::string::npos)
        score += 2;
      else if (have.find(word) != std::string::npos)
        score += 1;
    if (score > 0)
      scored.emplace_back(-score, name);
  }
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto &x, const auto &y) { return x.first < y.first; });
  std::vector<std::string> out;
  for (const auto &[score, name] : scored) {
    if (out.size() == count)
      break;
    // Repeated names are skipped, so they don't use up the places in `count`.
    if (std::find(out.begin(), out.end(), name) == out.end())
      out.push_back(name);
  }
  return out;
}

// The tail of an error message: the names, or with none to offer, a hint at the listing command.
std::string candidates(const std::vector<std::string> &names, const char *option) {
  if (names.empty())
    return std::string("; radialwarp-fit --list-lenses PATTERN lists the names") +
           (std::string(option) == "--camera" ? " of lenses" : "");
  std::string out = "; nearest: ";
  for (std::size_t i = 0; i < names.size(); ++i)
    out += (i == 0 ? "" : ", ") + names[i];
  return out;
}

class ModifierDistortion : public PlateDistortion {
public:
  ModifierDistortion(const lfLens *lens, double crop, const Shot &shot)
      : info_(infoOf(*lens)), crop_(crop), width_(shot.width) {
    // A lensfun modifier works in one direction, so two are made: reverse 0 corrects the plate,
    // reverse 1 puts the distortion back. Passing the lens's own type as the target geometry and a
    // scale of 1 leaves distortion as the only change.
    for (int reverse = 0; reverse < 2; ++reverse) {
      lfModifier *m = lf_modifier_new(lens, static_cast<float>(crop), shot.width, shot.height);
      const int done = lf_modifier_initialize(m, lens, LF_PF_F32, static_cast<float>(shot.focal),
                                              8.0f, static_cast<float>(shot.distance), 1.0f,
                                              lens->Type, LF_MODIFY_DISTORTION, reverse);
      (reverse ? distort_ : undistort_) = m;
      // The result holds the flags lensfun really enabled; without the distortion bit the modifier
      // would leave the points unmoved.
      if ((done & LF_MODIFY_DISTORTION) == 0)
        throw LensError("--lens", quotedPair(info_.maker, info_.model) +
                                      ": lensfun has no distortion for it at " +
                                      std::to_string(shot.focal) + " mm");
    }
    row_.resize(2 * static_cast<std::size_t>(width_));
  }
  ~ModifierDistortion() override {
    lf_modifier_destroy(undistort_);
    lf_modifier_destroy(distort_);
  }
  ModifierDistortion(const ModifierDistortion &) = delete;
  ModifierDistortion &operator=(const ModifierDistortion &) = delete;

  void undistortRow(int row, double *xy) const override { apply(undistort_, row, xy); }
  void distortRow(int row, double *xy) const override { apply(distort_, row, xy); }
  const LensInfo &lens() const override { return info_; }
  double cropFactor() const override { return crop_; }

private:
  /// lensfun's coordinates are pixel indices, a pixel's centre at its whole index; ours put it
  /// half a pixel further. Each pixel is asked for on its own: over a row, lensfun steps from
  /// pixel to pixel in float and drifts from its own model (0.07 px by the end of a 1920-pixel
  /// row of a correction, 0.3 px of a reverse one).
  void apply(lfModifier *m, int row, double *xy) const {
    for (int i = 0; i < width_; ++i)
      lf_modifier_apply_geometry_distortion(m, static_cast<float>(i), static_cast<float>(row), 1, 1,
                                            &row_[2 * static_cast<std::size_t>(i)]);
    // Shifts both x and y from lensfun's convention to ours: a point at index 10.0 becomes 10.5.
    // `xy` must have room for two doubles per pixel of the width.
    for (std::size_t k = 0; k < row_.size(); ++k)
      xy[k] = static_cast<double>(row_[k]) + 0.5;
  }

  LensInfo info_;
  double crop_;
  int width_;
  lfModifier *undistort_ = nullptr;
  lfModifier *distort_ = nullptr;
  // Scratch for one row, x and y in turn, overwritten by each call of either direction; calls on
  // one object must not overlap.
  mutable std::vector<float> row_;
};

} // namespace

// Owns the database handle; the lens pointers from lenses() are valid only while it lives.
struct LensDatabase::Impl {
  lfDatabase *db = nullptr;
  ~Impl() {
    if (db != nullptr)
      lf_db_destroy(db);
  }
  std::vector<const lfLens *> lenses() const {
    std::vector<const lfLens *> out;
    const lfLens *const *all = lf_db_get_lenses(db);
    for (int i = 0; all != nullptr && all[i] != nullptr; ++i)
      out.push_back(all[i]);
    return out;
  }
  std::vector<std::string> lensNames() const {
    std::vector<std::string> names;
    for (const lfLens *l : lenses())
      names.push_back(quotedPair(text(l->Maker), text(l->Model)));
    return names;
  }
};

LensDatabase::LensDatabase() : impl_(std::make_unique<Impl>()) {
  impl_->db = lf_db_new();
  if (impl_->db == nullptr)
    throw LensError("--lens", "cannot make a lensfun database (out of memory)");
  lf_db_load(impl_->db);
  // The load's result isn't read; an empty lens list is what counts as failure. The throw still
  // frees the database, since impl_ is already built.
  if (impl_->lenses().empty())
    throw LensError("--lens", "the lensfun database holds no lenses (install Debian's "
                              "liblensfun-data-v1)");
}

// Defined here because unique_ptr needs the complete Impl to delete it.
LensDatabase::~LensDatabase() = default;

std::vector<LensInfo> LensDatabase::list(const std::string &pattern) const {
  const std::vector<std::string> wanted = words(pattern);
  std::vector<LensInfo> out;
  for (const lfLens *l : impl_->lenses()) {
    const LensInfo info = infoOf(*l);
    const std::string have = normalised(info.maker + " " + info.model);
    // Words match anywhere in the name, inside longer words too, so "4mm" finds "24mm". An empty
    // pattern has no words to fail and keeps every lens.
    if (std::all_of(wanted.begin(), wanted.end(),
                    [&](const std::string &w) { return have.find(w) != std::string::npos; }))
      out.push_back(info);
  }
  std::stable_sort(out.begin(), out.end(), [](const LensInfo &x, const LensInfo &y) {
    return std::make_pair(normalised(x.maker), normalised(x.model)) <
           std::make_pair(normalised(y.maker), normalised(y.model));
  });
  return out;
}

// Settles the camera first, as it narrows the lens search, then the lens, the focal length, the
// calibration and the crop factor. When cameraMaker is set, cameraModel must be set too.
std::unique_ptr<PlateDistortion> LensDatabase::open(const Shot &shot) const {
  lfDatabase *db = impl_->db;
  const lfCamera *camera = nullptr;
  if (shot.cameraMaker) {
    const std::string given = quotedPair(*shot.cameraMaker, *shot.cameraModel);
    Found<lfCamera> found{
        lf_db_find_cameras_ext(db, shot.cameraMaker->c_str(), shot.cameraModel->c_str(), 0)};
    std::vector<const lfCamera *> exact;
    for (const lfCamera *c : found.all())
      if (normalised(text(c->Maker)) == normalised(*shot.cameraMaker) &&
          normalised(text(c->Model)) == normalised(*shot.cameraModel))
        exact.push_back(c);
    const std::vector<const lfCamera *> all = found.all();
    // An exact name wins over other hits, the first one if several are equal; otherwise a hit
    // counts only when it is alone.
    if (!exact.empty()) {
      camera = exact.front();
    } else if (all.size() == 1) {
      camera = all.front();
    } else {
      std::vector<std::string> names;
      names.reserve(all.size());
      for (const lfCamera *c : all)
        names.push_back(quotedPair(text(c->Maker), text(c->Model)));
      // No hit at all: suggest the three closest names of the whole camera list. Several hits:
      // show at most four of them.
      if (names.empty()) {
        const lfCamera *const *every = lf_db_get_cameras(db);
        for (int i = 0; every != nullptr && every[i] != nullptr; ++i)
          names.push_back(quotedPair(text(every[i]->Maker), text(every[i]->Model)));
        names = nearest(*shot.cameraMaker + " " + *shot.cameraModel, names, 3);
      } else if (names.size() > 4) {
        names.resize(4);
      }
      throw LensError("--camera", given + ": " + (all.empty() ? "no such camera" : "ambiguous") +
                                      " in the lensfun database" + candidates(names, "--camera"));
    }
  }

  const std::string given = quotedPair(shot.lensMaker, shot.lensModel);
  // A null maker leaves the search open to every maker.
  const char *maker = shot.lensMaker.empty() ? nullptr : shot.lensMaker.c_str();
  Found<lfLens> found{lf_db_find_lenses_hd(db, camera, maker, shot.lensModel.c_str(), 0)};
  std::vector<const lfLens *> all = found.all();
  std::vector<const lfLens *> exact;
  // The model as given, or with the maker before it as the database often writes it.
  const std::string model = normalised(shot.lensModel);
  // Lets maker "Canon" with model "EF 24mm f/1.4L II USM" match a database model "Canon EF 24mm
  // f/1.4L II USM".
  const std::string makerModel = normalised(shot.lensMaker + " " + shot.lensModel);
  for (const lfLens *l : all)
    if (normalised(text(l->Maker)) == normalised(shot.lensMaker) &&
        (normalised(text(l->Model)) == model || normalised(text(l->Model)) == makerModel))
      exact.push_back(l);
  const lfLens *lens = nullptr;
  if (!exact.empty()) {
    lens = exact.front();
  } else if (all.size() == 1) {
    lens = all.front(); // the one lens that has every word given
  } else if (!all.empty()) {
    std::vector<std::string> names;
    for (const lfLens *l : all) {
      if (names.size() == 4)
        break;
      names.push_back(quotedPair(text(l->Maker), text(l->Model)));
    }
    throw LensError("--lens",
                    given + ": ambiguous in the lensfun database" + candidates(names, "--lens"));
  } else {
    if (camera != nullptr) {
      // Searches again without the camera: a hit now means the lens exists but doesn't go with
      // this camera, so the error names --camera rather than --lens.
      Found<lfLens> anyMount{lf_db_find_lenses_hd(db, nullptr, maker, shot.lensModel.c_str(), 0)};
      if (!anyMount.all().empty())
        throw LensError("--camera", quotedPair(text(camera->Maker), text(camera->Model)) +
                                        " (mount " + (camera->Mount ? camera->Mount : "?") +
                                        ") takes no lens " + given + " of the lensfun database");
    }
    throw LensError("--lens", given + ": no such lens in the lensfun database" +
                                  candidates(nearest(shot.lensMaker + " " + shot.lensModel,
                                                     impl_->lensNames(), 3),
                                             "--lens"));
  }

  const LensInfo info = infoOf(*lens);
  const double name = shot.focal;
  // Absorbs float rounding: a limit stored as the float 3.4 widens to about 3.4000001, which would
  // refuse a typed 3.4. A 24 mm prime still refuses 24.01.
  constexpr double kFocalSlack = 1e-3;
  // A minimum of zero means the range is unknown, and the check is skipped.
  if (info.minFocal > 0 &&
      (name < info.minFocal - kFocalSlack || name > info.maxFocal + kFocalSlack)) {
    char range[64];
    if (info.minFocal == info.maxFocal)
      std::snprintf(range, sizeof range, "%g mm only", info.minFocal);
    else
      std::snprintf(range, sizeof range, "%g to %g mm", info.minFocal, info.maxFocal);
    char focal[32];
    std::snprintf(focal, sizeof focal, "%g", shot.focal);
    throw LensError("--focal", std::string(focal) + " mm: " + quotedPair(info.maker, info.model) +
                                   " covers " + range);
  }
  lfLensCalibDistortion calibration{};
  // Checked before the modifiers are made, so an uncalibrated lens gets its own message.
  if (!lf_lens_interpolate_distortion(lens, static_cast<float>(shot.focal), &calibration) ||
      calibration.Model == LF_DIST_MODEL_NONE)
    throw LensError("--lens", quotedPair(info.maker, info.model) +
                                  ": the lensfun database has no distortion calibration for it");
  // A named camera's crop factor takes precedence over one given in the shot; the lens's own is
  // the last resort.
  const double crop = camera != nullptr ? camera->CropFactor
                      : shot.cropFactor ? *shot.cropFactor
                                        : lens->CropFactor;
  return std::make_unique<ModifierDistortion>(lens, crop, shot);
}

} // namespace lens
