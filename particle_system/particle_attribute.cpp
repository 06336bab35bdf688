/*
 * Translates dynamic values to and from their inline text and writes settings as script elements.
 * ParseDynamicAttribute splits the text at its first colon into a kind and parameters and has the
 * data manager create the value; GetDynamicAttribute builds the text back from a value. The plain
 * typed writers of ScriptWriter compare with a default and end in Text, while Dyn builds a nested
 * element that the value fills itself. Dynamic values are owned through raw pointers, so the
 * functions that take one over also delete.
 */
#include "particle_system/particle_attribute.h"

#include <tinyxml2.h>

#include <cstring>

#include "particle_system/particle_data_manager.h"

namespace particle_system {

// The base knows no dynamic keyword, so it refuses them all. The value is gone after the call, and
// the caller must not use it again.
bool ParticleAttribute::SetDynAttrib(unsigned int, DynamicAttribute* value) {
  delete value;
  return false;
}

DynamicAttribute* ParticleAttribute::ParseDynamicAttribute(const char* text) {
  ParticleDataManager* mgr = ParticleDataManager::SharedParticleDataMgr();
  const char* colon = text ? std::strchr(text, ':') : nullptr;
  // A bare number such as "5" has no colon either, so it is not read as the value.
  if (!colon) {
    DynamicAttribute* v = mgr->CreateDynamicAttribute(DynamicAttribute::kFixed);
    return v;
  }
  // The 63-character cut shortens only the kind; the parameters still start right after the colon.
  std::string kind(text, std::min<std::size_t>(static_cast<std::size_t>(colon - text), 63));
  const char* params = colon + 1;
  const unsigned int h = KeywordHash(kind.c_str());
  if (h == KeywordHash("fixed")) {
    DynamicAttribute* v = mgr->CreateDynamicAttribute(DynamicAttribute::kFixed);
    v->SetAttribute(KeywordHash("value"), params);
    return v;
  }
  if (h == KeywordHash("random")) {
    DynamicAttribute* v = mgr->CreateDynamicAttribute(DynamicAttribute::kRandom);
    // Only the first comma splits: "random:1,5" gives min "1" and max "5". Without a comma the new
    // value keeps its initial range.
    if (const char* comma = std::strchr(params, ',')) {
      std::string lo(params, std::min<std::size_t>(static_cast<std::size_t>(comma - params), 63));
      v->SetAttribute(KeywordHash("min"), lo.c_str());
      v->SetAttribute(KeywordHash("max"), comma + 1);
    }
    return v;
  }
  if (h == KeywordHash("curve_linear") || h == KeywordHash("curve_spline")) {
    DynamicAttribute* v = mgr->CreateDynamicAttribute(DynamicAttribute::kCurved);
    v->SetInterpolationType(h == KeywordHash("curve_spline") ? DynamicAttribute::kSpline
                                                             : DynamicAttribute::kLinear);
    v->SetAttribute(KeywordHash("point_list"), params);
    return v;
  }
  return mgr->CreateDynamicAttribute(DynamicAttribute::kFixed);
}

std::string ParticleAttribute::GetDynamicAttribute(const DynamicAttribute* value, float fallback) {
  if (!value) return "fixed:" + ParticleHelper::ToString(fallback);
  switch (value->GetKind()) {
    case DynamicAttribute::kFixed:
      return "fixed:" + ParticleHelper::ToString(value->GetFixedValue());
    case DynamicAttribute::kRandom:
      return "random:" + ParticleHelper::ToString(value->GetMin()) + "," +
             ParticleHelper::ToString(value->GetMax());
    case DynamicAttribute::kCurved: {
      std::string text = value->GetInterpolationType() == DynamicAttribute::kSpline
                             ? "curve_spline:"
                             : "curve_linear:";
      // Every point is followed by "|", the last one included.
      for (const auto& p : value->GetControlPoints()) text += ParticleHelper::ToString(p) + "|";
      return text;
    }
    default:
      return "fixed:" + ParticleHelper::ToString(fallback);
  }
}

// Writes even an empty text, as no default is compared here. The element must come from the
// document that owns the parent, or tinyxml2 will not insert it.
void ScriptWriter::Text(const char* name, const std::string& text) {
  tinyxml2::XMLElement* e = doc_->NewElement(name);
  e->SetText(text.c_str());
  element_->InsertEndChild(e);
}

// An omitted value is restored only by the reader's starting state, so the default passed must
// match the field's initial value, as 1 does for "affect_end".
void ScriptWriter::Float(const char* name, float v, float def) {
  if (!ParticleHelper::IsEqual(v, def)) Text(name, ParticleHelper::ToString(v));
}
void ScriptWriter::Int(const char* name, int v, int def) {
  if (v != def) Text(name, ParticleHelper::ToString(v));
}
void ScriptWriter::Bool(const char* name, bool v, bool def) {
  if (v != def) Text(name, ParticleHelper::ToString(v));
}
void ScriptWriter::Vector2(const char* name, const Vec2& v, const Vec2& def) {
  if (!ParticleHelper::IsEqual(v, def)) Text(name, ParticleHelper::ToString(v));
}
void ScriptWriter::Vector3(const char* name, const Vec3& v, const Vec3& def) {
  if (!ParticleHelper::IsEqual(v, def)) Text(name, ParticleHelper::ToString(v));
}
void ScriptWriter::Color(const char* name, const Color4F& v, const Color4F& def) {
  if (!ParticleHelper::IsEqual(v, def)) Text(name, ParticleHelper::ToString(v));
}

// Only a fixed value is compared with the default; a random or curved one is written even if it
// always yields that number. Pass-through values are skipped like null.
void ScriptWriter::Dyn(const char* name, const DynamicAttribute* value, float def) {
  if (!value || value->GetKind() == DynamicAttribute::kPassThrough) return;
  if (value->GetKind() == DynamicAttribute::kFixed &&
      ParticleHelper::IsEqual(value->GetFixedValue(), def))
    return;
  tinyxml2::XMLElement* e = doc_->NewElement("dyn");
  e->SetAttribute("type", name);
  value->SaveScript(doc_, e);
  element_->InsertEndChild(e);
}

void ReplaceDynamic(DynamicAttribute*& slot, DynamicAttribute* value) {
  // Storing the same pointer again must do nothing, otherwise the slot would keep a deleted value.
  if (slot == value) return;
  delete slot;
  slot = value;
}

}  // namespace particle_system
