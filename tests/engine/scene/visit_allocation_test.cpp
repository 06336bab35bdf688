// A steady scene costs no heap allocation per frame in its visit and in the renderer: the
// command queue, the batch arrays and the child lists are reused. Counted with a replacement
// of the global operator new that counts only while a test asks it to.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/base/director.h"
#include "engine/platform/gl_view.h"
#include "engine/renderer/renderer.h"
#include "engine/renderer/sprite_frame.h"
#include "engine/renderer/texture2d.h"
#include "engine/scene/layer_color.h"
#include "engine/scene/scale9_sprite.h"
#include "engine/scene/scene.h"
#include "engine/scene/sprite.h"
#include "engine/scene/sprite_batch_node.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) ++g_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (g_counting.load(std::memory_order_relaxed)) ++g_allocations;
  return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(VisitAllocation, ASteadySceneVisitsAndRendersWithoutAllocating) {
  engine::Director* director = engine::Director::getInstance();
  engine::GLView* view = engine::GLView::createWithRect("game", engine::Rect(0, 0, 64, 64));
  ASSERT_NE(view, nullptr);
  director->setOpenGLView(view);
  std::vector<std::uint8_t> px(16, 255);
  engine::Texture2D* tex = engine::Texture2D::createWithRGBA(px.data(), 2, 2);
  engine::Scene* scene = engine::Scene::create();
  scene->retain();
  engine::SpriteBatchNode* batch = engine::SpriteBatchNode::createWithTexture(tex);
  scene->addChild(batch);
  for (int i = 0; i < 50; ++i) {
    engine::Sprite* s = engine::Sprite::createWithTexture(tex);
    s->setPosition(float(i), float(i));
    s->setGlobalZOrder(float(i % 3));  // out of order: the queue gets sorted
    scene->addChild(s, i % 5);
    engine::Sprite* b = engine::Sprite::createWithTexture(tex);
    b->setPosition(float(i), 2.0f);
    batch->addChild(b);
  }
  scene->addChild(engine::LayerColor::create(engine::Color4B(1, 2, 3, 4), 8, 8));
  scene->addChild(engine::Scale9Sprite::createWithSpriteFrame(
      engine::SpriteFrame::createWithTexture(tex), engine::Rect()));
  engine::Renderer* renderer = director->getRenderer();
  auto frame = [&](bool count) {
    // Some sprites move every frame.
    for (std::size_t i = 0; i < scene->getChildren().size(); i += 7)
      scene->getChildren()[i]->setPositionX(scene->getChildren()[i]->getPositionX() + 1.0f);
    g_counting = count;
    renderer->clear();
    scene->visit(renderer, engine::Mat4(), 0);
    renderer->render();
    g_counting = false;
  };
  frame(false);  // the first frame sizes the queue and the arrays
  // The counter sees allocations at all: creating a node is one.
  g_allocations = 0;
  g_counting = true;
  engine::Node* probe = engine::Node::create();
  g_counting = false;
  EXPECT_GT(g_allocations.load(), 0);
  (void)probe;
  g_allocations = 0;
  for (int i = 0; i < 3; ++i) frame(true);
  EXPECT_EQ(g_allocations.load(), 0);
  EXPECT_GE(renderer->getDrawCalls(), 1u);
  scene->release();
  engine::Director::destroyInstance();
}

}  // namespace
