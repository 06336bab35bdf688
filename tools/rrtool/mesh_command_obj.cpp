// The OBJ reader of `rrtool mesh from-obj`: enough of the Wavefront format for a team without
// an exporter to make a static mesh.
//
//   v x y z [r g b [a]]   position, with an optional vertex colour (components 0 to 1)
//   vt u [v [w]]          texture coordinates, taken as written
//   f a b c ...           a face of 3 or more corners "p", "p/t", "p/t/n" or "p//n" (1-based;
//                         negative counts back from the last one read); polygons become a fan
//   usemtl name           the material text of the mesh (the first one given)
//   g name                with a skeleton: the faces that follow move with the bone `name`
//                         ("g" alone or "g default": with none); a vertex used by faces of
//                         several bones is shared among them with equal weights (4 at most)
// Other statements (normals, smoothing, lines; groups without a skeleton) are passed over.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tools/rrtool/mesh_command.h"

namespace rrtool {
namespace {

struct Position {
  float x, y, z;
  float rgba[4];
  bool coloured;
};

bool ParseFloat(const std::string& word, float& value) {
  if (word.empty()) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtof(word.c_str(), &end);
  return errno == 0 && end && *end == '\0' && std::isfinite(value);
}

// A 1-based or negative OBJ index into a list of `count`; -1 when it names nothing.
long ResolveIndex(const std::string& word, std::size_t count) {
  if (word.empty()) return -1;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(word.c_str(), &end, 10);
  if (errno || !end || *end != '\0' || v == 0) return -1;
  const long resolved = v > 0 ? v - 1 : long(count) + v;
  return resolved >= 0 && std::size_t(resolved) < count ? resolved : -1;
}

std::uint8_t ColourByte(float c) {
  c = c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c);
  return static_cast<std::uint8_t>(std::lround(c * 255.0f));
}

}  // namespace

