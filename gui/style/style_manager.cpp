/*
 * Reads style sheets into a registry keyed by style name and applies a style's settings to a node
 * through the property set of its control kind. A file load sends one asynchronous request per
 * sheet; each callback passes its bytes to loadStyleByData, which stores the styles and counts the
 * document. When the count reaches the number requested, the script handler runs once. Lookups and
 * applyStyle read the same registry and see whatever has been parsed so far.
 */
#include "gui/style/style_manager.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstring>

#include "core/string_hash.h"
#include "engine/script/script_engine.h"
#include "gui/factory/control_factory_manager.h"
#include "gui/property/control_property_manager.h"
#include "resource/i_resource_load_listner.h"
#include "resource/res_load_info.h"
#include "resource/res_service.h"

namespace gui {
namespace {

StyleManager* g_manager = nullptr;

// One requested style sheet: hands the read bytes to the registry.
class StyleFileLoadCallback : public resource::IResourceLoadListner {
 public:
  void OperationCompleted(unsigned, resource::ResLoadInfo& info) override {
    if (info.status != resource::kResLoadOk || !info.data || info.size <= 0) return;
    StyleManager::sharePropManger()->loadStyleByData(static_cast<const char*>(info.data),
                                                     static_cast<std::size_t>(info.size));
  }
  // The callback is allocated with new for each request and destroys itself here, so it must not
  // be touched after Free().
  void Free() override { delete this; }
};

}  // namespace

StyleManager* StyleManager::sharePropManger() {
  if (!g_manager) g_manager = new StyleManager;
  return g_manager;
}

void StyleManager::releaseInstance() {
  delete g_manager;
  g_manager = nullptr;
}

bool StyleManager::loadStyleByFiles(const std::vector<std::string>& files, int handler) {
  if (started_) return false;
  started_ = true;
  handler_ = handler;
  finished_ = 0;
  // The total is set before the first request, so a completion is compared with the full count
  // however early it arrives.
  requested_ = static_cast<int>(files.size());
  for (const std::string& f : files) {
    resource::ResService::getInstance()->RequestAsyncLoad(f.c_str(), core::hashString(f.c_str(), 0),
                                                          new StyleFileLoadCallback, 7, false,
                                                          resource::kResRequestFile, nullptr);
  }
  return true;
}

bool StyleManager::loadStyleByData(const char* bytes, std::size_t length) {
  if (!bytes) return false;
  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  if (doc.Parse(bytes, length) != tinyxml2::XML_SUCCESS) return false;
  const tinyxml2::XMLElement* root = doc.RootElement();
  if (!root) return false;
  ControlFactoryManager* factories = ControlFactoryManager::shareControlFactoryMgr();
  for (const tinyxml2::XMLElement* s = root->FirstChildElement("Style"); s;
       s = s->NextSiblingElement("Style")) {
    const char* ctrl = s->Attribute("CtrlName");
    const char* name = s->Attribute("StyleName");
    core::CryStackStringT<char, 64> key(name ? name : "");
    // The whole later definition is dropped; its properties are not merged into the first. Styles
    // without a name share the empty key, so only the first of them is kept.
    if (styles_.count(key)) continue;  // the first definition wins
    auto info = std::make_unique<StyleInfo>();
    info->gui_type = factories->getTypeByName(ctrl ? ctrl : "");
    for (const tinyxml2::XMLElement* p = s->FirstChildElement("Property"); p;
         p = p->NextSiblingElement("Property")) {
      const char* pn = p->Attribute("Name");
      const char* pv = p->Attribute("Value");
      core::CryStackStringT<char, 64> prop_name(pn ? pn : "");
      // lower_bound finds the place before equal names: Color=A followed by Color=B is stored as
      // B, A. Applied in that order, A is set last and stays in effect.
      auto at = std::lower_bound(info->settings.begin(), info->settings.end(), prop_name,
                                 [](const auto& setting, const auto& n) {
                                   return std::strcmp(setting.first.c_str(), n.c_str()) < 0;
                                 });
      info->settings.insert(at, {prop_name, core::CryStackStringT<char, 256>(pv ? pv : "")});
    }
    types_.insert(info->gui_type);
    styles_.emplace(key, std::move(info));
  }
  finished_ += 1;
  if (finished_ == requested_ && handler_ != 0) {
    int handler = handler_;
    // Cleared before the call, so nothing the script does can make the handler run a second time.
    handler_ = 0;
    if (engine::ScriptEngine::hasInstance()) {
      engine::ScriptEngine* se = engine::ScriptEngine::getInstance();
      se->executeFunctionByHandle(handler, 0);
      lua_settop(se->getLuaState(), 0);
      se->releaseFunctionHandle(handler);
    }
  }
  return true;
}

bool StyleManager::HasStyleByType(int gui_type) const { return types_.contains(gui_type); }

// The registry keeps ownership; the pointer is good until Clear() or releaseInstance().
const StyleInfo* StyleManager::getStyleInfo(const char* name) const {
  if (!name) return nullptr;
  auto it = styles_.find(core::CryStackStringT<char, 64>(name));
  return it == styles_.end() ? nullptr : it->second.get();
}

bool StyleManager::applyStyle(const char* name, int gui_type, engine::Node* node) const {
  const StyleInfo* info = getStyleInfo(name);
  // A style made for another control kind is refused even when the name matches.
  if (!info || info->gui_type != gui_type || !node) return false;
  PropertySet* set = ControlPropertyManager::sharePropManger()->getPropertySet(gui_type);
  if (!set) return false;
  // A copy: a setting may name a style of its own.
  auto settings = info->settings;
  for (const auto& s : settings) {
    // Settings the property set does not know are skipped, and the result is still true.
    if (Property* p = set->getPropertyByName(s.first.c_str())) p->set(node, s.second.c_str());
  }
  return true;
}

// The names come in the hash map's order, which is unspecified, so callers that show them should
// sort.
std::vector<std::string> StyleManager::GetStyleNameByType(int gui_type) const {
  std::vector<std::string> out;
  for (const auto& kv : styles_) {
    if (kv.second->gui_type == gui_type) out.push_back(kv.first.c_str());
  }
  return out;
}

// Drops the styles only. The load flag and counters stay, so loadStyleByFiles still refuses a
// second load afterwards.
void StyleManager::Clear() {
  styles_.clear();
  types_.clear();
}

}  // namespace gui
