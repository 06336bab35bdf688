// LuaApiCatalog: what the scripts can reach, recorded as the bindings register. Every class the
// binding layer declares and every function put into a class table (entries of LuaClassBinder
// with their deduced parameter and result types, hand-written functions with the signature
// their author wrote, or none) lands here, keyed by type name; registering the same class in
// another state merges into the same record. `rrtool api` reads it to write the script API
// reference and the editor annotations.
//
// Script types are written as an editor's annotation language spells them: "integer",
// "number", "boolean", "string", "function", a type name ("engine.Node"), "engine.Vec2" and the
// like for the tables the conversions read, "T[]" for a sequence, "T|nil" for an object that
// may be missing.
//
// Main thread only.
#pragma once

#include <string>
#include <vector>

namespace engine {

struct LuaApiForm {
  std::vector<std::string> params;  // script types, in order (self / class table not counted)
  std::string result;               // "" for none; several results joined by ", "
};

struct LuaApiFunction {
  std::string name;
  bool is_static = false;     // called on the class table (Class:fn())
  bool hand_written = false;  // a raw lua_CFunction: `signature` says what it takes
  std::vector<LuaApiForm> forms;
  std::string signature;  // hand-written only: "(name: type, ...) -> types", or ""
  bool dot_call = false;  // called on the class with a dot, without self (Class.fn())
};

struct LuaApiClass {
  std::string script_name;                // "Node"
  std::string type_name;                  // "engine.Node" / "TimerQuest"
  std::string base_type_name;             // "" for none
  std::vector<LuaApiFunction> functions;  // in registration order; a replacement keeps the slot
};

class LuaApiCatalog {
 public:
  static LuaApiCatalog& instance();

  void declareClass(const char* script_name, const char* type_name, const char* base_type_name);
  // Adds or replaces the function `f.name` of the class registered as `type_name` (a class
  // unknown so far is recorded with the type name as its script name).
  void addFunction(const char* type_name, const LuaApiFunction& f);

  const std::vector<LuaApiClass>& classes() const { return classes_; }
  const LuaApiClass* find(const std::string& type_name) const;

 private:
  LuaApiClass& classFor(const char* type_name);
  std::vector<LuaApiClass> classes_;
};

}  // namespace engine
