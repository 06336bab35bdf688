// The csprite registry's release policy: released pictures stay cached until texture memory
// passes the budget, are then freed in release order until memory is 10 MiB below it, and a
// budget that cannot be met grows by 1 MiB a frame up to its maximum.
#include "csprite/res_csprite_manager.h"

#include <gtest/gtest.h>

#include "csprite/res_csprite_loader.h"
#include "engine/base/data.h"
#include "engine/renderer/texture2d.h"
#include "tests/csprite/csprite_test_support.h"
#include "tests/support/log_capture.h"

namespace {

using csprite::ResCsprite;
using cspritetest::Target;

int memoryMB() { return int(engine::Texture2D::getTotalMemoryBytes() >> 20); }

unsigned g_frame = 1;
unsigned fakeFrames() { return g_frame; }

class ResCspriteManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fx.ok()) GTEST_SKIP() << "no GL context";
    csprite::ResCspriteManager::SetFrameCounter(&fakeFrames);
    g_frame = 1;
  }
  void TearDown() override {
    csprite::ResCspriteManager::SetFrameCounter(nullptr);
    engine::Texture2D::setTextureCache(80);
  }
  // Eight pictures p0..p7 of 2 MiB each once decoded (1024 x 1024 RGBA4444), all in use.
  std::vector<ResCsprite*> LoadEight() {
    const cspritetest::Bytes png = cspritetest::SolidPng(1024, 1024, {90, 90, 90, 200});
    std::vector<ResCsprite*> out;
    for (int i = 0; i < 8; ++i) {
      const std::string name = "big/p" + std::to_string(i) + ".png";
      fx.Write(name, png);
      Target t;
      out.push_back(fx.Load(name, &t));
      EXPECT_EQ(out.back()->GetState(), ResCsprite::kReady) << name;
    }
    return out;
  }
  bool Has(int i) { return fx.registry->GetByName(("big/p" + std::to_string(i) + ".png").c_str()); }

  cspritetest::Fixture fx;
};

TEST_F(ResCspriteManagerTest, BudgetFreesReleasedPicturesInReleaseOrderUntilTenMiBBelow) {
  std::vector<ResCsprite*> p = LoadEight();
  const int total = memoryMB();
  ASSERT_EQ(p[0]->GetFirstTexture2D()->getMemoryBytes(), 2u << 20);
  // Below the budget nothing released goes, however old.
  for (int i : {6, 0, 1, 2, 3, 4, 5}) p[std::size_t(i)]->release();
  fx.Frame();
  fx.Frame();
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(Has(i)) << i;

  engine::Texture2D::setTextureCache(total - 1);
  fx.Frame();
  // Freed in release order (6 first) until memory fell below budget - 10 = total - 11: six
  // pictures of 2 MiB; p5, released last, and p7, still in use, stay.
  for (int i : {6, 0, 1, 2, 3, 4}) EXPECT_FALSE(Has(i)) << i;
  EXPECT_TRUE(Has(5));
  EXPECT_TRUE(Has(7));
  EXPECT_EQ(memoryMB(), total - 12);
  EXPECT_EQ(engine::Texture2D::getTextureBudgetMB(), total - 1) << "the budget was met";
  p[7]->release();
}

TEST_F(ResCspriteManagerTest, BudgetThatCannotBeMetGrowsOneMiBAFrameUpToItsMaximum) {
  std::vector<ResCsprite*> p = LoadEight();
  const int total = memoryMB();
  engine::Texture2D::setTextureCache(total - 3);
  const int max = engine::Texture2D::getTextureBudgetMaxMB();
  ASSERT_GT(max, total);
  fx.Frame();
  EXPECT_EQ(engine::Texture2D::getTextureBudgetMB(), total - 2);
  fx.Frame();
  fx.Frame();
  fx.Frame();
  EXPECT_EQ(engine::Texture2D::getTextureBudgetMB(), total) << "grows only while exceeded";
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(Has(i));

  engine::Texture2D::setTextureBudgetMB(max - 1);
  engine::Texture2D::setTextureCache(2);  // budget 2, maximum 3
  fx.Frame();
  fx.Frame();
  fx.Frame();
  EXPECT_EQ(engine::Texture2D::getTextureBudgetMB(), 3);
  for (ResCsprite* r : p) r->release();
}

TEST_F(ResCspriteManagerTest, SecondRegistryIsReportedAndBecomesTheSharedOne) {
  testsupport::LogCapture log;
  csprite::ResCspriteManager* first = fx.registry;
  auto* second = new csprite::ResCspriteManager();
  EXPECT_TRUE(
      log.contains("ResCspriteManager:Attempted to allocate a second instance of a singleton."));
  EXPECT_EQ(csprite::sharedResCspriteManger(), second);
  second->release();
  first->release();
  fx.registry = csprite::sharedResCspriteManger();  // a fresh one for the fixture's frames
}

TEST_F(ResCspriteManagerTest, EveryTwoThousandthFrameDropsStaleTimedEntries) {
  fx.Write("ui/a.png", cspritetest::SolidPng(4, 4, {1, 2, 3, 255}));
  Target t;
  ResCsprite* a = fx.Load("ui/a.png", &t);
  a->release();
  a->retain();
  a->release();  // two entries; the first passed by the second
  ASSERT_EQ(fx.registry->GetTimedReleaseQueueSize(), 2u);
  g_frame = 1999;
  fx.Frame();
  EXPECT_EQ(fx.registry->GetTimedReleaseQueueSize(), 2u);
  g_frame = 4000;
  fx.Frame();
  EXPECT_EQ(fx.registry->GetTimedReleaseQueueSize(), 1u);
  EXPECT_NE(fx.registry->GetByName("ui/a.png"), nullptr) << "compaction frees nothing";
}

TEST_F(ResCspriteManagerTest, LoaderKeepsTheResourceAndItsDestructionCancelsTheCall) {
  fx.Write("ui/b.png", cspritetest::SolidPng(4, 4, {1, 2, 3, 255}));
  Target kept, cancelled;
  auto* a = new csprite::ResCspriteLoader("ui/b.png", &kept, 7);
  auto* b = new csprite::ResCspriteLoader("ui/b.png", &cancelled);
  EXPECT_EQ(a->GetResource(), b->GetResource());
  EXPECT_EQ(a->GetResource()->GetReferenceCount(), 2);
  EXPECT_NE(a->GetRequestId(), b->GetRequestId());
  delete b;
  ASSERT_TRUE(fx.Pump([&] { return !kept.calls.empty(); }));
  fx.Frame();
  EXPECT_EQ(kept.calls, (std::vector<int>{ResCsprite::kReady}));
  EXPECT_TRUE(cancelled.calls.empty());
  EXPECT_EQ(a->GetResource()->GetReferenceCount(), 1);
  delete a;

  // Bytes in memory.
  const cspritetest::Bytes png = cspritetest::SolidPng(4, 4, {9, 9, 9, 255});
  engine::Data data;
  data.copy(png.data(), png.size());
  Target mem;
  csprite::ResCspriteLoader c(&data, "mem/c.png", &mem);
  ASSERT_TRUE(fx.Pump([&] { return !mem.calls.empty(); }));
  EXPECT_EQ(c.GetResource()->GetState(), ResCsprite::kReady);
}

}  // namespace
