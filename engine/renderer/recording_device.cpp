/*
 * Stands in for a GPU by keeping state in maps and appending a Draw for every draw call. The
 * uniform setters file values under the program in use, and current() later combines them with the
 * bound textures, blend and depth state into a snapshot that the three draw methods complete. A
 * draw therefore shows the state at the time of the call, and later changes do not alter it.
 */
#include "engine/renderer/recording_device.h"

#include <cstring>

namespace engine {

// Uniforms, locations and the id counters survive, so programs created before a reset stay usable
// after it.
void RecordingDevice::reset() {
  draws.clear();
  program_changes = texture_changes = blend_changes = clears = buffer_updates = 0;
}

unsigned int RecordingDevice::createProgram(const char* vertex_src, const char* fragment_src,
                                            std::string* error) {
  for (const char* src : {vertex_src, fragment_src}) {
    // A null source fails with the same message as one containing the marker; 0 is the failure
    // value, and real ids start at 1.
    if (!src || std::strstr(src, "#error")) {
      if (error) *error = "0:1(1): preprocessor error: #error";
      return 0;
    }
  }
  return next_program_++;
}

int RecordingDevice::uniformLocation(unsigned int program, const char* name) {
  auto key = std::make_pair(program, std::string(name));
  auto it = locations_.find(key);
  if (it != locations_.end()) return it->second;
  // Numbers run on across programs: the first name asked for gets 0, the next new pair 1, even
  // under another program. Unknown names get a location too.
  int loc = int(locations_.size());
  locations_[key] = loc;
  return loc;
}

void RecordingDevice::setUniformInt(int location, int value) {
  uniforms[{program_, location}] = {float(value)};
}

void RecordingDevice::setUniformFloats(int location, int components, const float* values) {
  uniforms[{program_, location}] = std::vector<float>(values, values + components);
}

void RecordingDevice::setUniformMat4(int location, const float* m) {
  uniforms[{program_, location}] = std::vector<float>(m, m + 16);
}

RecordingDevice::Draw RecordingDevice::current() const {
  // Positional, so the values must follow the order of Draw's fields; -1 means no colour offset
  // was given.
  Draw d{program_, textures_[0], textures_[1], blend_, depth_ == 1, {}, 0, false, {}, 0, -1};
  // Looked up with find, because uniformLocation would add an entry and this method is const.
  auto loc = locations_.find({program_, "u_MVPMatrix"});
  if (loc != locations_.end()) {
    auto u = uniforms.find({program_, loc->second});
    if (u != uniforms.end()) d.mvp = u->second;
  }
  return d;
}

void RecordingDevice::drawStream(const V3F_C4B_T2F* vertices, std::size_t vertex_count,
                                 const std::uint16_t*, std::size_t index_count) {
  Draw d = current();
  if (keep_vertices) d.vertices.assign(vertices, vertices + vertex_count);
  d.index_count = index_count;
  draws.push_back(std::move(d));
}

void RecordingDevice::drawStatic(unsigned int, unsigned int, std::size_t index_count) {
  Draw d = current();
  d.index_count = index_count;
  d.from_static_buffer = true;
  draws.push_back(std::move(d));
}

void RecordingDevice::drawMesh(unsigned int, unsigned int, std::size_t index_count,
                               const MeshLayout& layout) {
  Draw d = current();
  d.index_count = index_count;
  d.from_static_buffer = true;
  d.stride = layout.stride;
  d.colour_offset = layout.colour_offset;
  draws.push_back(std::move(d));
}

}  // namespace engine
