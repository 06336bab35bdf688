/*
 * Makes particle effects by name and runs each as a scene node that times, moves and draws a list
 * of techniques. Create looks up or parses the template, CopyData makes a system from it, and
 * AssignFrom copies the settings and techniques and registers the copy for updates. An update
 * advances the clock, ends a system whose time is up, refreshes the world transform and then
 * updates the techniques. Drawing goes through DrawTechniques, called by the system for its own
 * render group and by helper nodes for the techniques' other groups. Templates are of the same
 * class but neither update nor draw.
 */
#include "particle_system/my_particle_system.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/log.h"
#include "particle_system/particle_data_manager.h"
#include "particle_system/particle_renderer.h"
#include "particle_system/particle_technique.h"
#include "world/scene/game_scene.h"

namespace particle_system {

using H = ParticleHelper;

MyParticleSystem::MyParticleSystem() = default;

// A stand-in for the system in another render group of the scene: drawn when that group is,
// it visits the system's techniques that belong to the group. The system keeps a reference and
// clears `system_` before it goes.
class MyParticleSystem::GroupNode : public engine::Node {
 public:
  GroupNode(MyParticleSystem* system, int group) : system_(system), group_(group) {}
  int group() const { return group_; }
  void Detach() { system_ = nullptr; }

  void draw(engine::Renderer* renderer, const engine::Mat4& transform, std::uint32_t) override {
    if (!system_ || !system_->isVisible() || !system_->getParent()) return;
    // Every render group stands at the origin of the scene, so the group's transform (this
    // node's own placement taken off) times the system's placement is the model-view the
    // system had in its own group (world groups share one camera).
    const engine::Mat4 group_transform = transform * getNodeToParentTransform().getInversed();
    system_->DrawTechniques(renderer, group_transform * system_->getNodeToParentTransform(),
                            group_);
  }

