// Bindings of the engine's own classes (Ref, Node, Scene, Director, Scheduler, FileUtils,
// Data), one entry per script function (see engine/script/lua_class_binder.h for the steps
// every entry follows and the texts of its failures).
#include "engine/script/lua_engine_auto.h"

#include <string>
#include <string_view>

#include "engine/base/data.h"
#include "engine/base/director.h"
#include "engine/base/log.h"
#include "engine/base/ref.h"
#include "engine/base/scheduler.h"
#include "engine/platform/file_utils.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"
#include "engine/script/lua_binding.h"
#include "engine/script/lua_engine_actions.h"
#include "engine/script/lua_engine_draw.h"
#include "engine/script/lua_engine_pick.h"
#include "engine/script/lua_engine_render.h"
#include "engine/script/lua_engine_texture.h"
#include "engine/script/lua_engine_touch.h"

using engine::Data;
using engine::Director;
using engine::FileUtils;
using engine::LuaBinding;
using engine::LuaClassBinder;
using engine::luaOverload;
using engine::Node;

namespace {

// A node already placed, or the node itself, would corrupt the tree: refused without results.
bool canAdopt(Node* parent, Node* child) { return child != parent && !child->getParent(); }

// Where an entry lists several callables, they are alternative forms of one script function, told
// apart by their arguments: addChild takes a child, then optionally z, then optionally z and tag.
// A new addChild form needs the same canAdopt guard as the others.
void bindNode(lua_State* L) {
  LuaClassBinder<Node>(L, "engine", "Node", "engine.Node", "engine.Ref")
      .function("create", &Node::create)
      .method(
          "addChild",
          [](Node* n, Node* child) {
            // A refused child leaves the tree unchanged and raises no error here. To move a node
            // to another parent, a script calls removeFromParent on it first.
            if (canAdopt(n, child)) n->addChild(child);
          },
          [](Node* n, Node* child, int z) {
            if (canAdopt(n, child)) n->addChild(child, z);
          },
          [](Node* n, Node* child, int z, int tag) {
            if (canAdopt(n, child)) n->addChild(child, z, tag);
          })
      .method("removeFromParent", &Node::removeFromParent)
      .method("setPosition", luaOverload<float, float>(&Node::setPosition),
              luaOverload<const engine::Vec2&>(&Node::setPosition))
      // Replaced by the hand-written form (two numbers) in register_all_engine_manual.
      .method("getPosition", &Node::getPosition)
      .method("setVisible", &Node::setVisible)
      .method("isVisible", &Node::isVisible)
      .method("getChildrenCount", &Node::getChildrenCount)
      .method("getContentSize", &Node::getContentSize)
      .method("setContentSize", &Node::setContentSize,
              [](Node* n, float w, float h) { n->setContentSize(engine::Size(w, h)); })
      .method("getGUIType", &Node::getGUIType)
      .method("getParent", &Node::getParent)
      .method("setTag", &Node::setTag)
      .method("getTag", &Node::getTag);
}

// No create is bound: scripts fetch the shared object through Director:getInstance and call the
// methods on it.
void bindDirector(lua_State* L) {
  LuaClassBinder<Director>(L, "engine", "Director", "engine.Director", "")
      .function("getInstance", &Director::getInstance)
      .method("getScheduler", &Director::getScheduler)
      .method("runWithScene", &Director::runWithScene)
      .method("replaceScene", &Director::replaceScene)
      .method("getRunningScene", &Director::getRunningScene)
      .method("getWinSize", &Director::getWinSize)
      .method("getVisibleSize", &Director::getVisibleSize)
      .method("getContentScaleFactor", &Director::getContentScaleFactor)
      .method("getTotalFrames", &Director::getTotalFrames)
      // The next drawn frame is written to `path` as PNG; a failure is logged.
      .method("requestScreenshot", [](Director* d, const std::string& path) {
        // The path is captured by value because the parameter is a reference that need not outlive
        // this call, while the callback reports on a frame drawn later.
        d->requestScreenshot(path, [path](bool ok) {
          if (!ok) engine::log("screenshot %s could not be written", path.c_str());
        });
      });
}

void bindFileUtils(lua_State* L) {
  LuaClassBinder<FileUtils>(L, "engine", "FileUtils", "engine.FileUtils", "")
      .function("getInstance", &FileUtils::getInstance)
      .method("isUseDB", &FileUtils::isUseDB)
      .method("setUseDB", &FileUtils::setUseDB)
      .method("getWritablePath", &FileUtils::getWritablePath)
      .method("getStringFromFile", &FileUtils::getStringFromFile)
      .method("isFileExist", &FileUtils::isFileExist);
}

// Unlike the other classes bound here, Data is created by value and registered with kDelete, which
// leaves the script's copy to Lua's garbage collector instead of reference counting. Without
// arguments, create gives an empty Data; with a string, the length is passed explicitly, so zero
// bytes inside it do not cut it short.
void bindData(lua_State* L) {
  LuaClassBinder<Data>(L, "engine", "Data", "engine.Data", "", engine::LuaCollect::kDelete)
      .function(
          "create", [](std::string_view bytes) { return Data(bytes.data(), bytes.size()); },
          [] { return Data(); })
      .method("getSize", &Data::getSize)
      .method("toString", [](Data* d) {
        // Built from pointer and length rather than as a C string, so binary content comes back
        // whole: three bytes with a zero in the middle give a Lua string of length 3.
        return std::string(reinterpret_cast<const char*>(d->getBytes()), d->getSize());
      });
}

}  // namespace

// Registration runs from bases to derived classes: Ref, then Node, then Scene. The engine module
// is closed before the other groups are called, since the draw and actions groups open and close
// it themselves.
int register_all_engine(lua_State* L) {
  LuaBinding::openEngineModule(L);
  LuaClassBinder<engine::Ref>(L, "engine", "Ref", "engine.Ref", "")
      .method("getReferenceCount", &engine::Ref::getReferenceCount);
  bindNode(L);
  LuaClassBinder<engine::Scene>(L, "engine", "Scene", "engine.Scene", "engine.Node")
      .function("create", &engine::Scene::create);
  // Scheduler gets a script type without any functions here, so that the object returned by
  // Director:getScheduler has a class to appear as.
  LuaBinding::registerClass<engine::Scheduler>(L, "Scheduler", "engine.Scheduler", "");
  bindDirector(L);
  bindFileUtils(L);
  bindData(L);
  LuaBinding::closeEngineModule(L);
  // Draw has to stay ahead of actions: it publishes Action and ActionInterval, which the classes
  // in register_all_engine_actions name as parents. It also extends Node, so it cannot move above
  // bindNode.
  register_all_engine_draw(L);
  register_all_engine_render(L);
  register_all_engine_actions(L);
  register_all_engine_texture(L);
  register_all_engine_pick(L);
  register_all_engine_touch(L);
  return 1;
}
