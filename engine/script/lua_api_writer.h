// LuaApiWriter: the script API as script writers read it, written from LuaApiCatalog.
//
//   annotations  a definition file for a Lua language server ("---@meta"): one "---@class" per
//                bound class with its base, "---@field" for the tables the conversions read
//                (engine.Vec2 {x, y} and the like), and one function stub per bound function
//                with "---@param" / "---@return" lines and "---@overload" for further forms,
//                so an editor completes and checks engine.* calls;
//   markdown     the reference: one section per class (script name, type name, base) with a
//                table of its functions, their call form, arguments and results.
//
// Entries of the declarative form are written from their deduced types. A hand-written
// function is written from the signature its author recorded ("(name: type, ...) -> types");
// without one it takes and returns "any".
#pragma once

#include <ostream>

#include "engine/script/lua_api_catalog.h"

namespace engine {

class LuaApiWriter {
 public:
  explicit LuaApiWriter(const LuaApiCatalog& catalog) : catalog_(catalog) {}

  void writeAnnotations(std::ostream& out) const;
  void writeMarkdown(std::ostream& out) const;

 private:
  const LuaApiCatalog& catalog_;
};

}  // namespace engine
