// The skeleton description that `rrtool skeleton build` writes a skeleton file from and that
// `rrtool mesh from-obj --skeleton` binds an OBJ file's groups to (tools/README.md).
#include "tools/rrtool/skeleton_desc.h"

#include <tinyxml2.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace rrtool {
namespace {

constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;

std::string At(const tinyxml2::XMLElement* e) {
  return "line " + std::to_string(e->GetLineNum()) + ": <" + e->Name() + "> ";
}

// `count` numbers separated by white space; false when there are more, fewer or a non-number.
bool Numbers(const char* text, std::size_t count, float* out) {
  std::istringstream in(text);
  std::string word;
  std::size_t n = 0;
  while (in >> word) {
    // A further word after the last wanted number is an error, and this test also keeps the write
    // below inside out.
    if (n == count) return false;
    // strtof sets errno on a range error but does not clear it on success, so an old value must
    // not remain.
    errno = 0;
    char* end = nullptr;
    const float v = std::strtof(word.c_str(), &end);
    // The whole word must be used up, so "12px" fails at the p. strtof accepts "inf" and "nan",
    // which isfinite then refuses.
    if (errno || !end || *end != '\0' || !std::isfinite(v)) return false;
    // Numbers are stored as they are read, so a failed call can leave out partly overwritten.
    // Callers give up on false and do not use it.
    out[n++] = v;
  }
  return n == count;
}

// Reads the attribute `name` of `e` as `count` numbers into out (left as it is when absent).
bool Optional(const tinyxml2::XMLElement* e, const char* name, std::size_t count, float* out,
              std::string& error) {
  const char* text = e->Attribute(name);
  if (!text) return true;
  if (Numbers(text, count, out)) return true;
  error = At(e) + name + " is not " + std::to_string(count) + " number" + (count > 1 ? "s" : "");
  return false;
}

// Turns one <key> into a rotation, scale and translation for the bone's vertices. The pivot comes
// from the enclosing track. k is filled only after the checks have passed.
bool ReadKey(const tinyxml2::XMLElement* e, const engine::Vec3& pivot,
             mesh::SkeletonWriter::KeyFrameRecord& k, std::string& error) {
  float time = 0.0f;
  // Optional treats an absent attribute as success, so a required one needs its own test.
  if (!e->Attribute("time")) {
    error = At(e) + "time is missing";
    return false;
  }
  // These defaults describe no change: zero degrees about z, no move and scale 1. A key with only
  // a time therefore gets a zero translation, whatever the pivot.
  float turn = 0.0f, rotate[4] = {0, 0, 1, 0}, move[3] = {0, 0, 0}, scale[3] = {1, 1, 1};
  if (!Optional(e, "time", 1, &time, error) || !Optional(e, "turn", 1, &turn, error) ||
      !Optional(e, "rotate", 4, rotate, error) || !Optional(e, "move", 3, move, error) ||
      !Optional(e, "scale", 3, scale, error))
    return false;
  if (time < 0.0f) {
    error = At(e) + "time is negative";
    return false;
  }
  if (e->Attribute("turn") && e->Attribute("rotate")) {
    error = At(e) + "has both turn and rotate";
    return false;
  }
  // turn is the short form for a rotation about z. rotate holds the axis in its first three
  // numbers and the degrees in the fourth.
  const engine::Vec3 axis =
      e->Attribute("turn") ? engine::Vec3(0, 0, 1) : engine::Vec3(rotate[0], rotate[1], rotate[2]);
  const float degrees = e->Attribute("turn") ? turn : rotate[3];
  // A zero axis has no direction to turn about. The default axis and the one for turn are never
  // zero, so only rotate is tested.
  if (e->Attribute("rotate") && axis.length() <= 0.0f) {
    error = At(e) + "rotate has a zero axis";
    return false;
  }
  k.time = time;
  k.rotation = engine::Quaternion::fromAxisAngle(axis, degrees * kDegToRad);
  k.scale = engine::Vec3(scale[0], scale[1], scale[2]);
  // The skinning moves a vertex v of the bone to S * R * v + t (the scale after the rotation):
  // turning and scaling about the pivot p and then moving by m gives t = p - S * R * p + m.
  const engine::Vec3 rp = k.rotation.rotate(pivot);
  // For pivot (9, 26, 0), turn 180, scale 1 and no move, R * p is (-9, -26, 0) and t is (18, 52,
  // 0). A vertex on the pivot goes to -9 + 18 = 9 and -26 + 52 = 26, so it stays in place.
  k.translation =
      engine::Vec3(pivot.x - k.scale.x * rp.x + move[0], pivot.y - k.scale.y * rp.y + move[1],
                   pivot.z - k.scale.z * rp.z + move[2]);
  return true;
}

// Needs desc.bones complete, because tracks name their bones and are stored by handle. On failure
// a may be half filled, and the caller drops it.
bool ReadAnimation(const tinyxml2::XMLElement* e, const SkeletonDesc& desc,
                   mesh::SkeletonWriter::AnimationRecord& a, std::string& error) {
  const char* name = e->Attribute("name");
  if (!name || !*name) {
    error = At(e) + "name is missing";
    return false;
  }
  a.name = name;
  if (!e->Attribute("length")) {
    error = At(e) + "length is missing";
    return false;
  }
  if (!Optional(e, "length", 1, &a.length, error)) return false;
  if (a.length <= 0.0f) {
    error = At(e) + "length is not positive";
    return false;
  }
  for (const tinyxml2::XMLElement* t = e->FirstChildElement(); t; t = t->NextSiblingElement()) {
    if (std::string(t->Name()) != "track") {
      error = At(t) + "is not a track";
      return false;
    }
    const char* bone = t->Attribute("bone");
    // A track without a bone attribute takes the same path as an unknown name, and the message
    // then shows an empty name.
    const auto found = bone ? desc.bones.find(bone) : desc.bones.end();
    if (found == desc.bones.end()) {
      error = At(t) + "bone \"" + (bone ? bone : "") + "\" is not a bone of the skeleton";
      return false;
    }
    float p[3] = {0, 0, 0};
    if (!Optional(t, "pivot", 3, p, error)) return false;
    mesh::SkeletonWriter::TrackRecord track;
    track.handle = found->second;
    for (const tinyxml2::XMLElement* k = t->FirstChildElement(); k; k = k->NextSiblingElement()) {
      if (std::string(k->Name()) != "key") {
        error = At(k) + "is not a key";
        return false;
      }
      mesh::SkeletonWriter::KeyFrameRecord key;
      if (!ReadKey(k, engine::Vec3(p[0], p[1], p[2]), key, error)) return false;
      // A key exactly at the end is allowed: with length 0.8, time 0.8 passes and 0.9 is refused.
      if (key.time > a.length) {
        error = At(k) + "time is past the animation's length";
        return false;
      }
      // Equal times pass, so two keys may share a moment. Times 0, 0.4, 0.2 fail at the third key.
      if (!track.keyframes.empty() && key.time < track.keyframes.back().time) {
        error = At(k) + "time comes before the key above it";
        return false;
      }
      track.keyframes.push_back(key);
    }
    if (track.keyframes.empty()) {
      error = At(t) + "has no key";
      return false;
    }
    a.tracks.push_back(std::move(track));
  }
  return true;
}

}  // namespace