 private:
  MyParticleSystem* system_;
  int group_;
};

MyParticleSystem::~MyParticleSystem() {
  RemoveTechniqueGroups();
  techniques_.clear();
}

void MyParticleSystem::PlaceTechniqueGroups() {
  // Starting afresh lets this be called again after a change of scene or techniques without
  // doubling nodes.
  RemoveTechniqueGroups();
  if (!scene_) return;
  for (const auto& t : techniques_) {
    const int g = t->GetRenderGroup(render_group_);
    if (g == render_group_ || HasGroupNode(g)) continue;
    auto* node = new GroupNode(this, g);
    group_nodes_.push_back(node);
    scene_->addToRenderGroup(node, g);
  }
}

void MyParticleSystem::RemoveTechniqueGroups() {
  for (GroupNode* node : group_nodes_) {
    // Detached first, so a node that something else still holds draws nothing from here on.
    // Leaving the parent drops the scene's reference, and release gives up the one from new.
    node->Detach();
    node->removeFromParent();
    node->release();
  }
  group_nodes_.clear();
}

bool MyParticleSystem::HasGroupNode(int group) const {
  for (const GroupNode* node : group_nodes_)
    if (node->group() == group) return true;
  return false;
}

// An empty system without techniques: unlike Create it reads no template, and it is not registered
// for updates. Autoreleased, so the caller has to retain it or give it a parent.
MyParticleSystem* MyParticleSystem::create(const std::string& name) {
  auto* s = new MyParticleSystem();
  s->template_name_ = name.substr(0, 63);
  s->autorelease();
  return s;
}

// Not autoreleased: the caller owns the reference. The template flag is what keeps the system from
// updating and drawing.
MyParticleSystem* MyParticleSystem::NewTemplate(const std::string& name) {
  auto* s = new MyParticleSystem();
  s->template_name_ = name.substr(0, 63);
  s->is_template_ = true;
  return s;
}

MyParticleSystem* MyParticleSystem::Create(const std::string& name, world::GameScene* scene,
                                           int group) {
  if (name.empty()) return nullptr;
  ParticleDataManager* mgr = ParticleDataManager::SharedParticleDataMgr();
  MyParticleSystem* tpl = mgr->GetTemplate(name);
  if (!tpl) {
    // With a directory of 200 characters, a name of 51 gives 200 + 51 + 4 = 255 and is still
    // parsed; one more character leads to the empty effect.
    const std::string path = mgr->GetScriptDirectory() + name + ".xml";
    // A path that does not fit the 255-character script path is refused, not truncated:
    // a truncated path could name another effect's script.
    if (path.size() <= 255) tpl = mgr->ParseScript(path, name);
    if (!tpl) {
      engine::log("Create MyParticleSystem Error %s", path.c_str());
      tpl = mgr->GetTemplate(ParticleDataManager::kEmptyTemplateName);
    }
  }
  // An unreadable script still yields a system; null comes back only for an empty name or when
  // even the empty template is missing.
  if (!tpl) return nullptr;
  return CopyData(tpl, scene, group);
}

MyParticleSystem* MyParticleSystem::CopyData(MyParticleSystem* from, world::GameScene* scene,
                                             int group) {
  if (!from) return nullptr;
  auto* s = new MyParticleSystem();
  s->template_name_ = from->template_name_;
  s->AssignFrom(*from);
  // Set after AssignFrom, which has just copied the source's group. The member is an unsigned
  // char, so groups must lie within 0 to 255.
  s->render_group_ = static_cast<unsigned char>(group);
  s->scene_ = scene;
  s->autorelease();
  if (scene) {
    // The scene is recorded above before this point, since PlaceTechniqueGroups does nothing
    // without one. With no scene given, the first update under a parent finds it.
    scene->addToRenderGroup(s, group);
    s->PlaceTechniqueGroups();
  }
  // A copy plays once, whatever the template says; a caller that wants it endless calls
  // SetCycle(true) afterwards, as the map effects do. The time-out is set along with it, because
  // the copied one may belong to a cyclic template.
  s->cyclic_ = false;
  s->time_out_ = s->cycle_total_time_;
  return s;
}

void MyParticleSystem::AssignFrom(const MyParticleSystem& o) {
  // The source must be another system: the own techniques are dropped before the source's are
  // read. Position, rotation and the enabled state are not copied, and the clock starts at 0.
  techniques_.clear();
  render_group_ = o.render_group_;
  for (const auto& t : o.techniques_) CreateTechnique(t.get());
  template_name_ = o.template_name_;
  elapsed_ = 0.0f;
  time_out_ = o.time_out_;
  cyclic_ = o.cyclic_;
  scale_ = o.scale_;
  cycle_total_time_ = o.cycle_total_time_;
  if (!cyclic_) time_out_ = cycle_total_time_;
  bound_ = o.bound_;
  speed_scale_ = o.speed_scale_;
  time_scale_ = o.time_scale_;
  if (!is_template_) RegisterUpdate();
}

void MyParticleSystem::RegisterUpdate() {
  if (!is_template_) scheduleUpdate();
}

ParticleTechnique* MyParticleSystem::CreateTechnique() {
  // The vector holds pointers, so the returned technique stays where it is when more are added or
  // the order changes; it is valid until destroyed.
  techniques_.emplace_back(new ParticleTechnique(this));
  return techniques_.back().get();
}

ParticleTechnique* MyParticleSystem::CreateTechnique(const ParticleTechnique* source) {
  ParticleTechnique* t = CreateTechnique();
  if (source) source->CopyAttributesTo(t);
  return t;
}

void MyParticleSystem::DestoryTechnique(int index) {
  if (index < 0 || index >= GetNumTechniques()) return;
  // Later techniques move down by one index, and pointers to the destroyed one become invalid.
  techniques_.erase(techniques_.begin() + index);
}

bool MyParticleSystem::InsertTechnique(int from, int to) {
  const int n = GetNumTechniques();
  // The target is a gap in the old order, from 0 to n, so the gaps just before and just after the
  // technique mean no move and return false.
  if (from == to || to == from + 1 || from < 0 || from >= n || to < 0 || to > n) return false;
  std::unique_ptr<ParticleTechnique> t = std::move(techniques_[static_cast<std::size_t>(from)]);
  techniques_.erase(techniques_.begin() + from);
  // Removing the technique shifts the later gaps down by one. In A B C D, moving 0 to 3 leaves B C
  // D and inserts at 2, giving B C A D; moving 3 to 1 needs no shift and gives A D B C.
  const int at = to > from ? to - 1 : to;
  techniques_.insert(techniques_.begin() + at, std::move(t));
  return true;
}

ParticleTechnique* MyParticleSystem::GetTechnique(int index) const {
  return index >= 0 && index < GetNumTechniques()
             ? techniques_[static_cast<std::size_t>(index)].get()
             : nullptr;
}

int MyParticleSystem::GetIndexTechnique(const std::string& name) const {
  for (std::size_t i = 0; i < techniques_.size(); ++i)
    if (techniques_[i]->GetName() == name) return static_cast<int>(i);
  return -1;
}

void MyParticleSystem::SetEnabled(bool enabled) {
  enabled_ = enabled;
  // Changes the node alone; the techniques' own visibility is left as it was, unlike in this
  // class's setVisible. Enabling also restarts the clock, so a system that had ended gets its full
  // time again.
  Node::setVisible(enabled);
  if (enabled) elapsed_ = 0.0f;
}

void MyParticleSystem::ResetData() {
  for (auto& t : techniques_) t->ResetData();
  elapsed_ = 0.0f;
  // Undoes the disabling at the end of a run. The node's visibility is not touched, so a system
  // hidden by its time-out has to be shown as well.
  enabled_ = true;
  // Takes back a mirroring done by negative scale: x of -1.5 becomes 1.5. The z scale keeps its
  // sign.
  scale_.x = std::fabs(scale_.x);
  scale_.y = std::fabs(scale_.y);
  RegisterUpdate();
}

void MyParticleSystem::SetStopEmitted(bool stop) {
  for (auto& t : techniques_) t->SetStopEmitted(stop);
}

void MyParticleSystem::SetLocalSpace(int mode) {
  for (auto& t : techniques_) t->NotityLocalSpace(mode);
}

void MyParticleSystem::SetParticleSystemScale(float x, float y, float z) { scale_ = Vec3(x, y, z); }

void MyParticleSystem::SetRotation(const engine::Quaternion& q) { rotation_ = q; }

void MyParticleSystem::SetZRotation(float radians) {
  rotation_ = engine::Quaternion::fromAxisAngle(Vec3(0, 0, 1), radians);
}

void MyParticleSystem::setPosition(const engine::Vec2& p) {
  if (p.x == getPositionX() && p.y == getPositionY()) return;
  Node::setPosition(p);
}

void MyParticleSystem::setPosition(float x, float y, float z) {
  // The height is kept apart from the 2D node position and enters through the translation in
  // RefreshWorldTransform and DrawTechniques.
  z_ = z;
  setPosition(engine::Vec2(x, y));
}

void MyParticleSystem::SetWorldTransform(const engine::Mat4& m) {
  world_transform_ = m;
  // From now on RefreshWorldTransform leaves the matrix alone, so moving the node no longer
  // changes it. Drawing still goes by the node's placement.
  world_set_directly_ = true;
}

void MyParticleSystem::setVisible(bool visible) {
  Node::setVisible(visible);
  for (auto& t : techniques_) t->setVisible(visible);
}

void MyParticleSystem::SetCycle(bool cyclic) {
  cyclic_ = cyclic;
  // The clock is not reset: with 5 seconds elapsed and a total of 3, an enabled system ends at its
  // next update.
  if (!cyclic) time_out_ = cycle_total_time_;
}

int MyParticleSystem::GetTotalNum() const {
  int n = 0;
  for (const auto& t : techniques_) n += t->GetVisualParticleQuota();
  return n;
}

int MyParticleSystem::GetTotalActiveNum() const {
  int n = 0;
  for (const auto& t : techniques_) n += static_cast<int>(t->GetNumActiveParticles());
  return n;
}

void MyParticleSystem::ChangeTexExtension(const std::string& ext) {
  for (auto& t : techniques_) {
    ParticleRenderer* r = t->GetRender();
    if (!r) continue;
    const std::string& name = r->GetTextureName();
    const std::size_t dot = name.rfind('.');
    // Names without a dot, or with one only at the start, have no extension to change and are
    // passed over.
    if (dot == std::string::npos || dot == 0) continue;
    // The extension comes without a dot: for "fire.png" the dot is at 4, the first 5 characters
    // are "fire." and "pvr" makes "fire.pvr". The new string is complete before the renderer
    // replaces the name it was read from.
    r->SetMaterialTexture(name.substr(0, dot + 1) + ext);
  }
}

void MyParticleSystem::RefreshWorldTransform() {
  if (world_set_directly_) return;
  const engine::Mat4 node = getNodeToWorldTransform();
  // Read from the right: scale, rotation, height, then the node's own place, the same order as in
  // DrawTechniques.
  world_transform_ = node * engine::Mat4::translation(0, 0, z_) * rotation_.toMat4() *
                     engine::Mat4::scale(scale_.x, scale_.y, scale_.z);
}

void MyParticleSystem::AdoptScene() {
  // The nearest scene above wins. When there is none, scene_ stays null and the next update looks
  // again.
  for (engine::Node* n = getParent(); n; n = n->getParent()) {
    if (auto* scene = dynamic_cast<world::GameScene*>(n)) {
      scene_ = scene;
      PlaceTechniqueGroups();
      return;
    }
  }
}

void MyParticleSystem::update(float dt) {
  if (is_template_ || !enabled_) return;
  // Here rather than on entering the scene: placing the stand-ins changes render groups,
  // which the scene may be walking while it enters.
  if (!scene_ && getParent()) AdoptScene();
  // The clock runs on scaled time: at a time scale of 2, a total of 3 is used up in 1.5 real
  // seconds. It also runs while the system is hidden, because visibility is checked further down.
  elapsed_ += dt * time_scale_;
  if (!cyclic_ && elapsed_ >= time_out_) {
    enabled_ = false;
    Node::setVisible(false);
    if (play_end_) {
      // The listener may drop the last reference to this system; keep it alive until we return.
      retain();
      // A copy is called because the listener may set or clear play_end_, which would destroy the
      // function while it runs.
      PlayEndListener listener = play_end_;
      listener();
      release();
    }
    return;
  }
  if (!isVisible()) return;
  RefreshWorldTransform();
  // The stand-ins sort in their groups where the system stands.
  for (GroupNode* node : group_nodes_) node->setPosition(getPosition().x, getPosition().y);
  for (auto& t : techniques_) t->Update(dt * time_scale_);
}

void MyParticleSystem::draw(engine::Renderer* renderer, const engine::Mat4& transform,
                            std::uint32_t) {
  if (is_template_) return;
  DrawTechniques(renderer, transform, group_nodes_.empty() ? -1 : render_group_);
}

void MyParticleSystem::DrawTechniques(engine::Renderer* renderer, const engine::Mat4& transform,
                                      int group) {
  // The view the node's world lives in: what the visit started from.
  camera_transform_ = transform * getWorldToNodeTransform();
  // Built from the transform handed in, not from world_transform_, so a matrix given to
  // SetWorldTransform does not move what is drawn here.
  const engine::Mat4 world = transform * engine::Mat4::translation(0, 0, z_) * rotation_.toMat4() *
                             engine::Mat4::scale(scale_.x, scale_.y, scale_.z);
  for (auto& t : techniques_) {
    if (group != -1) {
      const int own = t->GetRenderGroup(render_group_);
      // A technique whose group has no stand-in (added after placing, or the system's group
      // changed since) is drawn with the system rather than not at all.
      const bool here = own == group || (group == render_group_ && !HasGroupNode(own));
      if (!here) continue;
    }
    t->Visit(renderer, world, camera_transform_, getGlobalZOrder());
  }
}

// --- keywords ---

bool MyParticleSystem::SetAttribute(unsigned int h, const char* text) {
  if (h == KeywordHash("is_cycle")) {
    SetCycle(H::ParseBool(text));
  } else if (h == KeywordHash("cycle_total_time")) {
    cycle_total_time_ = H::ParseFloat(text);
    // Together with SetCycle this makes the order of the two keywords irrelevant: whichever comes
    // last brings the time-out in line.
    if (!cyclic_) time_out_ = cycle_total_time_;
  } else if (h == KeywordHash("ps_scale")) {
    scale_ = H::ParseVec3(text, Vec3(1, 1, 1));
  } else if (h == KeywordHash("scale_time")) {
    // The floor keeps the clock moving forward: with 0 a system would stand still and not reach
    // its time-out, and a negative scale would run it backwards.
    time_scale_ = std::max(H::ParseFloat(text), 0.00001f);
  } else if (h == KeywordHash("scale_speed")) {
    speed_scale_ = std::max(H::ParseFloat(text), 0.0001f);
  } else if (h == KeywordHash("bound")) {
    bound_ = H::ParseRect(text);
  } else if (h == KeywordHash("template_name")) {
    template_name_ = H::Truncate(text, 63);
  } else {
    return false;
  }
  return true;
}

bool MyParticleSystem::GetAttribute(const char* k, char* buffer, std::size_t capacity) const {
  std::string out;
  auto is = [k](const char* n) { return std::strcmp(k, n) == 0; };
  if (is("is_cycle"))
    out = H::ToString(cyclic_);
  else if (is("cycle_total_time"))
    out = H::ToString(cycle_total_time_);
  else if (is("ps_scale"))
    out = H::ToString(scale_);
  else if (is("scale_time"))
    out = H::ToString(time_scale_);
  else if (is("scale_speed"))
    out = H::ToString(speed_scale_);
  else if (is("bound"))
    out = H::ToString(bound_);
  else if (is("template_name"))
    out = template_name_;
  else if (is("tech_name_list")) {
    // Each name is followed by a bar, the last one too: "smoke|spark|".
    for (const auto& t : techniques_) out += t->GetName() + "|";
  } else if (is("texture_list")) {
    for (const auto& t : techniques_)
      if (t->GetRender()) out += t->GetRender()->GetTextureName() + "|";
  } else if (is("mesh_list") || is("emitted_ps_list")) {
    const char* key = is("mesh_list") ? "mesh_name" : "ps_template";
    for (const auto& t : techniques_) {
      char value[256];
      // Renderers that do not know the key add nothing, so positions in this list need not match
      // technique indices.
      if (t->GetRender() && t->GetRender()->GetAttribute(key, value, sizeof value))
        out += std::string(value) + "|";
    }
  } else {
    return false;
  }
  return H::WriteText(buffer, capacity, out);
}

std::vector<std::string> MyParticleSystem::Keywords() const {
  // The keywords SetAttribute accepts; the list keywords of GetAttribute are derived and can only
  // be read.
  return {"is_cycle", "cycle_total_time", "ps_scale", "scale_time", "scale_speed",
          "bound",    "template_name"};
}

void MyParticleSystem::SaveScript(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* root) const {
  // Written whatever its value. The template name is not saved, so whoever loads the script has to
  // supply it.
  root->SetAttribute("is_cycle", cyclic_ ? "true" : "false");
  ScriptWriter w(doc, root);
  w.Vector3("ps_scale", scale_, Vec3(1, 1, 1));
  w.Float("scale_time", time_scale_, 1.0f);
  w.Float("scale_speed", speed_scale_, 1.0f);
  w.Text("bound", H::ToString(bound_));
  w.Float("cycle_total_time", cycle_total_time_, 3.0f);
  for (const auto& t : techniques_) {
    // The document owns the element, so it is not deleted here; root has to belong to the same
    // document for the insertion to work.
    tinyxml2::XMLElement* e = doc->NewElement("Technique");
    t->SaveScript(doc, e);
    root->InsertEndChild(e);
  }
}

}  // namespace particle_system
