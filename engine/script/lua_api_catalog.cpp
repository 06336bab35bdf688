/*
 * Keeps one record per type name for the script API. Either declareClass() or addFunction() may
 * mention a type first; classFor() creates its record then, and later calls fill in the same one.
 */
#include "engine/script/lua_api_catalog.h"

#include <cstring>

namespace engine {

LuaApiCatalog& LuaApiCatalog::instance() {
  static LuaApiCatalog* catalog = new LuaApiCatalog;  // outlives every state
  return *catalog;
}

const LuaApiClass* LuaApiCatalog::find(const std::string& type_name) const {
  for (const LuaApiClass& c : classes_)
    if (c.type_name == type_name) return &c;
  return nullptr;
}

LuaApiClass& LuaApiCatalog::classFor(const char* type_name) {
  for (LuaApiClass& c : classes_)
    if (c.type_name == type_name) return c;
  LuaApiClass c;
  const char* dot = std::strrchr(type_name, '.');
  // A provisional name, the part after the last dot ("a.b.Node" gives "Node"), until
  // declareClass() sets the real one.
  c.script_name = dot ? dot + 1 : type_name;
  c.type_name = type_name;
  classes_.push_back(std::move(c));
  return classes_.back();
}

void LuaApiCatalog::declareClass(const char* script_name, const char* type_name,
                                 const char* base_type_name) {
  LuaApiClass& c = classFor(type_name);
  c.script_name = script_name;
  c.base_type_name = base_type_name ? base_type_name : "";
}

void LuaApiCatalog::addFunction(const char* type_name, const LuaApiFunction& f) {
  LuaApiClass& c = classFor(type_name);
  for (LuaApiFunction& old : c.functions) {
    if (old.name == f.name) {
      // Registering a name again replaces the entry in place, keeping its position.
      old = f;
      return;
    }
  }
  c.functions.push_back(f);
}

}  // namespace engine