// Works in two passes, bones first, so an animation may stand above the bones it uses. After a
// false return out may be partly filled and must not be used.
bool ReadSkeletonDesc(const std::string& text, const std::string& path, SkeletonDesc& out,
                      std::string& error) {
  tinyxml2::XMLDocument doc;
  if (doc.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS) {
    error = std::string("not well-formed XML (") + doc.ErrorStr() + ")";
    return false;
  }
  const tinyxml2::XMLElement* root = doc.RootElement();
  if (!root || std::string(root->Name()) != "skeleton") {
    error = "the root element is not <skeleton>";
    return false;
  }
  // Clears what an earlier call left, since the duplicate checks and handles below depend on
  // starting empty.
  out = SkeletonDesc();
  if (const char* link = root->Attribute("name")) {
    out.link = link;
  } else {
    // The skeleton is named after its description: creature.xml describes creature.skeleton.
    std::string base = path.substr(path.find_last_of('/') + 1);
    const std::size_t dot = base.find_last_of('.');
    // A leading dot does not count as an extension, so ".xml" gives ".xml.skeleton" and not a bare
    // ".skeleton".
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    out.link = base + ".skeleton";
  }
  for (const tinyxml2::XMLElement* e = root->FirstChildElement("bone"); e;
       e = e->NextSiblingElement("bone")) {
    const char* name = e->Attribute("name");
    if (!name || !*name) {
      error = At(e) + "name is missing";
      return false;
    }
    if (out.bones.count(name)) {
      error = At(e) + "name \"" + name + "\" is used already";
      return false;
    }
    // At most 65535 bones are taken, with handles 0 to 65534, so that both the handles and their
    // count fit in 16 bits.
    if (out.writer.bones.size() >= 0xFFFF) {
      error = At(e) + "is one bone too many";
      return false;
    }
    // At rest every bone sits at the model origin, unturned: a key's turn, scale and move then
    // say exactly where the bone's vertices go.
    mesh::SkeletonWriter::BoneRecord b;
    // The handle is the bone's index in writer.bones, so the order of the <bone> elements decides
    // it. Inserting one shifts the handles after it.
    b.handle = std::uint16_t(out.writer.bones.size());
    out.bones[name] = b.handle;
    out.writer.bones.push_back(b);
  }
  if (out.writer.bones.empty()) {
    error = "the skeleton has no <bone>";
    return false;
  }
  // The second pass visits every child, so a misspelt element is reported and not silently
  // ignored.
  for (const tinyxml2::XMLElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
    const std::string kind = e->Name();
    if (kind == "bone") continue;
    if (kind != "animation") {
      error = At(e) + "is neither a bone nor an animation";
      return false;
    }
    mesh::SkeletonWriter::AnimationRecord a;
    if (!ReadAnimation(e, out, a, error)) return false;
    // Animation names must be unique within the skeleton, as bone names are.
    for (const auto& other : out.writer.animations) {
      if (other.name == a.name) {
        error = At(e) + "name \"" + a.name + "\" is used already";
        return false;
      }
    }
    out.writer.animations.push_back(std::move(a));
  }
  return true;
}

}  // namespace rrtool
