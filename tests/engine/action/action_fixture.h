// A running scene with one node in it; frames advance by 1/8 s (exact in binary), so an
// action of 1 s is at progress 0.5 after 1 + 4 frames (the first frame is progress 0).
#pragma once

#include <gtest/gtest.h>

#include "engine/base/director.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"

namespace actiontest {

class ActionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    director = engine::Director::getInstance();
    director->setFixedDeltaTime(0.125);
    scene = engine::Scene::create();
    director->runWithScene(scene);
    node = engine::Node::create();
    scene->addChild(node);
  }
  void TearDown() override { engine::Director::destroyInstance(); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) director->mainLoop();
  }
  engine::Director* director = nullptr;
  engine::Scene* scene = nullptr;
  engine::Node* node = nullptr;
};

}  // namespace actiontest
