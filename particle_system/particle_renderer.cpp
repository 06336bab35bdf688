/*
 * Keeps the settings common to the particle renderers and moves them between script text, memory
 * and copies. The shared keywords are handled here, and the rest passes to the type hooks that a
 * concrete renderer overrides. Changes to texture and material go through virtual setters, so a
 * subclass can react to them.
 */
#include "particle_system/particle_renderer.h"

#include <tinyxml2.h>

#include <cstring>

#include "particle_system/particle_data_manager.h"
#include "particle_system/particle_technique.h"

namespace particle_system {

using H = ParticleHelper;

ParticleRenderer::ParticleRenderer(ParticleTechnique* technique, const std::string& type_name,
                                   int kind)
    : type_name_(type_name), kind_(kind), technique_(technique) {}

// A renderer without a technique counts as a template too.
bool ParticleRenderer::IsTemplateOwner() const { return !technique_ || technique_->IsTemplate(); }

void ParticleRenderer::SetMaterialTexture(const std::string& name) {
  // The name is cut to 63 characters before the directory is put in front, and the joined path to
  // 255. The path is fixed at this point: a later change of directory does not alter it.
  texture_name_ = name.substr(0, 63);
  full_texture_path_ =
      (ParticleDataManager::SharedParticleDataMgr()->GetTextureDirectory() + texture_name_)
          .substr(0, 255);
}

void ParticleRenderer::CopyAttributesTo(ParticleRenderer* t) const {
  // Calls the setters instead of assigning fields, so the target builds its own full path and its
  // overrides run. The quota is not copied.
  t->SetMaterialTexture(texture_name_);
  t->SetMaterialType(material_type_);
  t->add_power_ratio_ = add_power_ratio_;
  CopyTypeAttributesTo(t);
}

// An unknown keyword returns false unless the concrete renderer's SetTypeAttribute accepts it.
bool ParticleRenderer::SetAttribute(unsigned int h, const char* text) {
  if (h == KeywordHash("texture_name"))
    SetMaterialTexture(H::Truncate(text, 63));
  else if (h == KeywordHash("mat_type"))
    SetMaterialType(H::ParseInt(text));
  else if (h == KeywordHash("add_power_ratio"))
    add_power_ratio_ = H::ParseFloat(text);
  else
    return SetTypeAttribute(h, text);
  return true;
}

bool ParticleRenderer::GetAttribute(const char* k, char* buffer, std::size_t capacity) const {
  std::string out;
  if (std::strcmp(k, "texture_name") == 0)
    out = texture_name_;
  else if (std::strcmp(k, "full_tex_name") == 0)
    out = full_texture_path_;
  else if (std::strcmp(k, "mat_type") == 0)
    out = H::ToString(material_type_);
  else if (std::strcmp(k, "add_power_ratio") == 0)
    out = H::ToString(add_power_ratio_);
  else if (!GetTypeAttribute(k, &out))
    return false;
  return H::WriteText(buffer, capacity, out);
}

std::vector<std::string> ParticleRenderer::Keywords() const {
  std::vector<std::string> k = {"texture_name", "mat_type", "add_power_ratio"};
  // Type keywords follow the shared ones, the same order SaveScript writes in.
  for (auto& t : TypeKeywords()) k.push_back(t);
  return k;
}

void ParticleRenderer::SaveScript(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* e) const {
  ScriptWriter w(doc, e);
  // An empty name is left out of the script.
  if (!texture_name_.empty()) w.Text("texture_name", texture_name_);
  w.Int("mat_type", material_type_, 0);
  w.Float("add_power_ratio", add_power_ratio_, 0.0f);
  SaveTypeScript(w);
}

}  // namespace particle_system
