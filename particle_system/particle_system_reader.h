// ParticleSystemReader: turns particle scripts (XML) into template systems and writes systems
// back out as scripts. Reading walks a parsed document (rapidxml, in place): the root's
// "is_cycle" attribute, then its children in order: "Technique" elements and system keywords;
// inside a technique "Emitter", "Affector" and "render" elements (each with a "type") and
// technique keywords; inside those "dyn" elements and keywords. Structural names compare
// exactly, keywords through the case-insensitive name hash; unknown keywords are ignored and
// unknown types skipped with their children. Writing uses tinyxml2. Main thread only.
#pragma once

#include <functional>
#include <string>

namespace rapidxml {
template <class Ch>
class xml_node;
template <class Ch>
class xml_document;
}  // namespace rapidxml

namespace particle_system {

class DynamicAttribute;
class MyParticleSystem;
class ParticleAttribute;
class ParticleTechnique;

class ParticleSystemReader {
 public:
  // Reads the file through the engine's file utilities (so game paths go through the patch
  // store) and builds the template `name`. Null for an empty or missing file (no message) or a
  // malformed document ("parse error %s").
  MyParticleSystem* ParseFile(const std::string& path, const std::string& name);
  // The same for text in memory; `shown` names the text in the parse-error line.
  MyParticleSystem* ParseBuffer(std::string text, const std::string& name,
                                const std::string& shown = "<buffer>");
  MyParticleSystem* ParseScript(rapidxml::xml_document<char>* document, const std::string& name);
  void ParseTechnique(ParticleTechnique* technique, rapidxml::xml_node<char>* element);
  void ParseParticleAttribute(ParticleAttribute* object, rapidxml::xml_node<char>* element);
  void ParseDynAttribute(DynamicAttribute* value, rapidxml::xml_node<char>* element);

  // Tools want to hear what the game ignores: unknown keywords, unknown or missing types and
  // skipped "dyn" elements, each with the element it was found in. Null (the default) is
  // silent.
  using Reporter = std::function<void(const std::string& element, const std::string& problem)>;
  void SetReporter(Reporter reporter) { reporter_ = std::move(reporter); }

  bool SaveScript(const MyParticleSystem* system, const std::string& path);
  // The script text SaveScript would write.
  static std::string SaveScriptToString(const MyParticleSystem* system);

 private:
  void Report(rapidxml::xml_node<char>* element, const std::string& problem) const;

  Reporter reporter_;
};

}  // namespace particle_system
