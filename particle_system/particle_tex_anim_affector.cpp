/*
 * Animates particles by writing one cell of a texture sheet into tex_rect_. The row and column
 * counts define the table of cells, InitParticle stores a starting frame in anim_frame_, and
 * EffectParticle adds the steps that fit into the particle's age. Nothing is advanced between
 * calls, so InitParticle has to run first.
 */
#include "particle_system/particle_tex_anim_affector.h"

#include <cstring>

namespace particle_system {

using H = ParticleHelper;

ParticleTexAnimAffector::~ParticleTexAnimAffector() = default;

// Entries are {u0, v0, u1, v1} fractions of the sheet: with 2 rows and 4 columns, entry 5 is row
// 1, column 1, or {0.25, 0.5, 0.5, 1}. The count returns to the full sheet, discarding an earlier
// "anim_num".
void ParticleTexAnimAffector::RebuildFrames() {
  frames_.clear();
  frame_count_ = rows_ * columns_;
  if (frame_count_ <= 0) frame_count_ = 1;
  for (int i = 0; i < rows_; ++i) {
    for (int j = 0; j < columns_; ++j) {
      const float c = static_cast<float>(columns_), r = static_cast<float>(rows_);
      frames_.push_back({j / c, i / r, (j + 1) / c, (i + 1) / r});
    }
  }
}

void ParticleTexAnimAffector::InitParticle(Particle* p) {
  if (random_start_) {
    // Taking off a millionth keeps the product below the count even for a random value of 1. It
    // needs double, as a float near 65536 would round the millionth away.
    p->anim_frame_ = static_cast<std::uint32_t>(H::ClampWhole(
        (static_cast<double>(frame_count_) - 0.000001) * H::UnitRandom(), 0, 1L << 30));
  } else {
    // A negative start would turn into a huge unsigned number; one past the last frame wraps in
    // EffectParticle.
    p->anim_frame_ = static_cast<std::uint32_t>(start_frame_ < 0 ? 0 : start_frame_);
  }
}

void ParticleTexAnimAffector::EffectParticle(Particle* p, float) {
  if (frames_.empty() || frame_count_ <= 0 || time_step_ <= 0.0f) return;
  // With 8 frames, a step of 0.25, an age of 1.3 and a start of 6, k is 5 and the frame is (5 + 6)
  // % 8 = 3.
  long k = H::ClampWhole((p->total_life_ - p->time_to_live_) / time_step_, 0, 1L << 30);
  // Mode 1 plays through once and holds the frame just before the start; other modes keep looping
  // through the modulo.
  if (mode_ == 1 && k > frame_count_ - 1) k = frame_count_ - 1;
  std::size_t frame = static_cast<std::size_t>((k + p->anim_frame_) % frame_count_);
  if (frame >= frames_.size()) frame = frames_.size() - 1;  // "anim_num" beyond the sheet
  for (int i = 0; i < 4; ++i) p->tex_rect_[i] = frames_[frame][i];
}

bool ParticleTexAnimAffector::SetTypeAttribute(unsigned int h, const char* text) {
  if (h == KeywordHash("row_num") || h == KeywordHash("col_num")) {
    int v = H::ParseInt(text);
    if (v == 0) v = 1;
    // A sheet of at most 256 x 256 frames; negative counts are taken as 1.
    if (v < 0) v = 1;
    if (v > 256) v = 256;
    (h == KeywordHash("row_num") ? rows_ : columns_) = v;
    RebuildFrames();
  } else if (h == KeywordHash("anim_num")) {
    frame_count_ = H::ParseInt(text);
  } else if (h == KeywordHash("start_frame")) {
    start_frame_ = H::ParseInt(text);
  } else if (h == KeywordHash("random_start")) {
    random_start_ = H::ParseBool(text);
  } else if (h == KeywordHash("time_step")) {
    time_step_ = H::ParseFloat(text);
  } else if (h == KeywordHash("amin_type")) {
    mode_ = H::ParseInt(text);
  } else {
    return false;
  }
  return true;
}

bool ParticleTexAnimAffector::GetTypeAttribute(const char* k, std::string* out) const {
  if (std::strcmp(k, "row_num") == 0)
    *out = H::ToString(rows_);
  else if (std::strcmp(k, "col_num") == 0)
    *out = H::ToString(columns_);
  else if (std::strcmp(k, "anim_num") == 0)
    *out = H::ToString(frame_count_);
  else if (std::strcmp(k, "start_frame") == 0)
    *out = H::ToString(start_frame_);
  else if (std::strcmp(k, "random_start") == 0)
    *out = H::ToString(random_start_);
  else if (std::strcmp(k, "time_step") == 0)
    *out = H::ToString(time_step_);
  else if (std::strcmp(k, "amin_type") == 0)
    *out = H::ToString(mode_);
  else
    return false;
  return true;
}

void ParticleTexAnimAffector::SaveTypeScript(ScriptWriter& w) const {
  w.Int("row_num", rows_, 1);
  w.Int("col_num", columns_, 1);
  w.Int("anim_num", frame_count_, rows_ * columns_);
  w.Int("start_frame", start_frame_, 0);
  w.Bool("random_start", random_start_, false);
  w.Float("time_step", time_step_, 0.2f);
  w.Int("amin_type", mode_, 1);
}

std::vector<std::string> ParticleTexAnimAffector::TypeKeywords() const {
  return {"row_num",      "col_num",   "anim_num", "start_frame",
          "random_start", "time_step", "amin_type"};
}

void ParticleTexAnimAffector::CopyTypeAttributesTo(ParticleAffector* target) const {
  auto* t = static_cast<ParticleTexAnimAffector*>(target);
  t->rows_ = rows_;
  t->columns_ = columns_;
  t->RebuildFrames();
  // Must follow RebuildFrames, which would otherwise overwrite the copied count.
  t->frame_count_ = frame_count_;
  t->mode_ = mode_;
  t->time_step_ = time_step_;
  t->start_frame_ = start_frame_;
  t->random_start_ = random_start_;
}

}  // namespace particle_system
