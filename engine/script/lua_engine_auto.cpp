// Generated-style bindings of the engine's own classes. Every member binding follows the same
// steps: check argument 1 (the object) through the class's cached check, count the arguments
// after it, convert them in order (a value that does not convert ends the call without results
// and without an error), call, push the result. A count no form accepts logs the wrong-number
// line and raises the ferror error.
#include "engine/script/lua_engine_auto.h"

#include "engine/base/data.h"
#include "engine/base/director.h"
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

using engine::LuaBinding;
using engine::LuaClassCheck;

namespace {

LuaClassCheck g_ref_check("engine.Ref");
LuaClassCheck g_node_check("engine.Node");
LuaClassCheck g_scene_check("engine.Scene");
LuaClassCheck g_director_check("engine.Director");
LuaClassCheck g_file_utils_check("engine.FileUtils");
LuaClassCheck g_data_check("engine.Data");

// ---- Ref ----

int lua_engine_Ref_getReferenceCount(lua_State* L) {
  const char* kBinding = "lua_engine_Ref_getReferenceCount";
  auto* cobj = LuaBinding::checkSelf<engine::Ref>(L, g_ref_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    lua_pushnumber(L, cobj->getReferenceCount());
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "getReferenceCount", argc, 0, kBinding);
}

// ---- Node ----

int lua_engine_Node_create(lua_State* L) {
  const char* kBinding = "lua_engine_Node_create";
  LuaBinding::checkClassTable(L, g_node_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    LuaBinding::pushRef(L, engine::Node::create(), "engine.Node");
    return 1;
  }
  return LuaBinding::wrongStaticArgs(L, "create", argc, 0, kBinding);
}

int lua_engine_Node_addChild(lua_State* L) {
  const char* kBinding = "lua_engine_Node_addChild";
  auto* cobj = LuaBinding::checkSelf<engine::Node>(L, g_node_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc >= 1 && argc <= 3) {
    engine::Node* child = nullptr;
    if (!engine::luaval_to_object(L, 2, g_node_check, &child, "addChild")) return 0;
    int z = 0;
    int tag = 0;
    if (argc >= 2 && !engine::luaval_to_int32(L, 3, &z, "addChild")) return 0;
    if (argc == 3 && !engine::luaval_to_int32(L, 4, &tag, "addChild")) return 0;
    // A node already placed, or the node itself, would corrupt the tree.
    if (child == cobj || child->getParent()) return 0;
    if (argc == 1)
      cobj->addChild(child);
    else if (argc == 2)
      cobj->addChild(child, z);
    else
      cobj->addChild(child, z, tag);
    return 0;
  }
  return LuaBinding::wrongMemberArgs(L, "addChild", argc, 1, kBinding);
}

int lua_engine_Node_removeFromParent(lua_State* L) {
  const char* kBinding = "lua_engine_Node_removeFromParent";
  auto* cobj = LuaBinding::checkSelf<engine::Node>(L, g_node_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    cobj->removeFromParent();
    return 0;
  }
  return LuaBinding::wrongMemberArgs(L, "removeFromParent", argc, 0, kBinding);
}

int lua_engine_Node_setPosition(lua_State* L) {
  const char* kBinding = "lua_engine_Node_setPosition";
  auto* cobj = LuaBinding::checkSelf<engine::Node>(L, g_node_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 2) {
    float x, y;
    if (!engine::luaval_to_float(L, 2, &x, "setPosition")) return 0;
    if (!engine::luaval_to_float(L, 3, &y, "setPosition")) return 0;
    cobj->setPosition(x, y);
    return 0;
  }
  if (argc == 1) {
    engine::Vec2 p;
    if (!engine::luaval_to_vec2(L, 2, &p, "setPosition")) return 0;
    cobj->setPosition(p);
    return 0;
  }
  return LuaBinding::wrongMemberArgs(L, "setPosition", argc, 2, kBinding);
}

// Replaced by the hand-written form (two numbers) in register_all_engine_manual.
int lua_engine_Node_getPosition(lua_State* L) {
  const char* kBinding = "lua_engine_Node_getPosition";
  auto* cobj = LuaBinding::checkSelf<engine::Node>(L, g_node_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    engine::vec2_to_luaval(L, cobj->getPosition());
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "getPosition", argc, 0, kBinding);
}

int lua_engine_Node_setVisible(lua_State* L) {
  const char* kBinding = "lua_engine_Node_setVisible";
  auto* cobj = LuaBinding::checkSelf<engine::Node>(L, g_node_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 1) {
    bool visible;
    if (!engine::luaval_to_boolean(L, 2, &visible, "setVisible")) return 0;
    cobj->setVisible(visible);
    return 0;
  }
  return LuaBinding::wrongMemberArgs(L, "setVisible", argc, 1, kBinding);
}

int lua_engine_Node_isVisible(lua_State* L) {
  const char* kBinding = "lua_engine_Node_isVisible";
  auto* cobj = LuaBinding::checkSelf<engine::Node>(L, g_node_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    lua_pushboolean(L, cobj->isVisible());
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "isVisible", argc, 0, kBinding);
}

int lua_engine_Node_getChildrenCount(lua_State* L) {
  const char* kBinding = "lua_engine_Node_getChildrenCount";
  auto* cobj = LuaBinding::checkSelf<engine::Node>(L, g_node_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    lua_pushnumber(L, static_cast<double>(cobj->getChildrenCount()));
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "getChildrenCount", argc, 0, kBinding);
}

int lua_engine_Node_getContentSize(lua_State* L) {
  const char* kBinding = "lua_engine_Node_getContentSize";
  auto* cobj = LuaBinding::checkSelf<engine::Node>(L, g_node_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    engine::size_to_luaval(L, cobj->getContentSize());
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "getContentSize", argc, 0, kBinding);
}

int lua_engine_Node_setContentSize(lua_State* L) {
  const char* kBinding = "lua_engine_Node_setContentSize";
  auto* cobj = LuaBinding::checkSelf<engine::Node>(L, g_node_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 1) {
    engine::Size size;
    if (!engine::luaval_to_size(L, 2, &size, "setContentSize")) return 0;
    cobj->setContentSize(size);
    return 0;
  }
  if (argc == 2) {
    float w, h;
    if (!engine::luaval_to_float(L, 2, &w, "setContentSize")) return 0;
    if (!engine::luaval_to_float(L, 3, &h, "setContentSize")) return 0;
    cobj->setContentSize(engine::Size(w, h));
    return 0;
  }
  return LuaBinding::wrongMemberArgs(L, "setContentSize", argc, 1, kBinding);
}

int lua_engine_Node_getGUIType(lua_State* L) {
  const char* kBinding = "lua_engine_Node_getGUIType";
  auto* cobj = LuaBinding::checkSelf<engine::Node>(L, g_node_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    lua_pushnumber(L, cobj->getGUIType());
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "getGUIType", argc, 0, kBinding);
}

int lua_engine_Node_getParent(lua_State* L) {
  const char* kBinding = "lua_engine_Node_getParent";
  auto* cobj = LuaBinding::checkSelf<engine::Node>(L, g_node_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    LuaBinding::pushRef(L, cobj->getParent(), "engine.Node");
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "getParent", argc, 0, kBinding);
}

int lua_engine_Node_setTag(lua_State* L) {
  const char* kBinding = "lua_engine_Node_setTag";
  auto* cobj = LuaBinding::checkSelf<engine::Node>(L, g_node_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 1) {
    int tag;
    if (!engine::luaval_to_int32(L, 2, &tag, "setTag")) return 0;
    cobj->setTag(tag);
    return 0;
  }
  return LuaBinding::wrongMemberArgs(L, "setTag", argc, 1, kBinding);
}

int lua_engine_Node_getTag(lua_State* L) {
  const char* kBinding = "lua_engine_Node_getTag";
  auto* cobj = LuaBinding::checkSelf<engine::Node>(L, g_node_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    lua_pushnumber(L, cobj->getTag());
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "getTag", argc, 0, kBinding);
}

// ---- Scene ----

int lua_engine_Scene_create(lua_State* L) {
  const char* kBinding = "lua_engine_Scene_create";
  LuaBinding::checkClassTable(L, g_scene_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    LuaBinding::pushRef(L, engine::Scene::create(), "engine.Scene");
    return 1;
  }
  return LuaBinding::wrongStaticArgs(L, "create", argc, 0, kBinding);
}

// ---- Director ----

int lua_engine_Director_getInstance(lua_State* L) {
  const char* kBinding = "lua_engine_Director_getInstance";
  LuaBinding::checkClassTable(L, g_director_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    LuaBinding::pushObject(L, engine::Director::getInstance(), "engine.Director");
    return 1;
  }
  return LuaBinding::wrongStaticArgs(L, "getInstance", argc, 0, kBinding);
}

int lua_engine_Director_getScheduler(lua_State* L) {
  const char* kBinding = "lua_engine_Director_getScheduler";
  auto* cobj = LuaBinding::checkSelf<engine::Director>(L, g_director_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    LuaBinding::pushObject(L, cobj->getScheduler(), "engine.Scheduler");
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "getScheduler", argc, 0, kBinding);
}

int lua_engine_Director_runWithScene(lua_State* L) {
  const char* kBinding = "lua_engine_Director_runWithScene";
  auto* cobj = LuaBinding::checkSelf<engine::Director>(L, g_director_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 1) {
    engine::Scene* scene = nullptr;
    if (!engine::luaval_to_object(L, 2, g_scene_check, &scene, "runWithScene")) return 0;
    cobj->runWithScene(scene);
    return 0;
  }
  return LuaBinding::wrongMemberArgs(L, "runWithScene", argc, 1, kBinding);
}

int lua_engine_Director_replaceScene(lua_State* L) {
  const char* kBinding = "lua_engine_Director_replaceScene";
  auto* cobj = LuaBinding::checkSelf<engine::Director>(L, g_director_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 1) {
    engine::Scene* scene = nullptr;
    if (!engine::luaval_to_object(L, 2, g_scene_check, &scene, "replaceScene")) return 0;
    cobj->replaceScene(scene);
    return 0;
  }
  return LuaBinding::wrongMemberArgs(L, "replaceScene", argc, 1, kBinding);
}

int lua_engine_Director_getRunningScene(lua_State* L) {
  const char* kBinding = "lua_engine_Director_getRunningScene";
  auto* cobj = LuaBinding::checkSelf<engine::Director>(L, g_director_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    LuaBinding::pushRef(L, cobj->getRunningScene(), "engine.Scene");
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "getRunningScene", argc, 0, kBinding);
}

int lua_engine_Director_getWinSize(lua_State* L) {
  const char* kBinding = "lua_engine_Director_getWinSize";
  auto* cobj = LuaBinding::checkSelf<engine::Director>(L, g_director_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    engine::size_to_luaval(L, cobj->getWinSize());
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "getWinSize", argc, 0, kBinding);
}

int lua_engine_Director_getVisibleSize(lua_State* L) {
  const char* kBinding = "lua_engine_Director_getVisibleSize";
  auto* cobj = LuaBinding::checkSelf<engine::Director>(L, g_director_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    engine::size_to_luaval(L, cobj->getVisibleSize());
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "getVisibleSize", argc, 0, kBinding);
}

int lua_engine_Director_getContentScaleFactor(lua_State* L) {
  const char* kBinding = "lua_engine_Director_getContentScaleFactor";
  auto* cobj = LuaBinding::checkSelf<engine::Director>(L, g_director_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    lua_pushnumber(L, cobj->getContentScaleFactor());
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "getContentScaleFactor", argc, 0, kBinding);
}

int lua_engine_Director_getTotalFrames(lua_State* L) {
  const char* kBinding = "lua_engine_Director_getTotalFrames";
  auto* cobj = LuaBinding::checkSelf<engine::Director>(L, g_director_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    lua_pushnumber(L, cobj->getTotalFrames());
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "getTotalFrames", argc, 0, kBinding);
}

// ---- FileUtils ----

int lua_engine_FileUtils_getInstance(lua_State* L) {
  const char* kBinding = "lua_engine_FileUtils_getInstance";
  LuaBinding::checkClassTable(L, g_file_utils_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    LuaBinding::pushObject(L, engine::FileUtils::getInstance(), "engine.FileUtils");
    return 1;
  }
  return LuaBinding::wrongStaticArgs(L, "getInstance", argc, 0, kBinding);
}

int lua_engine_FileUtils_isUseDB(lua_State* L) {
  const char* kBinding = "lua_engine_FileUtils_isUseDB";
  auto* cobj = LuaBinding::checkSelf<engine::FileUtils>(L, g_file_utils_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    lua_pushboolean(L, cobj->isUseDB());
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "isUseDB", argc, 0, kBinding);
}

int lua_engine_FileUtils_setUseDB(lua_State* L) {
  const char* kBinding = "lua_engine_FileUtils_setUseDB";
  auto* cobj = LuaBinding::checkSelf<engine::FileUtils>(L, g_file_utils_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 1) {
    bool use;
    if (!engine::luaval_to_boolean(L, 2, &use, "setUseDB")) return 0;
    cobj->setUseDB(use);
    return 0;
  }
  return LuaBinding::wrongMemberArgs(L, "setUseDB", argc, 1, kBinding);
}

int lua_engine_FileUtils_getWritablePath(lua_State* L) {
  const char* kBinding = "lua_engine_FileUtils_getWritablePath";
  auto* cobj = LuaBinding::checkSelf<engine::FileUtils>(L, g_file_utils_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    const std::string& path = cobj->getWritablePath();
    lua_pushlstring(L, path.data(), path.size());
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "getWritablePath", argc, 0, kBinding);
}

int lua_engine_FileUtils_getStringFromFile(lua_State* L) {
  const char* kBinding = "lua_engine_FileUtils_getStringFromFile";
  auto* cobj = LuaBinding::checkSelf<engine::FileUtils>(L, g_file_utils_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 1) {
    std::string name;
    if (!engine::luaval_to_std_string(L, 2, &name, "getStringFromFile")) return 0;
    return LuaBinding::protect(L, kBinding, [&] {
      std::string text = cobj->getStringFromFile(name);
      lua_pushlstring(L, text.data(), text.size());
      return 1;
    });
  }
  return LuaBinding::wrongMemberArgs(L, "getStringFromFile", argc, 1, kBinding);
}

int lua_engine_FileUtils_isFileExist(lua_State* L) {
  const char* kBinding = "lua_engine_FileUtils_isFileExist";
  auto* cobj = LuaBinding::checkSelf<engine::FileUtils>(L, g_file_utils_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 1) {
    std::string name;
    if (!engine::luaval_to_std_string(L, 2, &name, "isFileExist")) return 0;
    lua_pushboolean(L, cobj->isFileExist(name));
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "isFileExist", argc, 1, kBinding);
}

// ---- Data ----

int lua_engine_Data_create(lua_State* L) {
  const char* kBinding = "lua_engine_Data_create";
  LuaBinding::checkClassTable(L, g_data_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    engine::data_to_luaval(L, engine::Data());
    return 1;
  }
  if (argc == 1) {
    std::size_t len = 0;
    if (!lua_isstring(L, 2)) return 0;
    const char* bytes = lua_tolstring(L, 2, &len);
    return LuaBinding::protect(L, kBinding, [&] {
      engine::data_to_luaval(L, engine::Data(bytes, len));
      return 1;
    });
  }
  return LuaBinding::wrongStaticArgs(L, "create", argc, 1, kBinding);
}

int lua_engine_Data_getSize(lua_State* L) {
  const char* kBinding = "lua_engine_Data_getSize";
  auto* cobj = LuaBinding::checkSelf<engine::Data>(L, g_data_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    lua_pushnumber(L, static_cast<double>(cobj->getSize()));
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "getSize", argc, 0, kBinding);
}

int lua_engine_Data_toString(lua_State* L) {
  const char* kBinding = "lua_engine_Data_toString";
  auto* cobj = LuaBinding::checkSelf<engine::Data>(L, g_data_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    lua_pushlstring(L, reinterpret_cast<const char*>(cobj->getBytes()), cobj->getSize());
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "toString", argc, 0, kBinding);
}

}  // namespace

