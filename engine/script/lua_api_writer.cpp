#include "engine/script/lua_api_writer.h"

#include <algorithm>
#include <string>
#include <vector>

namespace engine {
namespace {

// The tables the conversions read and write.
struct TableType {
  const char* name;
  const char* fields[4];
};
const TableType kTableTypes[] = {
    {"engine.Vec2", {"x", "y", nullptr, nullptr}},
    {"engine.Size", {"width", "height", nullptr, nullptr}},
    {"engine.Color3B", {"r", "g", "b", nullptr}},
    {"engine.Color4B", {"r", "g", "b", "a"}},
};

struct Param {
  std::string name;
  std::string type;
};

// One form of a function in writable shape.
struct Signature {
  std::vector<Param> params;
  std::vector<std::string> results;
};

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

std::vector<std::string> splitTop(const std::string& s) {
  // Commas inside "<...>" (table<string, string>) do not separate.
  std::vector<std::string> parts;
  int depth = 0;
  std::string cur;
  for (char c : s) {
    if (c == '<') ++depth;
    if (c == '>') --depth;
    if (c == ',' && depth == 0) {
      parts.push_back(trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!trim(cur).empty()) parts.push_back(trim(cur));
  return parts;
}

// "(url: string, n?: integer) -> boolean, string" as written by a binding's author.
Signature parseSignature(const std::string& text) {
  Signature sig;
  const auto open = text.find('(');
  const auto close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) {
    sig.params.push_back({"...", "any"});
    sig.results.push_back("any");
    return sig;
  }
  for (const std::string& p : splitTop(text.substr(open + 1, close - open - 1))) {
    const auto colon = p.find(':');
    if (colon == std::string::npos) {
      sig.params.push_back({p == "..." ? "..." : p, "any"});
    } else {
      sig.params.push_back({trim(p.substr(0, colon)), trim(p.substr(colon + 1))});
    }
  }
  const auto arrow = text.find("->", close);
  if (arrow != std::string::npos) sig.results = splitTop(text.substr(arrow + 2));
  return sig;
}

std::vector<Signature> signaturesOf(const LuaApiFunction& f) {
  std::vector<Signature> out;
  if (f.hand_written) {
    out.push_back(f.signature.empty() ? parseSignature("(...) -> any")
                                      : parseSignature(f.signature));
    return out;
  }
  for (const LuaApiForm& form : f.forms) {
    Signature sig;
    for (std::size_t i = 0; i < form.params.size(); ++i)
      sig.params.push_back({"arg" + std::to_string(i + 1), form.params[i]});
    if (!form.result.empty()) sig.results = splitTop(form.result);
    out.push_back(sig);
  }
  return out;
}

std::string paramList(const Signature& sig) {
  std::string s;
  for (const Param& p : sig.params) {
    if (!s.empty()) s += ", ";
    s += p.name;
  }
  return s;
}

std::string luaName(const std::string& name) {
  // Optional parameters are written "name?" in signatures.
  return !name.empty() && name.back() == '?' ? name.substr(0, name.size() - 1) : name;
}

std::string joined(const std::vector<std::string>& v, const char* sep) {
  std::string s;
  for (const std::string& e : v) {
    if (!s.empty()) s += sep;
    s += e;
  }
  return s;
}

// A table cell: "|" (as in "engine.Node|nil") would end the cell.
std::string cell(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

std::vector<const LuaApiClass*> sortedClasses(const LuaApiCatalog& catalog) {
  std::vector<const LuaApiClass*> v;
  for (const LuaApiClass& c : catalog.classes()) v.push_back(&c);
  std::stable_sort(v.begin(), v.end(), [](const LuaApiClass* a, const LuaApiClass* b) {
    return a->type_name < b->type_name;
  });
  return v;
}

}  // namespace

void LuaApiWriter::writeAnnotations(std::ostream& out) const {
  out << "---@meta\n"
         "-- The native script API of the game client, written by `rrtool api`. Do not edit.\n\n"
         "---@class engine\n"
         "engine = engine or {}\n\n";
  for (const TableType& t : kTableTypes) {
    out << "---@class " << t.name << "\n";
    for (const char* field : t.fields)
      if (field) out << "---@field " << field << " number\n";
    out << "\n";
  }
  for (const LuaApiClass* c : sortedClasses(catalog_)) {
    out << "---@class " << c->type_name;
    if (!c->base_type_name.empty()) out << " : " << c->base_type_name;
    out << "\n";
    const std::string table = c->type_name;
    out << table << " = {}\n\n";
    for (const LuaApiFunction& f : c->functions) {
      const std::vector<Signature> sigs = signaturesOf(f);
      if (sigs.empty()) continue;
      const Signature& first = sigs.front();
      for (const Param& p : first.params) {
        out << "---@param " << p.name << " " << p.type << "\n";
      }
      for (const std::string& r : first.results) out << "---@return " << r << "\n";
      for (std::size_t i = 1; i < sigs.size(); ++i) {
        out << "---@overload fun(" << (f.dot_call ? "" : "self: " + c->type_name);
        bool first_param = f.dot_call;
        for (const Param& p : sigs[i].params) {
          out << (first_param ? "" : ", ") << p.name << ": " << p.type;
          first_param = false;
        }
        out << ")";
        if (!sigs[i].results.empty()) out << ": " << joined(sigs[i].results, ", ");
        out << "\n";
      }
      std::string params;
      for (const Param& p : first.params) {
        if (!params.empty()) params += ", ";
        params += luaName(p.name);
      }
      out << "function " << table << (f.dot_call ? "." : ":") << f.name << "(" << params
          << ") end\n\n";
    }
  }
}

void LuaApiWriter::writeMarkdown(std::ostream& out) const {
  out << "# Script API\n\n"
         "The native classes the game scripts can reach, written by `rrtool api --markdown`.\n"
         "Engine classes live in the `engine` table, the system and network classes in the\n"
         "global table. `obj:f()` is called on an object, `Class:f()` on the class table.\n"
         "Vectors, sizes and colours are tables: `engine.Vec2` {x, y}, `engine.Size` {width,\n"
         "height}, `engine.Color3B` {r, g, b}, `engine.Color4B` {r, g, b, a}.\n\n";
  for (const LuaApiClass* c : sortedClasses(catalog_)) {
    out << "## " << c->type_name << "\n\n";
    out << "Script name `" << c->script_name << "`, reached as `" << c->type_name << "`";
    if (!c->base_type_name.empty()) out << "; inherits `" << c->base_type_name << "`";
    out << ".\n\n";
    if (c->functions.empty()) {
      out << "No functions of its own.\n\n";
      continue;
    }
    out << "| call | arguments | results |\n|---|---|---|\n";
    for (const LuaApiFunction& f : c->functions) {
      const std::string who = f.is_static || f.dot_call ? c->script_name : "obj";
      const char* sep = f.dot_call ? "." : ":";
      for (const Signature& sig : signaturesOf(f)) {
        std::string args;
        for (const Param& p : sig.params) {
          if (!args.empty()) args += ", ";
          args += f.hand_written ? p.name + ": " + p.type : p.type;
        }
        out << "| `" << who << sep << f.name << "(" << paramList(sig) << ")` | "
            << (args.empty() ? "none" : cell(args)) << " | "
            << (sig.results.empty() ? "none" : cell(joined(sig.results, ", "))) << " |\n";
      }
    }
    out << "\n";
  }
}

}  // namespace engine
