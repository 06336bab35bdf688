/*
 * Builds a template particle system from XML text and writes systems back as XML. Reading goes
 * from file to buffer to parsed document, then down through system, technique, object and dynamic
 * attribute, with one method per level. Each level creates or receives its object and passes
 * keywords to that object's SetAttribute by hashed name. Elements that nobody accepts go to Report
 * and reading continues. Saving to a file and saving to a string share one function that builds
 * the document.
 */
#include "particle_system/particle_system_reader.h"

#include <tinyxml2.h>
#include <rapidxml.hpp>

#include <cstring>

#include "engine/base/log.h"
#include "engine/platform/file_utils.h"
#include "particle_system/dynamic_attribute.h"
#include "particle_system/my_particle_system.h"
#include "particle_system/particle_affector.h"
#include "particle_system/particle_data_manager.h"
#include "particle_system/particle_emitter.h"
#include "particle_system/particle_renderer.h"
#include "particle_system/particle_technique.h"

namespace particle_system {

using XmlNode = rapidxml::xml_node<char>;

namespace {

// rapidxml descends one call per nesting level; real scripts nest five levels. Deeper text is
// refused before parsing so that damaged input cannot exhaust the stack.
constexpr int kMaxNesting = 256;

// Scans the tags without building anything, adding one for an opening tag and taking one off for a
// closing tag. An outer element holding one self-closing child goes to 1, stays at 1, then returns
// to 0.
bool NestingWithinLimit(const std::string& text) {
  int depth = 0;
  const char* p = text.c_str();
  while ((p = std::strchr(p, '<')) != nullptr) {
    if (std::strncmp(p, "<!--", 4) == 0) {
      const char* end = std::strstr(p + 4, "-->");
      if (!end) return true;  // the parser reports the open comment
      // Jumps over the whole comment, so tags written inside it do not count as nesting.
      p = end + 3;
      continue;
    }
    // Character data may hold text that looks like tags, so it is skipped as a block too.
    if (std::strncmp(p, "<![CDATA[", 9) == 0) {
      const char* end = std::strstr(p + 9, "]]>");
      if (!end) return true;
      p = end + 3;
      continue;
    }
    if (p[1] == '/') {
      --depth;
    } else if (p[1] != '?' && p[1] != '!') {
      const char* close = std::strchr(p, '>');
      // A slash right before the closing bracket marks an element without children, which adds no
      // level.
      if (!close || close[-1] != '/') ++depth;
      // Depth 256 still passes; 257 is refused.
      if (depth > kMaxNesting) return false;
    }
    ++p;
  }
  return true;
}

// The text of an element: the value of its first child node; null for an empty element.
const char* ElementText(XmlNode* e) {
  XmlNode* first = e->first_node();
  return first ? first->value() : nullptr;
}

// Null means the attribute is missing, while an attribute written as empty gives an empty string.
// ParseTechnique depends on the difference.
const char* AttributeValue(XmlNode* e, const char* name) {
  auto* a = e->first_attribute(name);
  return a ? a->value() : nullptr;
}

bool NameIs(XmlNode* e, const char* name) { return std::strcmp(e->name(), name) == 0; }

}  // namespace

MyParticleSystem* ParticleSystemReader::ParseFile(const std::string& path,
                                                  const std::string& name) {
  engine::Data data = engine::FileUtils::getInstance()->getDataFromFile1(path, false, false);
  if (data.isNull()) return nullptr;
  // Copied with an explicit size because the file bytes need not end in a terminator, which the
  // parser requires.
  std::string text(reinterpret_cast<const char*>(data.getBytes()), data.getSize());
  return ParseBuffer(std::move(text), name, path);
}

MyParticleSystem* ParticleSystemReader::ParseBuffer(std::string text, const std::string& name,
                                                    const std::string& shown) {
  if (text.empty()) return nullptr;
  // This has to come before the parse: running out of stack is not an exception, so the catch
  // below could not handle it.
  if (!NestingWithinLimit(text)) {
    engine::log("parse error %s", shown.c_str());
    return nullptr;
  }
  // The nodes point into text instead of holding copies, so node names and values are valid only
  // until this call returns.
  rapidxml::xml_document<char> doc;
  try {
    // The parser writes terminators into the buffer, which is why text is taken by value.
    doc.parse<rapidxml::parse_default>(&text[0]);
  } catch (const rapidxml::parse_error&) {
    engine::log("parse error %s", shown.c_str());
    return nullptr;
  }
  return ParseScript(&doc, name);
}

MyParticleSystem* ParticleSystemReader::ParseScript(rapidxml::xml_document<char>* document,
                                                    const std::string& name) {
  XmlNode* root = document->first_node();
  if (!root) return nullptr;
  ParticleDataManager* mgr = ParticleDataManager::SharedParticleDataMgr();
  // A name that is already loaded returns the existing template, and the new document is not
  // applied to it.
  if (MyParticleSystem* existing = mgr->GetTemplate(name)) return existing;
  MyParticleSystem* system = mgr->CreateTemplate(name);
  if (!system) return nullptr;
  // Marked before any technique is created, since a technique answers IsTemplate by asking its
  // system.
  system->SetTemplate(true);
  if (const char* cycle = AttributeValue(root, "is_cycle"))
    system->SetAttribute(KeywordHash("is_cycle"), cycle);
  for (XmlNode* e = root->first_node(); e; e = e->next_sibling()) {
    if (e->type() != rapidxml::node_element) continue;
    if (NameIs(e, "Technique")) {
      ParseTechnique(system->CreateTechnique(), e);
    } else if (const char* text = ElementText(e)) {
      if (!system->SetAttribute(KeywordHash(e->name()), text))
        Report(root, std::string("unknown keyword \"") + e->name() + "\"");
    }
  }
  return system;
}

// Handles the children in document order. That order matters for affectors of equal weight,
// because sorted insertion puts a later one in front.
void ParticleSystemReader::ParseTechnique(ParticleTechnique* technique, XmlNode* element) {
  for (XmlNode* e = element->first_node(); e; e = e->next_sibling()) {
    if (e->type() != rapidxml::node_element) continue;
    const bool emitter = NameIs(e, "Emitter");
    const bool affector = NameIs(e, "Affector");
    const bool render = NameIs(e, "render");
    if (emitter || affector || render) {
      const char* type = AttributeValue(e, "type");
      // A missing type is reported here. An empty one passes on: for a renderer it removes the
      // current one, and for the others a failed creation goes unreported.
      if (!type) {
        Report(e, "no \"type\" attribute; skipped");
        continue;
      }
      ParticleAttribute* object = nullptr;
      if (emitter)
        object = technique->CreateEmitter(type);
      else if (affector)
        object = technique->CreateAffector(type, nullptr, true);
      // An unknown renderer type is skipped like any unknown type: the renderer read so far
      // stays (only a known type, or an empty one, replaces it).
      else if (!*type || ParticleDataManager::SharedParticleDataMgr()->GetRendererFactory(type))
        object = technique->CreateRender(type, true);
      if (object)
        ParseParticleAttribute(object, e);
      else if (*type)
        Report(e, std::string("unknown type \"") + type + "\"; skipped");
    } else if (const char* text = ElementText(e)) {
      if (!technique->SetAttribute(KeywordHash(e->name()), text))
        Report(element, std::string("unknown keyword \"") + e->name() + "\"");
    }
  }
}

void ParticleSystemReader::ParseParticleAttribute(ParticleAttribute* object, XmlNode* element) {
  for (XmlNode* e = element->first_node(); e; e = e->next_sibling()) {
    if (e->type() != rapidxml::node_element) continue;
    if (NameIs(e, "dyn")) {
      const char* kind = AttributeValue(e, "dyn_type");
      const char* type = AttributeValue(e, "type");
      if (!kind || !type) {
        Report(element, "\"dyn\" without \"dyn_type\" or \"type\"; skipped");
        continue;
      }
      // The two curve names create the same kind of attribute and differ only in this setting.
      int interpolation = DynamicAttribute::kLinear;
      const char* factory_kind = nullptr;
      if (std::strcmp(kind, "fixed") == 0) {
        factory_kind = "fixed";
      } else if (std::strcmp(kind, "random") == 0) {
        factory_kind = "random";
      } else if (std::strcmp(kind, "curve_linear") == 0) {
        factory_kind = "curved";
      } else if (std::strcmp(kind, "curve_spline") == 0) {
        factory_kind = "curved";
        interpolation = DynamicAttribute::kSpline;
      } else {
        Report(element, std::string("unknown dyn_type \"") + kind + "\"; skipped");
        continue;
      }
      DynamicAttribute* value = CreateDynamicAttribute(factory_kind);
      value->SetInterpolationType(interpolation);
      // The attribute is filled before it is handed over, because a receiver may read it at once:
      // the rotation affector works out its cached speed inside SetDynAttrib.
      ParseDynAttribute(value, e);
      if (!object->SetDynAttrib(KeywordHash(type), value))
        Report(element, std::string("\"dyn\" for unknown keyword \"") + type + "\"");
    } else if (const char* text = ElementText(e)) {
      if (!object->SetAttribute(KeywordHash(e->name()), text))
        Report(element, std::string("unknown keyword \"") + e->name() + "\"");
    }
  }
}

void ParticleSystemReader::ParseDynAttribute(DynamicAttribute* value, XmlNode* element) {
  for (XmlNode* e = element->first_node(); e; e = e->next_sibling()) {
    if (e->type() != rapidxml::node_element) continue;
    const char* text = ElementText(e);
    // An element without text is passed over without a report.
    if (text && !value->SetAttribute(KeywordHash(e->name()), text))
      Report(element, std::string("unknown keyword \"") + e->name() + "\"");
  }
}

// Describes the element by its name plus its type and dyn_type where present, so that a tool can
// tell similar elements apart.
void ParticleSystemReader::Report(XmlNode* element, const std::string& problem) const {
  if (!reporter_) return;
  std::string where = std::string("<") + element->name();
  if (const char* type = AttributeValue(element, "type"))
    where += std::string(" type=\"") + type + "\"";
  if (const char* kind = AttributeValue(element, "dyn_type"))
    where += std::string(" dyn_type=\"") + kind + "\"";
  reporter_(where + ">", problem);
}

namespace {
// The declaration goes in first because XML allows nothing before it. The root is attached next,
// and the system then fills it.
void BuildDocument(const MyParticleSystem* system, tinyxml2::XMLDocument* doc) {
  doc->InsertFirstChild(doc->NewDeclaration());
  tinyxml2::XMLElement* root = doc->NewElement("ParticleSystem");
  doc->InsertEndChild(root);
  system->SaveScript(doc, root);
}
}  // namespace

bool ParticleSystemReader::SaveScript(const MyParticleSystem* system, const std::string& path) {
  if (!system) return false;
  tinyxml2::XMLDocument doc;
  BuildDocument(system, &doc);
  // The false asks for indented output, which is also the default of the printer in
  // SaveScriptToString, so both give the same layout.
  if (doc.SaveFile(path.c_str(), false) != tinyxml2::XML_SUCCESS) {
    engine::log("[particle] cannot write %s", path.c_str());
    return false;
  }
  return true;
}

std::string ParticleSystemReader::SaveScriptToString(const MyParticleSystem* system) {
  if (!system) return std::string();
  tinyxml2::XMLDocument doc;
  BuildDocument(system, &doc);
  tinyxml2::XMLPrinter printer;
  doc.Print(&printer);
  // The text belongs to the printer, so it is copied into the returned string before the printer
  // goes away.
  return printer.CStr();
}

}  // namespace particle_system