int register_all_engine(lua_State* L) {
  LuaBinding::openEngineModule(L);

  LuaBinding::registerClass<engine::Ref>(L, "Ref", "engine.Ref", "");
  LuaBinding::beginClass(L, "Ref");
  LuaBinding::addFunction(L, "getReferenceCount", lua_engine_Ref_getReferenceCount);
  LuaBinding::endClass(L);

  LuaBinding::registerClass<engine::Node>(L, "Node", "engine.Node", "engine.Ref");
  LuaBinding::beginClass(L, "Node");
  LuaBinding::addFunction(L, "create", lua_engine_Node_create);
  LuaBinding::addFunction(L, "addChild", lua_engine_Node_addChild);
  LuaBinding::addFunction(L, "removeFromParent", lua_engine_Node_removeFromParent);
  LuaBinding::addFunction(L, "setPosition", lua_engine_Node_setPosition);
  LuaBinding::addFunction(L, "getPosition", lua_engine_Node_getPosition);
  LuaBinding::addFunction(L, "setVisible", lua_engine_Node_setVisible);
  LuaBinding::addFunction(L, "isVisible", lua_engine_Node_isVisible);
  LuaBinding::addFunction(L, "getChildrenCount", lua_engine_Node_getChildrenCount);
  LuaBinding::addFunction(L, "getContentSize", lua_engine_Node_getContentSize);
  LuaBinding::addFunction(L, "setContentSize", lua_engine_Node_setContentSize);
  LuaBinding::addFunction(L, "getGUIType", lua_engine_Node_getGUIType);
  LuaBinding::addFunction(L, "getParent", lua_engine_Node_getParent);
  LuaBinding::addFunction(L, "setTag", lua_engine_Node_setTag);
  LuaBinding::addFunction(L, "getTag", lua_engine_Node_getTag);
  LuaBinding::endClass(L);

  LuaBinding::registerClass<engine::Scene>(L, "Scene", "engine.Scene", "engine.Node");
  LuaBinding::beginClass(L, "Scene");
  LuaBinding::addFunction(L, "create", lua_engine_Scene_create);
  LuaBinding::endClass(L);

  LuaBinding::registerClass<engine::Scheduler>(L, "Scheduler", "engine.Scheduler", "");

  LuaBinding::registerClass<engine::Director>(L, "Director", "engine.Director", "");
  LuaBinding::beginClass(L, "Director");
  LuaBinding::addFunction(L, "getInstance", lua_engine_Director_getInstance);
  LuaBinding::addFunction(L, "getScheduler", lua_engine_Director_getScheduler);
  LuaBinding::addFunction(L, "runWithScene", lua_engine_Director_runWithScene);
  LuaBinding::addFunction(L, "replaceScene", lua_engine_Director_replaceScene);
  LuaBinding::addFunction(L, "getRunningScene", lua_engine_Director_getRunningScene);
  LuaBinding::addFunction(L, "getWinSize", lua_engine_Director_getWinSize);
  LuaBinding::addFunction(L, "getVisibleSize", lua_engine_Director_getVisibleSize);
  LuaBinding::addFunction(L, "getContentScaleFactor", lua_engine_Director_getContentScaleFactor);
  LuaBinding::addFunction(L, "getTotalFrames", lua_engine_Director_getTotalFrames);
  LuaBinding::endClass(L);

  LuaBinding::registerClass<engine::FileUtils>(L, "FileUtils", "engine.FileUtils", "");
  LuaBinding::beginClass(L, "FileUtils");
  LuaBinding::addFunction(L, "getInstance", lua_engine_FileUtils_getInstance);
  LuaBinding::addFunction(L, "isUseDB", lua_engine_FileUtils_isUseDB);
  LuaBinding::addFunction(L, "setUseDB", lua_engine_FileUtils_setUseDB);
  LuaBinding::addFunction(L, "getWritablePath", lua_engine_FileUtils_getWritablePath);
  LuaBinding::addFunction(L, "getStringFromFile", lua_engine_FileUtils_getStringFromFile);
  LuaBinding::addFunction(L, "isFileExist", lua_engine_FileUtils_isFileExist);
  LuaBinding::endClass(L);

  LuaBinding::registerClass<engine::Data>(L, "Data", "engine.Data", "", engine::LuaCollect::kDelete);
  LuaBinding::beginClass(L, "Data");
  LuaBinding::addFunction(L, "create", lua_engine_Data_create);
  LuaBinding::addFunction(L, "getSize", lua_engine_Data_getSize);
  LuaBinding::addFunction(L, "toString", lua_engine_Data_toString);
  LuaBinding::endClass(L);

  LuaBinding::closeEngineModule(L);
  register_all_engine_draw(L);
  register_all_engine_render(L);
  register_all_engine_actions(L);
  register_all_engine_texture(L);
  register_all_engine_pick(L);
  return 1;
}
