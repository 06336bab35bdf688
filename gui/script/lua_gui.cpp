/*
 * Publishes the GUI layer's controls, sprites and style registry to Lua in the engine namespace,
 * one binder chain per class. Small lambdas adapt calls where a member pointer alone does not fit:
 * opacities are clamped, strings are passed as C strings, and autoreleased objects gain a
 * reference for the script. Lua functions handed to layouts and rich labels live in a
 * LuaScriptHandler copied into the C++ callback, which looks for a Lua state before it pushes
 * arguments. The style-sheet loader instead works on the Lua stack itself and gives a function
 * reference to StyleManager. The module is opened before the first binder and closed after the
 * last.
 */
#include "gui/script/lua_gui.h"

#include <string>
#include <vector>

#include "engine/script/lua_binding.h"
#include "engine/script/lua_class_binder.h"
#include "engine/script/lua_engine_gui.h"
#include "engine/script/lua_script_handler.h"
#include "engine/script/script_engine.h"
#include "gui/controls/control_check_button.h"
#include "gui/layout/control_layout_auxiliary.h"
#include "gui/radio/control_radio_button.h"
#include "gui/radio/control_radio_button_ex.h"
#include "gui/rich/control_rich_label.h"
#include "gui/sprites/art_font_batch_node.h"
#include "gui/sprites/label_art_font.h"
#include "gui/sprites/sprite_lut.h"
#include "gui/style/style_manager.h"

using engine::LuaBinding;
using engine::LuaClassBinder;
using engine::LuaFunctionArg;
using engine::LuaNewRef;
using engine::Node;
using gui::ControlCheckButton;
using gui::ControlLayoutAuxiliary;
using gui::ControlRadioButton;
using gui::ControlRadioButtonEx;
using gui::ControlRichLabel;

namespace {

// Joins the function handle taken from the call's arguments with the script engine's main state,
// so a callback can be run later without keeping the lua_State of the original call.
engine::LuaScriptHandler handlerOf(LuaFunctionArg fn) {
  return engine::LuaScriptHandler(engine::ScriptEngine::getInstance()->getLuaState(), fn.handle);
}

// A `new` of a class whose objects come autoreleased from create(): the script's reference.
template <class T>
LuaNewRef<T> fresh(T* created) {
  // create() leaves an autorelease pending, so without this retain the object could be destroyed
  // while the script still holds it. A failed create() passes through as null and is not retained.
  if (created) created->retain();
  return LuaNewRef<T>{created};
}

// Builds the layout and returns it as well as passing it to fn, so a script can fill in the
// controls either inside the callback or from the result.
ControlLayoutAuxiliary* loadLayout(const std::string& file, LuaFunctionArg fn) {
  engine::LuaScriptHandler handler = handlerOf(fn);
  // The handler is captured by value: the lambda keeps its own copy and does not depend on this
  // function's locals.
  return ControlLayoutAuxiliary::createLayoutAuxiliaryByFile(
      file.c_str(), [handler](ControlLayoutAuxiliary* layout) {
        lua_State* S = handler.state();
        // Without a Lua state there is nothing to push to, so the notification is dropped.
        if (!S) return;
        // The type name must be the one ControlLayoutAuxiliary is registered under below, so that
        // the script sees getControl and getRootCtrl on the object.
        LuaBinding::pushRef(S, layout, "engine.ControlLayoutAuxiliary");
        handler.call(1);
      });
}

// Bound as a method of ControlRichLabel, which is why the label comes first. The label stores the
// lambda, and the lambda carries its own copy of the script handler.
void addLinkHandler(ControlRichLabel* label, LuaFunctionArg fn) {
  engine::LuaScriptHandler handler = handlerOf(fn);
  label->addInnerActionHandler([handler](int event, const std::string& target) {
    lua_State* S = handler.state();
    if (!S) return;
    // Arguments are pushed in the order the script receives them, event first and target second;
    // the count given to call() has to match the number of pushes.
    lua_pushinteger(S, event);
    lua_pushstring(S, target.c_str());
    handler.call(2);
  });
}

// StyleManager:loadStyleByFiles({file, ...}[, fn]): starts the process's one load of style
// sheets; fn() runs once every file has been read. False when a load was started before.
int loadStyles(lua_State* L) {
  // Index 1 is the receiver of the colon call, so the file list is argument 2 and the optional
  // function argument 3. A call written with a dot would shift both.
  luaL_checktype(L, 2, LUA_TTABLE);
  if (!lua_isnoneornil(L, 3)) luaL_checktype(L, 3, LUA_TFUNCTION);
  std::vector<std::string> files;
  for (int i = 1;; ++i) {
    // Raw access ignores metatables, and the list ends at the first nil: {"a", nil, "b"} yields
    // only "a", while an empty table yields no files.
    lua_rawgeti(L, 2, i);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      break;
    }
    // The exact type is compared because lua_isstring would also accept numbers: an entry 12 is
    // refused here rather than turned into the file name "12".
    if (lua_type(L, -1) != LUA_TSTRING)
      return luaL_error(L, "loadStyleByFiles: entry %d of the file list is not a file name", i);
    // The pointer from lua_tostring is good only while the value stays on the stack, so the text
    // is copied into the vector before the pop.
    files.emplace_back(lua_tostring(L, -1));
    lua_pop(L, 1);
  }
  // The reference is taken after every entry has passed its check. luaL_error does not return, so
  // a reference made earlier would stay registered after a bad entry. Zero means that no function
  // was given.
  const int handler = lua_isnoneornil(L, 3) ? 0 : LuaBinding::referenceFunction(L, 3);
  const bool started = gui::StyleManager::sharePropManger()->loadStyleByFiles(files, handler);
  // A refused load does not store the handle, so it is released here. After an accepted load it
  // belongs to StyleManager, which releases it after the call.
  if (!started && handler) LuaBinding::releaseFunction(L, handler);
  lua_pushboolean(L, started);
  return 1;
}

}  // namespace