bool ReadObj(const std::string& text, mesh::MeshWriter& out, std::string& error,
             const std::map<std::string, std::uint16_t>* bones) {
  std::vector<Position> positions;
  std::vector<std::pair<float, float>> uvs;
  std::vector<std::pair<long, long>> corners;  // (position, texcoord or -1) per output vertex
  std::map<std::pair<long, long>, std::uint16_t> vertexOf;
  std::vector<std::uint16_t> indices;
  std::string material;
  bool coloured = false;
  int bone = -1;                                // of the faces being read
  std::vector<std::set<std::uint16_t>> boneOf;  // per output vertex

  std::istringstream in(text);
  std::string line;
  for (unsigned number = 1; std::getline(in, line); ++number) {
    const std::string where = "line " + std::to_string(number) + ": ";
    const std::size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string key;
    if (!(words >> key)) continue;
    std::vector<std::string> args;
    for (std::string w; words >> w;) args.push_back(w);

    if (key == "v") {
      Position p{0, 0, 0, {1, 1, 1, 1}, false};
      float f[7];
      const std::size_t n = args.size();
      if (!(n == 3 || n == 6 || n == 7)) {
        error = where + "a vertex has 3 coordinates, optionally followed by 3 or 4 colour values";
        return false;
      }
      for (std::size_t i = 0; i < n; ++i) {
        if (!ParseFloat(args[i], f[i])) {
          error = where + "\"" + args[i] + "\" is not a number";
          return false;
        }
      }
      p.x = f[0];
      p.y = f[1];
      p.z = f[2];
      if (n >= 6) {
        p.coloured = coloured = true;
        for (std::size_t i = 3; i < n; ++i) p.rgba[i - 3] = f[i];
      }
      positions.push_back(p);
    } else if (key == "vt") {
      float u = 0, v = 0, w = 0;
      if (args.empty() || args.size() > 3 || !ParseFloat(args[0], u) ||
          (args.size() > 1 && !ParseFloat(args[1], v)) ||
          (args.size() > 2 && !ParseFloat(args[2], w))) {
        error = where + "texture coordinates are 1 to 3 numbers";
        return false;
      }
      uvs.emplace_back(u, v);
    } else if (key == "f") {
      if (args.size() < 3) {
        error = where + "a face needs at least 3 corners";
        return false;
      }
      std::vector<std::uint16_t> face;
      for (const std::string& corner : args) {
        const std::size_t s1 = corner.find('/');
        const std::string pw = corner.substr(0, s1);
        std::string tw;
        if (s1 != std::string::npos) {
          const std::size_t s2 = corner.find('/', s1 + 1);
          tw = corner.substr(s1 + 1, s2 == std::string::npos ? std::string::npos : s2 - s1 - 1);
        }
        const long p = ResolveIndex(pw, positions.size());
        const long t = tw.empty() ? -1 : ResolveIndex(tw, uvs.size());
        if (p < 0 || (!tw.empty() && t < 0)) {
          error = where + "corner \"" + corner + "\" names no vertex read so far";
          return false;
        }
        const auto key2 = std::make_pair(p, t);
        auto it = vertexOf.find(key2);
        if (it == vertexOf.end()) {
          if (corners.size() >= 65536) {
            error = where + "more than 65536 distinct vertices (indices are 16-bit)";
            return false;
          }
          it = vertexOf.emplace(key2, std::uint16_t(corners.size())).first;
          corners.push_back(key2);
        }
        face.push_back(it->second);
        if (bone >= 0) {
          if (boneOf.size() < corners.size()) boneOf.resize(corners.size());
          std::set<std::uint16_t>& used = boneOf[it->second];
          used.insert(std::uint16_t(bone));
          if (used.size() > 4) {
            error = where + "corner \"" + corner + "\" moves with more than 4 bones";
            return false;
          }
        }
      }
      for (std::size_t i = 1; i + 1 < face.size(); ++i) {
        indices.push_back(face[0]);
        indices.push_back(face[i]);
        indices.push_back(face[i + 1]);
      }
    } else if (key == "g" && bones) {
      const std::string name = args.empty() ? "default" : args[0];
      if (name == "default") {
        bone = -1;
      } else {
        const auto found = bones->find(name);
        if (found == bones->end()) {
          error = where + "group \"" + name + "\" is not a bone of the skeleton";
          return false;
        }
        bone = found->second;
      }
    } else if (key == "usemtl") {
      if (material.empty() && !args.empty()) material = args[0];
    }
  }
  if (indices.empty()) {
    error = "no faces";
    return false;
  }

  mesh::MeshWriter::SubMesh sm;
  sm.material = material.empty() ? "BaseWhite" : material;
  sm.declaration = mesh::MeshWriter::StandardDeclaration(coloured);
  sm.vertexCount = std::uint32_t(corners.size());
  const std::size_t stride = mesh::MeshWriter::VertexSizeOf(sm.declaration);
  sm.vertices.resize(corners.size() * stride);
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const Position& p = positions[std::size_t(corners[i].first)];
    const float uv[2] = {corners[i].second >= 0 ? uvs[std::size_t(corners[i].second)].first : 0,
                         corners[i].second >= 0 ? uvs[std::size_t(corners[i].second)].second : 0};
    const float xyz[3] = {p.x, p.y, p.z};
    std::uint8_t* v = sm.vertices.data() + i * stride;
    std::memcpy(v, xyz, 12);
    std::memcpy(v + 12, uv, 8);
    // Colour bytes in r, g, b, a order: what the entity reads as 4 normalised bytes.
    if (coloured)
      for (int c = 0; c < 4; ++c) v[20 + c] = ColourByte(p.rgba[c]);
  }
  sm.indices = std::move(indices);
  for (std::size_t v = 0; v < boneOf.size(); ++v)
    for (std::uint16_t b : boneOf[v])
      sm.boneAssignments.push_back({std::uint32_t(v), b, 1.0f / float(boneOf[v].size())});
  out.submeshes.clear();
  out.submeshes.push_back(std::move(sm));
  out.skeletonLink.clear();
  return true;
}

}  // namespace rrtool
