/*
 * Turns the movement of particles into rings of elements, and the rings into one indexed triangle
 * list. An update rebuilds the pools if resize_ is set, gives each visual particle a chain while
 * one is free, extends the chains in use, recomputes their texture coordinates, fades them and
 * writes the vertices. Drawing only submits the counts which that update left. Changes to the
 * quota or the ring size just set resize_, so the pools have to be rebuilt before the rings are
 * walked again. The particle's render slot and the in_use_ flag together tie a chain to its
 * particle, and expiry releases both.
 */
#include "particle_system/ribbon_particle_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "particle_system/particle_technique.h"

namespace particle_system {

using H = ParticleHelper;

RibbonParticleRenderer::RibbonParticleRenderer(ParticleTechnique* technique,
                                               const std::string& type)
    : ParticleRenderer(technique, type, kRibbonTrail) {
  // A template owner gets no buffer, which is why the methods that can run on one test buffer_
  // first.
  if (!IsTemplateOwner()) buffer_.reset(new ParticleRenderBuffer(true));
}

RibbonParticleRenderer::~RibbonParticleRenderer() = default;

// The cap keeps chain indices inside current_ and in_use_, which are fixed arrays of kMaxChains
// entries. A quota of 25 gives 10 chains, a quota of 0 gives none. The pools keep their old size
// until the next update.
void RibbonParticleRenderer::NotifyParticleQuota(unsigned int quota) {
  ParticleRenderer::NotifyParticleQuota(quota);
  const unsigned int n = std::min(quota, kMaxChains);
  if (n != chain_count_) {
    chain_count_ = n;
    resize_ = true;
  }
}

void RibbonParticleRenderer::SetMaterialTexture(const std::string& name) {
  ParticleRenderer::SetMaterialTexture(name);
  if (buffer_ && !texture_name_.empty()) buffer_->SetTexturePath(full_texture_path_);
}

void RibbonParticleRenderer::SetMaterialType(int type) {
  ParticleRenderer::SetMaterialType(type);
  if (buffer_) buffer_->SetMaterialType(type);
}

void RibbonParticleRenderer::Recomplie() {
  if (buffer_) buffer_->setupVBO();
}

// The chain must not be empty, since a head of -1 would point before its first element. With 50
// elements per chain and the head at 48, element 3 is at (48 + 3) % 50 = 1, counted from the
// chain's first index.
int RibbonParticleRenderer::Slot(int chain, int k) const {
  const Chain& c = chains_[static_cast<std::size_t>(chain)];
  const int n = static_cast<int>(elements_per_chain_);
  return c.first + (c.head + k) % n;
}

const RibbonParticleRenderer::Element& RibbonParticleRenderer::GetChainElement(int chain,
                                                                               int k) const {
  return elements_[static_cast<std::size_t>(Slot(chain, k))];
}

// Copies the current head colour and width into the element, so later changes to those settings
// affect new elements only.
void RibbonParticleRenderer::AddChainElement(int chain, const Vec3& position) {
  Chain& c = chains_[static_cast<std::size_t>(chain)];
  const int n = static_cast<int>(elements_per_chain_);
  if (c.head < 0) {
    c.head = c.tail = n - 1;
  } else {
    c.head = c.head == 0 ? n - 1 : c.head - 1;
    // The head has run into the oldest element, so the tail gives way by one. In a ring of 5
    // holding head 0 and tail 4, the next head is 4 and the tail becomes 3, which still makes 5
    // elements.
    if (c.head == c.tail) c.tail = c.tail == 0 ? n - 1 : c.tail - 1;  // drop the oldest
  }
  Element& e = elements_[static_cast<std::size_t>(c.first + c.head)];
  e.colour = head_colour_;
  e.position = position;
  e.uv_a = e.uv_b = Vec2();
  e.width = width_;
}

// Drops the oldest element but never the last one: a chain with head equal to tail returns false
// and keeps its element, from which ExtendChain measures the next distance. Only ClearChain
// empties a chain.
bool RibbonParticleRenderer::RemoveChainElement(int chain) {
  Chain& c = chains_[static_cast<std::size_t>(chain)];
  if (c.head < 0 || c.head == c.tail) return false;
  const int n = static_cast<int>(elements_per_chain_);
  c.tail = c.tail == 0 ? n - 1 : c.tail - 1;
  return true;
}

void RibbonParticleRenderer::RemoveCountChain(int chain, int n) {
  for (int i = 0; i < n; ++i)
    if (!RemoveChainElement(chain)) break;
}

int RibbonParticleRenderer::GetNumChainElements(int chain) const {
  const Chain& c = chains_[static_cast<std::size_t>(chain)];
  if (c.head < 0) return 0;
  // A wrapped ring has its tail below its head and gives zero or less here. In a ring of 5, head 4
  // and tail 3 give 0, corrected to 5; head 3 and tail 0 give -2, corrected to 3.
  const int count = c.tail - c.head + 1;
  return count > 0 ? count : count + static_cast<int>(elements_per_chain_);
}

void RibbonParticleRenderer::ClearChain(int chain) {
  Chain& c = chains_[static_cast<std::size_t>(chain)];
  c.head = c.tail = -1;
}

int RibbonParticleRenderer::FindFirstNoneVisible() const {
  for (unsigned int i = 0; i < chain_count_ && i < chains_.size(); ++i)
    if (!in_use_[i]) return static_cast<int>(i);
  return -1;
}

// Goes by the opposite of its name: it empties the chains that are not in use. A chain handed out
// later then starts at its new particle instead of being joined to old elements.
void RibbonParticleRenderer::ClearAllNodeVisible() {
  for (unsigned int i = 0; i < chains_.size(); ++i)
    if (!in_use_[i]) ClearChain(static_cast<int>(i));
}

// Eats the ribbon from its tail at a rate that uses up a full chain in 0.3 seconds: with 50
// elements and a dt of 0.15, 25 are removed. The time to live runs on below zero meanwhile, and
// the result stays true until it has passed -0.3.
bool RibbonParticleRenderer::FadeOutParticle(Particle* p, float dt) {
  const int chain = p->render_slot_;
  if (chain >= 0 && chain < static_cast<int>(chains_.size()))
    RemoveCountChain(chain, static_cast<int>(H::ClampWhole(
                                static_cast<double>(elements_per_chain_) * dt / 0.3, 0, 1000)));
  p->time_to_live_ -= dt;
  return p->time_to_live_ >= -0.3f;
}

// Makes the chain available to FindFirstNoneVisible again. The range test is needed because the
// pool may have been emptied or shrunk since the slot was given out.
void RibbonParticleRenderer::ParticleExpired(Particle* p) {
  const int chain = p->render_slot_;
  if (chain >= 0 && chain < static_cast<int>(chains_.size())) {
    ClearChain(chain);
    in_use_[static_cast<std::size_t>(chain)] = 0;
  }
  p->render_slot_ = -1;
}

void RibbonParticleRenderer::ResetData() {
  in_use_.fill(0);
  // With zero counts Draw submits nothing until an update has built a new strip.
  vertex_count_ = index_count_ = 0;
  chains_.clear();
  elements_.clear();
  resize_ = true;
}

// Needs a buffer, which UpdateParticleSystem checks before calling. Every chain comes out empty,
// so ribbons already laid are lost and grow again from the particles' present positions.
void RibbonParticleRenderer::Resize() {
  elements_.assign(static_cast<std::size_t>(chain_count_) * elements_per_chain_, Element());
  chains_.assign(chain_count_, Chain());
  for (unsigned int i = 0; i < chain_count_; ++i)
    chains_[i].first = static_cast<int>(i * elements_per_chain_);
  // Each element yields two vertices and at most one quad of six indices. One chain of 50 needs
  // 100 vertices and 300 indices; the largest setup, 10 chains of 200, needs 4000 vertices, which
  // 16-bit indices can still address.
  const std::size_t vertices = 2 * elements_.size();
  const std::size_t indices = 6 * elements_.size();
  if (buffer_->GetVertexCapacity() != vertices || buffer_->GetIndexCapacity() != indices)
    buffer_->NotitySizeChange(vertices, indices);
  resize_ = false;
}

// Elements are measured back from the particle, not forward from the old head, so the newest one
// ends up one spacing behind the particle and any remainder widens the gap next to the old head.
// With a spacing of 2 and a move of 8, whole is 3 and elements are laid 6, 4 and 2 behind the
// particle.
void RibbonParticleRenderer::ExtendChain(int chain) {
  const Vec3 p = current_[static_cast<std::size_t>(chain)];
  const Chain& c = chains_[static_cast<std::size_t>(chain)];
  if (c.head < 0) {
    AddChainElement(chain, p);
    return;
  }
  const Vec3 head = elements_[static_cast<std::size_t>(c.first + c.head)].position;
  const float d = (p - head).length();
  if (d < spacing_) return;
  const long whole = H::ClampWhole(d / spacing_, 0, 1L << 30) - 1;
  // A jump across the map adds at most one ring less one element, which bounds the loop and leaves
  // the old head as the tail.
  const long count = std::min(whole, static_cast<long>(elements_per_chain_) - 1);
  const Vec3 u = (p - head).getNormalized();
  // The farthest goes in first, because each added element becomes the new head.
  for (long n = count; n >= 1; --n)
    AddChainElement(chain, p - u * (static_cast<float>(n) * spacing_));
}

// Spreads the texture by distance along the ribbon, not by element number, from 0 at the head to 1
// at the tail. Gaps of 2 and 6 give 0, 0.25 and 1. All elements are redone because every added or
// dropped one changes the total.
void RibbonParticleRenderer::UpdateTexCoords(int chain) {
  const int n = GetNumChainElements(chain);
  if (n < 2) return;
  std::vector<float> s(static_cast<std::size_t>(n), 0.0f);
  for (int k = 1; k < n; ++k)
    s[static_cast<std::size_t>(k)] =
        s[static_cast<std::size_t>(k - 1)] +
        (GetChainElement(chain, k).position - GetChainElement(chain, k - 1).position).length();
  const float total = s.back();
  for (int k = 0; k < n; ++k) {
    // A ribbon of almost no length multiplies instead of dividing, which avoids a division by zero
    // and keeps the result near 0.
    const float t = total <= 0.001f ? s[static_cast<std::size_t>(k)] * total
                                    : s[static_cast<std::size_t>(k)] / total;
    Element& e = elements_[static_cast<std::size_t>(Slot(chain, k))];
    // Direction 0 runs the trail along v and 1 along u. Other values leave the coordinates at the
    // zeros set by AddChainElement.
    if (uv_dir_ == 0) {
      e.uv_a = Vec2(0, t);
      e.uv_b = Vec2(1, t);
    } else if (uv_dir_ == 1) {
      e.uv_a = Vec2(t, 0);
      e.uv_b = Vec2(t, 1);
    }
  }
}

void RibbonParticleRenderer::BuildStrip() {
  vertex_count_ = index_count_ = 0;
  engine::V3F_C4B_T2F* vertices = buffer_->Vertices();
  std::uint16_t* indices = buffer_->Indices();
  auto byte = [](float c) {
    // The fraction is cut off, so 0.5 becomes 127.
    return static_cast<std::uint8_t>(std::min(1.0f, std::max(0.0f, c)) * 255.0f);
  };
  // Trail coordinates run over the frame's part of the texture.
  const float ou = buffer_->GetTexOffsetU(), ov = buffer_->GetTexOffsetV();
  const float su = buffer_->GetTexScaleU(), sv = buffer_->GetTexScaleV();
  for (unsigned int chain = 0; chain < chains_.size(); ++chain) {
    if (!in_use_[chain]) continue;
    const int ci = static_cast<int>(chain);
    const int n = GetNumChainElements(ci);
    if (n < 2) continue;
    for (int k = 0; k < n; ++k) {
      const Element& e = GetChainElement(ci, k);
      Vec3 tangent;
      // Inner elements take the direction between their two neighbours, which smooths the bends;
      // the ends have one neighbour only.
      if (n >= 3) {
        if (k == 0)
          tangent = GetChainElement(ci, 1).position - e.position;
        else if (k == n - 1)
          tangent = e.position - GetChainElement(ci, k - 1).position;
        else
          tangent = GetChainElement(ci, k + 1).position - GetChainElement(ci, k - 1).position;
      }
      // The cross product with the z axis lies in the x-y plane at right angles to the path. A
      // tangent along +x with width 16 gives a side of (0, -8, 0), so a lies 8 above the path and
      // b 8 below.
      const Vec3 side = tangent.cross(Vec3(0, 0, 1)).getNormalized() * (e.width / 2);
      const Vec3 a = e.position - side, b = e.position + side;
      const std::uint8_t r = byte(e.colour.r), g = byte(e.colour.g), bl = byte(e.colour.b),
                         al = byte(e.colour.a);
      vertices[vertex_count_] = {
          a.x, a.y, a.z, r, g, bl, al, ou + e.uv_a.x * su, ov + e.uv_a.y * sv};
      vertices[vertex_count_ + 1] = {
          b.x, b.y, b.z, r, g, bl, al, ou + e.uv_b.x * su, ov + e.uv_b.y * sv};
      // The first pair of a chain closes no quad, which keeps separate chains from being joined.
      // The next pair makes the triangles 0, 1, 2 and 1, 3, 2 when the chain starts at vertex 0.
      if (k > 0) {
        const auto pa = static_cast<std::uint16_t>(vertex_count_ - 2);
        const auto pb = static_cast<std::uint16_t>(vertex_count_ - 1);
        const auto ca = static_cast<std::uint16_t>(vertex_count_);
        const auto cb = static_cast<std::uint16_t>(vertex_count_ + 1);
        std::uint16_t* i = indices + index_count_;
        i[0] = pa;
        i[1] = pb;
        i[2] = ca;
        i[3] = pb;
        i[4] = cb;
        i[5] = ca;
        index_count_ += 6;
      }
      vertex_count_ += 2;
    }
  }
}

void RibbonParticleRenderer::UpdateParticleSystem(const std::vector<Particle*>& particles,
                                                  float dt) {
  // Without a texture nothing advances, and a pending resize waits as well.
  if (!buffer_ || !buffer_->getTexture()) return;
  if (resize_) Resize();
  for (Particle* p : particles) {
    if (p->kind_ != Particle::kVisual) continue;
    // A slot outside the pool, left from a larger one, counts as no slot.
    if (p->render_slot_ < 0 || p->render_slot_ >= static_cast<int>(chains_.size())) {
      const int free_chain = FindFirstNoneVisible();
      if (free_chain < 0) break;
      p->render_slot_ = free_chain;
    }
    const auto chain = static_cast<std::size_t>(p->render_slot_);
    // Elements stay where they were dropped while the system moves on, so a local position has to
    // be made a world position now, with the transform of this frame.
    current_[chain] = technique_ && technique_->GetLocalSpace() != 0
                          ? technique_->GetWorldTransform().transformPoint(p->position_)
                          : p->position_;
    in_use_[chain] = 1;
  }
  ClearAllNodeVisible();
  // Lengths must be final before the coordinates are computed from them, so all extending comes
  // first.
  for (unsigned int c = 0; c < chains_.size(); ++c)
    if (in_use_[c]) ExtendChain(static_cast<int>(c));
  for (unsigned int c = 0; c < chains_.size(); ++c)
    if (in_use_[c]) UpdateTexCoords(static_cast<int>(c));
  // Fading is per second and also touches elements added in this update. The default change of
  // alpha 1 takes an element from 1 to 0.75 in a quarter of a second. A chain with a single
  // element is left alone.
  for (unsigned int c = 0; c < chains_.size(); ++c) {
    if (!in_use_[c]) continue;
    const int n = GetNumChainElements(static_cast<int>(c));
    if (n < 2) continue;
    for (int k = 0; k < n; ++k) {
      Element& e = elements_[static_cast<std::size_t>(Slot(static_cast<int>(c), k))];
      e.colour = H::SaturateColor(
          Color4F(e.colour.r - colour_change_.r * dt, e.colour.g - colour_change_.g * dt,
                  e.colour.b - colour_change_.b * dt, e.colour.a - colour_change_.a * dt));
      e.width -= width_change_ * dt;
    }
  }
  BuildStrip();
}

void RibbonParticleRenderer::Draw(const std::vector<Particle*>&, const engine::Mat4& transform) {
  if (buffer_ && vertex_count_ && index_count_)
    buffer_->DrawBuffer(vertex_count_, index_count_, transform, add_power_ratio_);
}

bool RibbonParticleRenderer::SetTypeAttribute(unsigned int h, const char* text) {
  if (h == KeywordHash("ribbon_width")) {
    width_ = H::ParseFloat(text);
  } else if (h == KeywordHash("ribbon_length")) {
    trail_length_ = std::max(H::ParseFloat(text), 32.0f);
    // Both this keyword and ribbon_max_element recompute the spacing, so their order in a script
    // does not matter. A length of 100 over 50 elements gives 2.
    spacing_ = trail_length_ / static_cast<float>(elements_per_chain_);
  } else if (h == KeywordHash("ribbon_max_element")) {
    // The limits of 5 and 200 keep the divisor above zero and the vertex count within 16-bit
    // indices.
    elements_per_chain_ = static_cast<unsigned>(std::min(std::max(H::ParseInt(text), 5), 200));
    spacing_ = trail_length_ / static_cast<float>(elements_per_chain_);
    resize_ = true;
  } else if (h == KeywordHash("ribbon_uv_dir")) {
    uv_dir_ = H::ParseInt(text);
  } else if (h == KeywordHash("ribbon_colour")) {
    head_colour_ = H::ParseColor(text, head_colour_);
  } else if (h == KeywordHash("ribbon_change_color")) {
    colour_change_ = H::ParseColor(text, colour_change_);
  } else if (h == KeywordHash("ribbon_change_width")) {
    width_change_ = H::ParseFloat(text);
  } else {
    return false;
  }
  return true;
}

bool RibbonParticleRenderer::GetTypeAttribute(const char* k, std::string* out) const {
  auto is = [k](const char* n) { return std::strcmp(k, n) == 0; };
  if (is("ribbon_width"))
    *out = H::ToString(width_);
  else if (is("ribbon_length"))
    *out = H::ToString(trail_length_);
  else if (is("ribbon_max_element"))
    *out = H::ToString(static_cast<int>(elements_per_chain_));
  else if (is("ribbon_uv_dir"))
    *out = H::ToString(uv_dir_);
  else if (is("ribbon_colour"))
    *out = H::ToString(head_colour_);
  else if (is("ribbon_change_color"))
    *out = H::ToString(colour_change_);
  else if (is("ribbon_change_width"))
    *out = H::ToString(width_change_);
  else
    return false;
  return true;
}

// The last argument of each call repeats the field's initial value in the class, so the two have
// to be changed together.
void RibbonParticleRenderer::SaveTypeScript(ScriptWriter& w) const {
  w.Float("ribbon_width", width_, 16.0f);
  w.Float("ribbon_length", trail_length_, 128.0f);
  w.Int("ribbon_max_element", static_cast<int>(elements_per_chain_), 50);
  w.Int("ribbon_uv_dir", uv_dir_, 0);
  w.Color("ribbon_colour", head_colour_, Color4F(1, 1, 1, 1));
  w.Color("ribbon_change_color", colour_change_, Color4F(0, 0, 0, 1));
  w.Float("ribbon_change_width", width_change_, 0.0f);
}

std::vector<std::string> RibbonParticleRenderer::TypeKeywords() const {
  return {"ribbon_width",  "ribbon_length",       "ribbon_max_element", "ribbon_uv_dir",
          "ribbon_colour", "ribbon_change_color", "ribbon_change_width"};
}

// The cast is unchecked: target must be a ribbon renderer. The chain count is not copied, as it
// comes from the target's own quota, and resize_ makes the target fit its pools to the copied ring
// size.
void RibbonParticleRenderer::CopyTypeAttributesTo(ParticleRenderer* target) const {
  auto* t = static_cast<RibbonParticleRenderer*>(target);
  t->elements_per_chain_ = elements_per_chain_;
  t->trail_length_ = trail_length_;
  t->spacing_ = spacing_;
  t->width_ = width_;
  t->head_colour_ = head_colour_;
  t->colour_change_ = colour_change_;
  t->width_change_ = width_change_;
  t->uv_dir_ = uv_dir_;
  t->resize_ = true;
}

}  // namespace particle_system