int register_all_gui(lua_State* L) {
  // Pairs with closeEngineModule at the end; all class registrations have to stay between the two.
  LuaBinding::openEngineModule(L);
  using CB = ControlCheckButton;
  // The last name is the Lua base class, so methods not listed here are looked up on
  // ControlButton. create has two forms, with no arguments or with three nodes, and luaOverload
  // picks the C++ overload for each because the bare name is ambiguous.
  LuaClassBinder<CB>(L, "engine", "ControlCheckButton", "engine.ControlCheckButton",
                     "engine.ControlButton")
      .function("new", [] { return fresh(CB::create()); })
      .function("create", engine::luaOverload<>(&CB::create),
                engine::luaOverload<Node*, Node*, Node*>(&CB::create))
      .method("setSelected", &CB::setSelected)
      .method("setHighlighted", &CB::setHighlighted)
      .method("setEnabled", &CB::setEnabled)
      .method("setOpacity",
              [](CB* b, int o) {
                // Clamped before narrowing, since the cast alone would wrap: 300 becomes 255 here
                // rather than 44, and -5 becomes 0.
                b->setOpacity(std::uint8_t(o < 0 ? 0 : o > 255 ? 255 : o));
              })
      .method("getOpacity", [](CB* b) { return int(b->getOpacity()); })
      .method("layout", &CB::layout)
      .method("setTitleLabel", &CB::setTitleLabel)
      .method("getTitleLabel", &CB::getTitleLabel)
      .method("setTitleForState", &CB::setTitleForState)
      .method("getTitleForState", &CB::getTitleForState)
      .method("getCurrentTitle", &CB::getCurrentTitle)
      .method("getCurrentTitleColor", &CB::getCurrentTitleColor)
      .method("setTitleColorForState", &CB::setTitleColorForState)
      .method("getTitleColorForState", &CB::getTitleColorForState)
      .method("setTitleLabelForState", &CB::setTitleLabelForState)
      .method("getTitleLabelForState", &CB::getTitleLabelForState)
      .method("setTitleTTFForState", &CB::setTitleTTFForState)
      .method("getTitleTTFForState", &CB::getTitleTTFForState)
      .method("setTitleTTFSizeForState", &CB::setTitleTTFSizeForState)
      .method("getTitleTTFSizeForState", &CB::getTitleTTFSizeForState)
      .method("setTitleBMFontForState", &CB::setTitleBMFontForState)
      .method("getTitleBMFontForState", &CB::getTitleBMFontForState)
      .method("setSelectedSprite", &CB::setSelectedSprite)
      .method("getSelectedSprite", &CB::getSelectedSprite)
      .method("setBackgroundSprite", &CB::setBackgroundSprite)
      .method("getBackgroundSprite", &CB::getBackgroundSprite)
      .method("setBackgroundSpriteForState", &CB::setBackgroundSpriteForState)
      .method("getBackgroundSpriteForState", &CB::getBackgroundSpriteForState)
      .method("setTextInterval", &CB::setTextInterval)
      .method("getTextInterval", &CB::getTextInterval);

  using RB = ControlRadioButton;
  // Follows the check button because that class is its Lua base. Title and sprite methods are
  // inherited from there, while setSelected is bound again with this class's own pointer.
  LuaClassBinder<RB>(L, "engine", "ControlRadioButton", "engine.ControlRadioButton",
                     "engine.ControlCheckButton")
      .function("new", [] { return fresh(RB::create()); })
      .function("create", engine::luaOverload<>(&RB::create),
                engine::luaOverload<Node*, Node*, Node*>(&RB::create))
      .method("setSelected", &RB::setSelected)
      .method("isSelected", [](RB* b) { return b->isSelected(); })
      .method("getGroupID", &RB::getGroupID)
      .method("setGroupID", &RB::setGroupID)
      .method("resetRadioButton", &RB::resetRadioButton);

  using RX = ControlRadioButtonEx;
  // Derives from ControlButton rather than from the check button, so it has to list setSelected
  // and layout itself, and its create takes two nodes where the other two classes take three.
  LuaClassBinder<RX>(L, "engine", "ControlRadioButtonEx", "engine.ControlRadioButtonEx",
                     "engine.ControlButton")
      .function("new", [] { return fresh(RX::create()); })
      .function("create", engine::luaOverload<>(&RX::create),
                engine::luaOverload<Node*, Node*>(&RX::create))
      .method("setSelected", &RX::setSelected)
      .method("isSelected", [](RX* b) { return b->isSelected(); })
      .method("setAudioOnTouchDown", &RX::setAudioOnTouchDown)
      .method("getAudioOnTouchDown", &RX::getAudioOnTouchDown)
      .method("getGroupID", &RX::getGroupID)
      .method("setGroupID", &RX::setGroupID)
      .method("resetRadioButton", &RX::resetRadioButton)
      .method("removeListener", &RX::removeListener)
      .method("layout", &RX::layout);

  using RL = ControlRichLabel;
  // Text crosses as a C string in create and setString, so content after an embedded zero byte is
  // cut off. setImageInfo and addColor are bound as functions without a label, so scripts call
  // them on the class and not on an instance.
  LuaClassBinder<RL>(L, "engine", "ControlRichLabel", "engine.ControlRichLabel", "engine.Control")
      .function("new", [] { return fresh(RL::create()); })
      .function(
          "create", [] { return RL::create(); },
          [](const std::string& text) { return RL::create(text.c_str()); })
      .method("getCursorPos", &RL::getCursorPos)
      .method("setDefaultFontSize", &RL::setDefaultFontSize)
      .method("getDefaultFontSize", &RL::getDefaultFontSize)
      .method("layout", &RL::layout)
      .method("getString", &RL::getString)
      .method("setString", [](RL* l, const std::string& s) { l->setString(s.c_str()); })
      .method("getRichTextSize", &RL::getRichTextSize)
      .method("setShowMode", &RL::setShowMode)
      .method("getShowMode", &RL::getShowMode)
      .method("setDefaultColor", &RL::setDefaultColor)
      .method("setDefaultLineHeight", &RL::setDefaultLineHeight)
      .method("getDefaultLineHeight", &RL::getDefaultLineHeight)
      .method("setContentSize", [](RL* l, const engine::Size& s) { l->setContentSize(s); })
      .function("setImageInfo",
                [](const std::string& res, int w, int h) { RL::setImageInfo(res.c_str(), w, h); })
      .function("addColor", &RL::addColor)
      .method("addInnerActionHandler", &addLinkHandler);

  using LA = ControlLayoutAuxiliary;
  // Based on Ref, not on Node, so a script cannot put the layout itself into the scene; it adds
  // the control from getRootCtrl and finds the others by name with getControl.
  LuaClassBinder<LA>(L, "engine", "ControlLayoutAuxiliary", "engine.ControlLayoutAuxiliary",
                     "engine.Ref")
      .function("new", [] { return fresh(LA::create()); })
      .method("getControl",
              [](LA* l, const std::string& name) { return l->getControl(name.c_str()); })
      .method("getRootCtrl", [](LA* l) { return l->getRootCtrl(); })
      .function("createLayoutAuxiliaryByFile", &loadLayout)
      .handWritten()
      .logWrongCount()
      .memberCountLine();
  // The one-argument create takes the picture to draw, while setResFile takes the lookup picture
  // and tells the script whether it was applied.
  LuaClassBinder<gui::SpriteLUT>(L, "engine", "SpriteLUT", "engine.SpriteLUT", "engine.Sprite")
      .function("new", [] { return fresh(gui::SpriteLUT::create()); })
      .function("create", engine::luaOverload<>(&gui::SpriteLUT::create),
                engine::luaOverload<const std::string&>(&gui::SpriteLUT::create))
      .method("setResFile", &gui::SpriteLUT::setResFile);
  using AF = gui::LabelArtFont;
  // Scripts may create the label empty and call setResource later, or name the resource at once
  // with createWithSpriteFile; characters added before the resource is ready are kept.
  LuaClassBinder<AF>(L, "engine", "LabelArtFont", "engine.LabelArtFont", "engine.Sprite")
      .function("new", [] { return fresh(AF::create()); })
      .function("create", &AF::create)
      .function("createWithSpriteFile",
                [](const std::string& res) { return AF::createWithSpriteFile(res.c_str()); })
      .method("setHorzSpace", &AF::setHorzSpace)
      .method("setColor", [](AF* l, const engine::Color3B& c) { l->setColor(c); })
      .method("addContent", &AF::addContent)
      .method("setResource",
              [](AF* l, const std::string& res) { return l->setResource(res.c_str()); })
      .method("setOpacity",
              [](AF* l, int o) {
                // The same clamp as for the check button: the script's integer is brought into 0
                // to 255 before it is narrowed to one byte.
                l->setOpacity(std::uint8_t(o < 0 ? 0 : o > 255 ? 255 : o));
              })
      .method("getQuadPtr", [](AF* l) { return static_cast<int>(l->getQuadCount()); })
      .method("clearContent", &AF::clearContent)
      .method("getQuadCount", [](AF* l) { return static_cast<int>(l->getQuadCount()); })
      .method("setAlignType", &AF::setAlignType);
  // There is no new here: scripts obtain the node from createWithSpriteFile, which returns it
  // autoreleased, so it has to be added to a parent or otherwise retained to stay alive. Unlike
  // the label's setResource, this one returns nothing to the script.
  LuaClassBinder<gui::ArtFontBatchNode>(L, "engine", "ArtFontBatchNode", "engine.ArtFontBatchNode",
                                        "engine.Node")
      .function("createWithSpriteFile",
                [](const std::string& res) {
                  return gui::ArtFontBatchNode::createWithSpriteFile(res.c_str());
                })
      .method("setResource",
              [](gui::ArtFontBatchNode* n, const std::string& res) { n->setResource(res.c_str()); })
      .method("sortAllChildren", [](gui::ArtFontBatchNode* n) { n->sortAllChildren(); });
  // The loader is registered raw because it reads a table and an optional function from the stack
  // by itself. isLoadFinish takes no receiver and reaches the shared manager directly, creating it
  // if nothing has used it yet.
  LuaClassBinder<gui::StyleManager>(L, "engine", "StyleManager", "engine.StyleManager", "")
      .raw("loadStyleByFiles", &loadStyles, "(files: table, done: function?) -> boolean")
      .function("isLoadFinish",
                [] { return gui::StyleManager::sharePropManger()->isLoadFinish(); });
  LuaBinding::closeEngineModule(L);
  // Tells Lua that one value, the one on top of the stack, is the result.
  return 1;
}
