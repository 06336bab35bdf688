/*
 * Creates scenes in two steps, construction and then init(), and autoreleases only those whose
 * init() succeeded; the others are deleted directly.
 */
#include "engine/scene/scene.h"

#include "engine/base/director.h"

namespace engine {

Scene* Scene::create() {
  Scene* s = new Scene;
  if (!s->init()) {
    delete s;
    return nullptr;
  }
  s->autorelease();
  return s;
}

Scene::Scene() {
  setIgnoreAnchorPointForPosition(true);
  setAnchorPoint(Vec2(0.5f, 0.5f));
}

Scene::~Scene() = default;

bool Scene::init() {
  setContentSize(Director::getInstance()->getWinSize());
  return true;
}

}  // namespace engine
