// RibbonParticleRenderer ("RibbonTrail"): a fading ribbon behind each of up to ten particles.
// As a particle moves, elements are dropped along its path at a fixed spacing (trail length /
// elements per chain); each element's colour and width decay per second, and the elements of
// a chain are joined into a flat strip of quads in the x-y plane. Geometry is kept in world
// space and drawn with the camera transform only.
//
// A chain is a ring of `elements_per_chain_` slots starting at its first element index. New
// elements go in at the head, which moves backwards through the ring (wrapping from 0 to the
// last slot); the tail is the oldest element; head = tail = -1 when the chain is empty.
// A particle owns its chain through its render slot.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "particle_system/particle_render_buffer.h"
#include "particle_system/particle_renderer.h"

namespace particle_system {

class RibbonParticleRenderer : public ParticleRenderer {
 public:
  static constexpr unsigned int kMaxChains = 10;

  struct Element {
    Color4F colour;
    Vec3 position;
    Vec2 uv_a, uv_b;
    float width = 0.0f;
  };
  struct Chain {
    int first = 0;
    int head = -1;
    int tail = -1;
  };

  RibbonParticleRenderer(ParticleTechnique* technique, const std::string& type);
  ~RibbonParticleRenderer() override;

  void Draw(const std::vector<Particle*>& particles, const engine::Mat4& transform) override;
  void NotifyParticleQuota(unsigned int quota) override;
  void UpdateParticleSystem(const std::vector<Particle*>& particles, float dt) override;
  bool FadeOutParticle(Particle* p, float dt) override;
  void ParticleExpired(Particle* p) override;
  void ResetData() override;
  void SetMaterialTexture(const std::string& name) override;
  void SetMaterialType(int type) override;
  void Recomplie() override;

  void AddChainElement(int chain, const Vec3& position);
  bool RemoveChainElement(int chain);
  void RemoveCountChain(int chain, int n);
  int GetNumChainElements(int chain) const;
  void ClearChain(int chain);
  int FindFirstNoneVisible() const;
  void ClearAllNodeVisible();

  // Element k of a chain counted from its head (0 = newest).
  const Element& GetChainElement(int chain, int k) const;
  unsigned int GetChainCount() const { return chain_count_; }
  unsigned int GetElementsPerChain() const { return elements_per_chain_; }
  float GetElementSpacing() const { return spacing_; }
  float GetTrailLength() const { return trail_length_; }
  std::size_t GetVertexCount() const { return vertex_count_; }
  std::size_t GetIndexCount() const { return index_count_; }
  ParticleRenderBuffer* GetBuffer() const { return buffer_.get(); }

 protected:
  RR_PARTICLE_TYPE_KEYWORDS(ParticleRenderer)

 private:
  void Resize();
  void ExtendChain(int chain);
  void UpdateTexCoords(int chain);
  void BuildStrip();
  int Slot(int chain, int k) const;  // ring slot of element k from the head

  unsigned int chain_count_ = 1;
  unsigned int elements_per_chain_ = 50;
  float trail_length_ = 128.0f;
  float spacing_ = 2.56f;
  float width_ = 16.0f;
  Color4F head_colour_{1, 1, 1, 1};
  Color4F colour_change_{0, 0, 0, 1};
  float width_change_ = 0.0f;
  int uv_dir_ = 0;
  std::vector<Element> elements_;
  std::vector<Chain> chains_;
  std::array<Vec3, kMaxChains> current_{};
  std::array<std::uint8_t, kMaxChains> in_use_{};
  std::size_t vertex_count_ = 0;
  std::size_t index_count_ = 0;
  bool resize_ = true;
  std::unique_ptr<ParticleRenderBuffer> buffer_;
};

using RibbonParticleRendererFactory = ParticleRendererFactoryOf<RibbonParticleRenderer>;

}  // namespace particle_system
