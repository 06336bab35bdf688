// ParticleRenderBuffer's texture from the csprite registry: the first frame of the first
// animation becomes the texture, coordinates scaled to the frame; a renderer of a template
// loads nothing.
#include "particle_system/particle_render_buffer.h"

#include <gtest/gtest.h>

#include "engine/renderer/texture2d.h"
#include "particle_system/billboard_particle_renderer.h"
#include "particle_system/my_particle_system.h"
#include "particle_system/particle_data_manager.h"
#include "particle_system/particle_system_reader.h"
#include "particle_system/particle_technique.h"
#include "tests/csprite/csprite_test_support.h"

namespace particle_system {
namespace {

TEST(ParticleRenderBuffer, TextureComesFromTheFirstFrameOfTheCsprite) {
  cspritetest::Fixture fx;
  ASSERT_TRUE(fx.ok());
  fx.Write("effect/texture/cells.csprite", cspritetest::FourCellFile().write());
  MyParticleSystem* tpl = ParticleDataManager::SharedParticleDataMgr()->GetReader()->ParseBuffer(
      "<P><Technique><render type=\"Billboard\"><texture_name>cells.csprite</texture_name>"
      "</render></Technique></P>",
      "textured");
  ASSERT_NE(tpl, nullptr);
  auto* template_renderer =
      static_cast<BillboardParticleRenderer*>(tpl->GetTechnique(0)->GetRender());
  EXPECT_EQ(template_renderer->GetBuffer(), nullptr);  // templates hold no GPU objects
  EXPECT_EQ(template_renderer->GetFullTexturePath(), "assets/effect/texture/cells.csprite");

  MyParticleSystem* live = MyParticleSystem::CopyData(tpl, nullptr, 60);
  live->retain();
  ParticleRenderBuffer* buffer =
      static_cast<BillboardParticleRenderer*>(live->GetTechnique(0)->GetRender())->GetBuffer();
  ASSERT_NE(buffer, nullptr);
  ASSERT_TRUE(fx.Pump([&] { return buffer->getTexture() != nullptr; }));
  EXPECT_EQ(buffer->getTexture()->getPixelsWide(), 16);
  EXPECT_FLOAT_EQ(buffer->GetTexScaleU(), 0.25f);  // a 4 x 4 frame of a 16 x 4 picture
  EXPECT_FLOAT_EQ(buffer->GetTexScaleV(), 1.0f);

  // A second copy finds the csprite loaded and takes it at once.
  MyParticleSystem* second = MyParticleSystem::CopyData(tpl, nullptr, 60);
  EXPECT_NE(static_cast<BillboardParticleRenderer*>(second->GetTechnique(0)->GetRender())
                ->GetBuffer()
                ->getTexture(),
            nullptr);
  // A missing csprite leaves the buffer without texture, quietly.
  ParticleRenderBuffer missing(false);
  missing.SetTexturePath("assets/effect/texture/none.csprite");
  fx.Pump([] { return false; }, 200);
  EXPECT_EQ(missing.getTexture(), nullptr);
  live->release();
  engine::PoolManager::getInstance()->getCurrentPool()->clear();
  ParticleDataManager::PurgeParticleDataMgr();
}

}  // namespace
}  // namespace particle_system
