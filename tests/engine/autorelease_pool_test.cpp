/*
 * Follows reference-counted objects through autorelease pools by having each one log its name when
 * destroyed. A pool holds one release per autorelease call and carries them out when it is cleared
 * or destroyed. The tests share the manager's current pool and clear it themselves, so the order
 * of names in the log shows when each object went.
 */
#include "engine/base/autorelease_pool.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/base/ref.h"

namespace {

class Probe : public engine::Ref {
 public:
  Probe(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  ~Probe() override {
    // The name is logged before the callback runs, so anything the callback destroys would appear
    // after it.
    log_->push_back(name_);
    if (on_destroy) on_destroy();
  }
  std::function<void()> on_destroy;

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

TEST(AutoreleasePool, ClearReleasesOnceInOrderAndRetainedObjectsSurvive) {
  std::vector<std::string> gone;
  auto* pool = engine::PoolManager::getInstance()->getCurrentPool();
  auto* a = new Probe(&gone, "a");
  auto* b = new Probe(&gone, "b");
  a->autorelease();
  b->autorelease();
  // A new object starts at count 1 and autorelease leaves that unchanged. With this retain b is at
  // 2, and clearing the pool brings it to 1.
  b->retain();
  EXPECT_TRUE(engine::PoolManager::getInstance()->isObjectInPools(a));
  pool->clear();
  EXPECT_EQ(gone, (std::vector<std::string>{"a"}));
  EXPECT_EQ(b->getReferenceCount(), 1u);
  b->release();
  EXPECT_EQ(gone, (std::vector<std::string>{"a", "b"}));
}

TEST(AutoreleasePool, AutoreleaseTwiceReleasesTwice) {
  std::vector<std::string> gone;
  auto* a = new Probe(&gone, "a");
  // Raises the count to 2, one for each of the two pending releases. Without it the second release
  // would hit a destroyed object.
  a->retain();
  a->autorelease();
  a->autorelease();
  engine::PoolManager::getInstance()->getCurrentPool()->clear();
  EXPECT_EQ(gone, (std::vector<std::string>{"a"}));
}

TEST(AutoreleasePool, StackPoolCollectsWhatItsBlockAutoreleases) {
  std::vector<std::string> gone;
  auto* outer = engine::PoolManager::getInstance()->getCurrentPool();
  auto* kept = new Probe(&gone, "outer");
  kept->autorelease();
  {
    // Constructing the pool makes it current. Leaving the block destroys it, which releases what
    // it collected and makes the outer pool current again.
    engine::AutoreleasePool inner;
    EXPECT_EQ(engine::PoolManager::getInstance()->getCurrentPool(), &inner);
    (new Probe(&gone, "inner"))->autorelease();
  }
  EXPECT_EQ(gone, (std::vector<std::string>{"inner"}));
  EXPECT_EQ(engine::PoolManager::getInstance()->getCurrentPool(), outer);
  outer->clear();
  EXPECT_EQ(gone, (std::vector<std::string>{"inner", "outer"}));
}

TEST(AutoreleasePool, ObjectsAutoreleasedWhileClearingWaitForTheNextClear) {
  std::vector<std::string> gone;
  auto* pool = engine::PoolManager::getInstance()->getCurrentPool();
  auto* first = new Probe(&gone, "first");
  // Runs inside clear(), as the destructor of the first object adds a new one to the pool being
  // cleared.
  first->on_destroy = [&gone] { (new Probe(&gone, "handed-on"))->autorelease(); };
  first->autorelease();
  pool->clear();
  EXPECT_EQ(gone, (std::vector<std::string>{"first"}));
  // The newcomer is held for the next round and was not released in the one that was under way.
  EXPECT_EQ(pool->size(), 1u);
  pool->clear();
  EXPECT_EQ(gone, (std::vector<std::string>{"first", "handed-on"}));
}

TEST(AutoreleasePool, DestroyingTheManagerDrainsItsPools) {
  std::vector<std::string> gone;
  (new Probe(&gone, "pending"))->autorelease();
  // The manager is destroyed with an object still pending, which must be released and not leaked.
  engine::PoolManager::destroyInstance();
  EXPECT_EQ(gone, (std::vector<std::string>{"pending"}));
  // A fresh manager comes with a fresh bottom pool.
  EXPECT_NE(engine::PoolManager::getInstance()->getCurrentPool(), nullptr);
}

}  // namespace
