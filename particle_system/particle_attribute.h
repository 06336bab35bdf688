// ParticleAttribute: the keyword interface shared by emitters, affectors and renderers.
// Settings arrive as keyword/value text pairs (keywords hashed case-insensitively with
// KeywordHash); GetAttribute answers a keyword's current value in the same syntax, and
// SaveScript writes the object's settings as script elements. ScriptWriter is the small
// helper every SaveScript uses: it omits values equal to their defaults and formats numbers
// the way the script reader reads them back.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "particle_system/dynamic_attribute.h"
#include "particle_system/particle_helper.h"

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

namespace particle_system {

class ParticleAttribute {
 public:
  virtual ~ParticleAttribute() = default;
  // True when the keyword is known to the object.
  virtual bool SetAttribute(unsigned int keyword_hash, const char* text) = 0;
  virtual bool GetAttribute(const char* keyword, char* buffer, std::size_t capacity) const = 0;
  // Takes ownership of `value` in every case (deletes it when the keyword is unknown).
  virtual bool SetDynAttrib(unsigned int keyword_hash, DynamicAttribute* value);
  virtual void SaveScript(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const = 0;
  // Keywords that GetAttribute answers, in script order (tools list them).
  virtual std::vector<std::string> Keywords() const = 0;

  // Inline form "fixed:V", "random:A,B", "curve_linear:x y|...", "curve_spline:...";
  // anything else gives a fixed 0. Never null.
  static DynamicAttribute* ParseDynamicAttribute(const char* text);
  // The inline form of `value`; a null value is written as "fixed:" with `fallback`.
  static std::string GetDynamicAttribute(const DynamicAttribute* value, float fallback);
};

class ScriptWriter {
 public:
  ScriptWriter(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element)
      : doc_(doc), element_(element) {}

  void Text(const char* name, const std::string& text);
  void Float(const char* name, float v, float def);
  void Int(const char* name, int v, int def);
  void Bool(const char* name, bool v, bool def);
  void Vector2(const char* name, const Vec2& v, const Vec2& def);
  void Vector3(const char* name, const Vec3& v, const Vec3& def);
  void Color(const char* name, const Color4F& v, const Color4F& def);
  // A "dyn" element; omitted when null or a fixed value equal to `def`.
  void Dyn(const char* name, const DynamicAttribute* value, float def);

 private:
  tinyxml2::XMLDocument* doc_;
  tinyxml2::XMLElement* element_;
};

// The keyword hooks each emitter, affector and renderer type overrides, declared in the type's
// class: its own keywords read and written, listed, and copied to another object of its type
// (`Base` is ParticleEmitter, ParticleAffector or ParticleRenderer).
#define RR_PARTICLE_TYPE_KEYWORDS(Base)                                  \
  bool SetTypeAttribute(unsigned int h, const char* text) override;      \
  bool GetTypeAttribute(const char* k, std::string* out) const override; \
  void SaveTypeScript(ScriptWriter& w) const override;                   \
  std::vector<std::string> TypeKeywords() const override;                \
  void CopyTypeAttributesTo(Base* target) const override;

// Replaces the dynamic value in `slot` (deleting the old one) by `value`.
void ReplaceDynamic(DynamicAttribute*& slot, DynamicAttribute* value);

}  // namespace particle_system
