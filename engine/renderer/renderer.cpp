/*
 * Turns the frame's queued commands into as few draw calls as their order allows. render() draws
 * queue 0, and drawQueue sorts a queue, recurses into groups and hands stretches of quads and
 * triangles to drawRun, which may regroup them by material. batch() then copies vertices into
 * shared CPU buffers, and flush() sends those to the device when material or projection changes,
 * space runs out or other work must come next. Queue ids last one frame: render() recycles the
 * queues, so groups must be initialised again before each frame.
 */
#include "engine/renderer/renderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "engine/base/log.h"
#include "engine/renderer/custom_command.h"
#include "engine/renderer/gl_device.h"
#include "engine/renderer/gl_program.h"
#include "engine/renderer/gl_program_state.h"
#include "engine/renderer/gles2_device.h"
#include "engine/renderer/group_command.h"
#include "engine/renderer/quad_command.h"
#include "engine/renderer/texture2d.h"
#include "engine/renderer/triangles_command.h"

namespace engine {
namespace {

double nowSeconds() {
  // A steady clock cannot jump backwards, so differences between two readings are valid durations;
  // a single reading means nothing by itself.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Affine transform of a node-space vertex (the node transforms never project).
inline void transformInto(const Mat4& m, const V3F_C4B_T2F& in, V3F_C4B_T2F* out) {
  *out = in;
  // The matrix is stored by columns, with the translation in m[12] to m[14]. With m[0] = 2, m[12]
  // = 10 and the other terms zero, x = 3 becomes 16. Colour and texture coordinates came along
  // with the copy above.
  out->x = m.m[0] * in.x + m.m[4] * in.y + m.m[8] * in.z + m.m[12];
  out->y = m.m[1] * in.x + m.m[5] * in.y + m.m[9] * in.z + m.m[13];
  out->z = m.m[2] * in.x + m.m[6] * in.y + m.m[10] * in.z + m.m[14];
}

}  // namespace

const BlendFunc Renderer::kAlphaNonPremultiplied = BlendFunc::kAlphaNonPremultiplied;
const BlendFunc Renderer::kAlphaPremultiplied = BlendFunc::kAlphaPremultiplied;
const BlendFunc Renderer::kAdditive = BlendFunc::kAdditive;

// Takes a fresh queue on every call. Without a renderer the id is 0, which drawQueue skips.
void GroupCommand::init(float global_z, Renderer* renderer) {
  global_z_ = global_z;
  queue_id_ = renderer ? renderer->createRenderQueue() : 0;
}

// Queue 0 is the root and the permanent bottom of the group stack. The buffers start out matched:
// 4096 vertices are 1024 quads, which need 6144 indices.
Renderer::Renderer() : queues_(1), group_stack_{0} {
  vertices_.resize(4096);
  indices_.resize(6144);
  group_stack_.reserve(16);
}

// Takes ownership of the device. Since device_ is then set, a later init() returns true without
// building anything.
Renderer::Renderer(std::unique_ptr<GLDevice> device) : Renderer() {
  device_ = std::move(device);
  programs_.reset(device_.get());
  cacheDefaultStates();
}

Renderer::~Renderer() {
  // Programs go before the device that made them.
  programs_.reset(nullptr);
  // Runs again to release the states retained earlier, while device_ still exists.
  cacheDefaultStates();
}

void Renderer::cacheDefaultStates() {
  // Retained, so that a program replaced in the cache leaves no dangling pointer here.
  struct Slot {
    GLProgramState** state;
    const char* name;
  } slots[] = {{&state_color_, GLProgramCache::kPositionColor},
               {&state_texture_, GLProgramCache::kPositionTextureColor},
               {&state_separate_, GLProgramCache::kPositionTextureColorSeparateAlpha},
               {&state_combined_, GLProgramCache::kPositionTextureColorCombinedAlpha}};
  for (const Slot& s : slots) {
    GLProgramState* now = programs_.getDefaultState(s.name);
    // Retain before release: if the cache returns the state already held, releasing first could
    // drop its last reference.
    if (now) now->retain();
    safeRelease(*s.state);
    *s.state = now;
  }
}

bool Renderer::init() {
  if (device_) return true;
  device_.reset(new GLES2Device);
  programs_.reset(device_.get());
  cacheDefaultStates();
  // Only these two states are required; the two alpha variants may be null, and batch() skips
  // commands whose state is null. On failure everything is undone, so init() can be tried again.
  if (!state_texture_ || !state_color_) {
    log("Renderer: the built-in programs do not build");
    programs_.reset(nullptr);
    cacheDefaultStates();
    device_.reset();
    return false;
  }
  return true;
}

GLProgramState* Renderer::getDefaultState(const Texture2D* texture) const {
  if (!texture) return state_color_;
  switch (texture->getAlphaMode()) {
    case Texture2D::AlphaMode::kSeparate:
      // Separate alpha without an alpha texture falls back to the plain textured state.
      if (texture->getAlphaTexture()) return state_separate_;
      break;
    case Texture2D::AlphaMode::kCombined:
      return state_combined_;
    case Texture2D::AlphaMode::kNone:
      break;
  }
  return state_texture_;
}

void Renderer::clear() {
  frame_draw_calls_ = 0;
  frame_vertices_ = 0;
  frame_breakdown_.clear();
  const double t0 = nowSeconds();
  if (device_) device_->clear(clear_color_.r, clear_color_.g, clear_color_.b, clear_color_.a);
  // Assigned, not added: the time spent clearing starts the new frame's total.
  frame_gl_ms_ = (nowSeconds() - t0) * 1000.0;
}

void Renderer::setViewport(const Rect& v) {
  if (!device_) return;
  device_->setViewport(int(v.origin.x), int(v.origin.y), int(v.size.width), int(v.size.height));
}

void Renderer::pushGroup(int queue_id) {
  // Rejects the root queue and ids left over from an earlier frame that have not been handed out
  // again.
  if (queue_id <= 0 || std::size_t(queue_id) >= queues_used_) {
    log("Renderer: pushGroup of unknown queue %d ignored", queue_id);
    return;
  }
  group_stack_.push_back(queue_id);
}

void Renderer::popGroup() {
  // The root entry stays, so surplus pops do no harm.
  if (group_stack_.size() > 1) group_stack_.pop_back();
}

int Renderer::createRenderQueue() {
  // Queues from earlier frames are reused, along with the storage of their entries, before a new
  // one is added.
  if (queues_used_ == queues_.size()) queues_.emplace_back();
  return int(queues_used_++);
}

std::size_t Renderer::getQueuedCommandCount() const {
  std::size_t n = 0;
  for (std::size_t i = 0; i < queues_used_; ++i) n += queues_[i].entries.size();
  return n;
}

void Renderer::render() {
  if (device_) {
    // Textures made since the last frame bound themselves behind the cache's back.
    device_->invalidateState();
    // With depth testing off, draw order alone decides what covers what.
    device_->setDepthTest(false);
    drawQueue(0, projection_);
    flush();
  }
  // Happens even without a device, so commands queued before init() do not pile up.
  for (std::size_t i = 0; i < queues_used_; ++i) {
    queues_[i].entries.clear();
    queues_[i].sorted = true;
  }
  queues_used_ = 1;
  // Drops groups that were pushed but not popped, so the next frame starts at the root.
  group_stack_.resize(1);
  last_draw_calls_ = frame_draw_calls_;
  last_vertices_ = frame_vertices_;
  // The finished records become the published ones, and the swapped-out vector is emptied and
  // reused for the next frame.
  last_breakdown_.swap(frame_breakdown_);
  frame_breakdown_.clear();
  last_gl_ms_ = frame_gl_ms_;
  frame_gl_ms_ = 0.0;
  render_end_s_ = nowSeconds();
  frame_draw_calls_ = 0;
  frame_vertices_ = 0;
}

void Renderer::drawQueue(int queue_id, const Mat4& projection) {
  Queue& q = queues_[std::size_t(queue_id)];
  // Saved and restored because groups nest; flush() files each draw under drawing_queue_.
  const int outer_queue = drawing_queue_;
  drawing_queue_ = queue_id;
  if (!q.sorted) {
    // (z, queue order) is a total order, so the unstable sort keeps queue order among equal
    // z-orders, and it needs no scratch buffer.
    std::sort(q.entries.begin(), q.entries.end(), [](const Entry& a, const Entry& b) {
      return a.z < b.z || (a.z == b.z && a.seq < b.seq);
    });
    q.sorted = true;
  }
  const std::size_t n = q.entries.size();
  for (std::size_t i = 0; i < n;) {
    RenderCommand* c = q.entries[i].command;
    switch (c->getType()) {
      case RenderCommand::Type::kQuad:
      case RenderCommand::Type::kTriangles:
        // drawRun returns the index after the last command it consumed, so the loop continues
        // without the ++i below.
        i = drawRun(q.entries, i, projection);
        continue;
      case RenderCommand::Type::kCustom: {
        // Pending quads were queued earlier and must reach the device before the custom drawing.
        flush();
        const double t0 = nowSeconds();
        static_cast<const CustomCommand*>(c)->execute(projection);
        // The callback may have changed GL state directly, so cached bindings can no longer be
        // relied on.
        device_->invalidateState();
        frame_gl_ms_ += (nowSeconds() - t0) * 1000.0;
        break;
      }
      case RenderCommand::Type::kGroup: {
        flush();
        const auto* g = static_cast<const GroupCommand*>(c);
        const int id = g->getRenderQueueId();
        // Skips groups without a queue, with an id from another frame, or naming the very queue
        // being drawn.
        if (id > 0 && std::size_t(id) < queues_used_ && id != queue_id) {
          drawQueue(id, g->hasCamera() ? g->getCamera() : projection);
          flush();
        }
        break;
      }
    }
    ++i;
  }
  flush();  // the queue's last batch, counted as this queue's (the caller flushes here anyway)
  drawing_queue_ = outer_queue;
}

// Bounds the command's vertices after projection and perspective divide. The box may be larger
// than what is really covered; that only costs a merge, whereas one too small could let drawRun
// reorder overlapping pictures.
Renderer::Box Renderer::screenBox(const BatchCommand* command, const Mat4& projection) {
  const V3F_C4B_T2F* v = nullptr;
  std::size_t count = 0;
  if (command->getType() == RenderCommand::Type::kQuad) {
    const auto* q = static_cast<const QuadCommand*>(command);
    if (q->getQuads()) {
      v = &q->getQuads()->bl;
      count = q->getQuadCount() * 4;
    }
  } else {
    const auto* t = static_cast<const TrianglesCommand*>(command);
    v = t->getVertices();
    count = t->getVertexCount();
  }
  const Box everywhere{-INFINITY, -INFINITY, INFINITY, INFINITY};
  // Inverted limits, so the first vertex replaces all four.
  Box b{INFINITY, INFINITY, -INFINITY, -INFINITY};  // empty
  if (!v) return b;
  const Mat4 m = command->isWorldSpace() ? projection : projection * command->getModelView();
  for (std::size_t i = 0; i < count; ++i) {
    const float x = v[i].x, y = v[i].y, z = v[i].z;
    const float w = m.m[3] * x + m.m[7] * y + m.m[11] * z + m.m[15];
    // Behind the eye, or not a number: it may cover anything.
    if (!(w > 1e-6f)) return everywhere;
    const float cx = (m.m[0] * x + m.m[4] * y + m.m[8] * z + m.m[12]) / w;
    const float cy = (m.m[1] * x + m.m[5] * y + m.m[9] * z + m.m[13]) / w;
    // std::min and std::max would silently pass over a NaN here, leaving the vertex out of the
    // box.
    if (std::isnan(cx) || std::isnan(cy)) return everywhere;
    b.x0 = std::min(b.x0, cx);
    b.y0 = std::min(b.y0, cy);
    b.x1 = std::max(b.x1, cx);
    b.y1 = std::max(b.y1, cy);
  }
  return b;
}

// Draws the run starting at begin and returns the index after it. With materials A B A B and no
// overlaps, the second A joins the open batch and the second B joins the first, giving two draws,
// not four. If the second A overlaps the first B, it gets a group of its own behind it.
std::size_t Renderer::drawRun(const std::vector<Entry>& q, std::size_t begin,
                              const Mat4& projection) {
  auto command = [&](std::size_t i) { return static_cast<const BatchCommand*>(q[i].command); };
  // The run: quad and triangle commands up to the next custom or group command. Its end is
  // found on the way, so that every command is read once.
  const std::size_t n = q.size();
  auto batchable = [&](std::size_t i) {
    const RenderCommand::Type t = q[i].command->getType();
    return t == RenderCommand::Type::kQuad || t == RenderCommand::Type::kTriangles;
  };
  // The leading commands of one material go straight into the batch; it stays open while the
  // rest of the run is sorted into groups, so later commands of that material join it at once.
  std::size_t i = begin;
  batch(command(i), projection);
  for (++i; i < n && batchable(i) && command(i)->getMaterial() == command(i - 1)->getMaterial();
       ++i)
    batch(command(i), projection);
  if (i == n || !batchable(i)) return i;
  // Without merging, queue order is kept and only neighbours of equal material share a draw.
  if (!merge_) {
    for (; i < n && batchable(i); ++i) batch(command(i), projection);
    return i;
  }
  constexpr std::size_t kNone = ~std::size_t(0);
  const Box everywhere{-INFINITY, -INFINITY, INFINITY, INFINITY};
  merge_groups_.clear();
  // The open batch: nothing may be drawn before it, so its box is taken as the whole screen.
  merge_groups_.push_back(MergeGroup{command(begin), everywhere, kNone, kNone});
  // A linked list by queue position: merge_next_[i] names the next command in the same group.
  // Stale values do no harm, since each entry is set before it is linked.
  if (merge_next_.size() < q.size()) merge_next_.resize(q.size());
  for (; i < n && batchable(i); ++i) {
    const BatchCommand* c = command(i);
    const Box box = screenBox(c, projection);
    std::size_t target = kNone;
    // Limits the search to the newest groups so that long runs stay cheap. A command whose
    // material lies further back just opens a new last group, which keeps the order right.
    const std::size_t stop =
        merge_groups_.size() > kMergeLookBack ? merge_groups_.size() - kMergeLookBack : 0;
    for (std::size_t g = merge_groups_.size(); g-- > stop;) {
      // Material is tested before overlap: joining a group it overlaps is fine, because the
      // command is appended after that group's members.
      if (merge_groups_[g].material->getMaterial() == c->getMaterial()) {
        target = g;
        break;
      }
      if (merge_groups_[g].box.overlaps(box)) break;  // must stay behind this group
    }
    if (target == 0) {
      batch(c, projection);
      continue;
    }
    merge_next_[i] = kNone;
    if (target == kNone) {
      merge_groups_.push_back(MergeGroup{c, box, i, i});
      continue;
    }
    MergeGroup& g = merge_groups_[target];
    merge_next_[g.tail] = i;
    g.tail = i;
    // The box grows to the union, so later commands are tested against all members.
    g.box = Box{std::min(g.box.x0, box.x0), std::min(g.box.y0, box.y0), std::max(g.box.x1, box.x1),
                std::max(g.box.y1, box.y1)};
  }
  // Starts at 1, because group 0 is already in the open batch. Each change of material makes
  // batch() flush the group before.
  for (std::size_t g = 1; g < merge_groups_.size(); ++g)
    for (std::size_t k = merge_groups_[g].head; k != kNone; k = merge_next_[k])
      batch(command(k), projection);
  return i;
}

// Appends one command to the shared buffers, transformed to world space, and flushes first if it
// cannot join what is there. Empty or refused commands return before that and leave the open batch
// alone.
void Renderer::batch(const BatchCommand* command, const Mat4& projection) {
  const BatchCommand::Material& material = command->getMaterial();
  // A program state that never built, or none at all, draws nothing.
  if (!material.state) return;
  std::size_t count = 0;
  const V3F_C4B_T2F* src = nullptr;
  const std::uint16_t* src_indices = nullptr;
  std::size_t index_count = 0;
  const bool quads = command->getType() == RenderCommand::Type::kQuad;
  if (quads) {
    const auto* q = static_cast<const QuadCommand*>(command);
    if (!q->getQuads() || q->getQuadCount() == 0) return;
    src = &q->getQuads()->bl;
    count = q->getQuadCount() * 4;
  } else {
    const auto* t = static_cast<const TrianglesCommand*>(command);
    src = t->getVertices();
    count = t->getVertexCount();
    src_indices = t->getIndices();
    // Drops an incomplete last triangle: 8 indices become 6.
    index_count = t->getIndexCount() - t->getIndexCount() % 3;
    if (!src || !src_indices || count == 0 || index_count == 0) return;
    // Triangle commands are not split, so one larger than a whole batch could never fit.
    if (count > kMaxBatchVertices) {
      log("Renderer: triangle command of %zu vertices refused", count);
      return;
    }
    // Checked before anything is copied: once base is added, a bad index would point at another
    // command's vertices.
    for (std::size_t i = 0; i < index_count; ++i) {
      if (src_indices[i] >= count) {
        log("Renderer: triangle index %u past %zu vertices; command refused",
            unsigned(src_indices[i]), count);
        return;
      }
    }
  }
  // The projection is compared by address, so equal matrices stored in two places still cause a
  // flush.
  if (batch_first_ &&
      (batch_first_->getMaterial() != material || batch_projection_ != &projection)) {
    flush();
  }
  const Mat4& mv = command->getModelView();
  std::size_t done = 0;
  while (done < count) {
    // Quads are split between batches at quad boundaries when the buffer fills up.
    std::size_t room = kMaxBatchVertices - vertex_count_;
    std::size_t take = count - done;
    if (quads) {
      // Triangles may leave a count that is no multiple of 4: with room for 10 vertices, 8 are
      // used, which is two whole quads.
      room -= room % 4;
      if (take > room) take = room;
    } else if (take > room) {
      take = 0;
    }
    // After the flush the buffer is empty, so the next pass has the full room and makes progress.
    if (take == 0) {
      flush();
      continue;
    }
    // A quad command split over two batches counts once in each, as flush() clears batch_first_.
    // That pointer moves on to the latest command, which serves equally well because all in the
    // batch share one material.
    if (batch_first_ != command) ++batch_commands_;
    batch_first_ = command;
    batch_projection_ = &projection;
    (quads ? batch_quads_ : batch_triangles_) = true;
    const std::size_t base = vertex_count_;
    const std::size_t ibase = index_count_;
    const std::size_t new_indices = quads ? take / 4 * 6 : index_count;
    if (vertices_.size() < base + take)
      vertices_.resize(std::max(base + take, vertices_.size() * 2));
    if (indices_.size() < ibase + new_indices)
      indices_.resize(std::max(ibase + new_indices, indices_.size() * 2));
    vertex_count_ += take;
    index_count_ += new_indices;
    // Taken after the resizes above, which may move the storage.
    V3F_C4B_T2F* out = vertices_.data() + base;
    const V3F_C4B_T2F* in = src + done;
    if (command->isWorldSpace()) {
      std::copy(in, in + take, out);
    } else {
      for (std::size_t i = 0; i < take; ++i) transformInto(mv, in[i], out + i);
    }
    if (quads) {
      std::uint16_t* idx = indices_.data() + ibase;
      // Each quad becomes triangles (b, b+1, b+2) and (b+2, b+1, b+3), sharing an edge. The 16-bit
      // casts need kMaxBatchVertices to stay within 65536.
      for (std::size_t v = base; v < base + take; v += 4) {
        const auto b = std::uint16_t(v);
        idx[0] = b;
        idx[1] = std::uint16_t(b + 1);
        idx[2] = std::uint16_t(b + 2);
        idx[3] = std::uint16_t(b + 2);
        idx[4] = std::uint16_t(b + 1);
        idx[5] = std::uint16_t(b + 3);
        idx += 6;
      }
    } else {
      for (std::size_t i = 0; i < index_count; ++i)
        indices_[ibase + i] = std::uint16_t(base + src_indices[i]);
    }
    done += take;
  }
}

std::string Renderer::describe(const DrawRecord& r) {
  // Indexed by the value of Kind, so the two orders must match.
  static const char* const kKinds[] = {"quads", "triangles", "mixed", "custom"};
  char buf[160];
  if (r.kind == DrawRecord::Kind::kCustom) {
    std::snprintf(buf, sizeof buf, "q%d custom v%zu", r.queue, r.vertices);
  } else {
    std::snprintf(buf, sizeof buf, "q%d %s tex %u %s x%zu v%zu", r.queue, kKinds[int(r.kind)],
                  r.texture, r.program ? r.program : "?", r.commands, r.vertices);
  }
  return buf;
}

void Renderer::flush() {
  // Makes a flush with nothing pending free, so callers need not check first.
  if (!batch_first_) return;
  const BatchCommand::Material& m = batch_first_->getMaterial();
  const double t0 = nowSeconds();
  // The vertices were already transformed in batch(), so no command's model-view is passed here.
  m.state->apply(*batch_projection_, Mat4());
  device_->bindTexture(0, m.texture0);
  if (m.texture1) device_->bindTexture(1, m.texture1);
  device_->setBlendFunc(m.blend);
  device_->drawStream(vertices_.data(), vertex_count_, indices_.data(), index_count_);
  frame_gl_ms_ += (nowSeconds() - t0) * 1000.0;
  ++frame_draw_calls_;
  frame_vertices_ += vertex_count_;
  if (breakdown_on_) {
    DrawRecord r;
    r.queue = drawing_queue_;
    r.kind = batch_quads_ && batch_triangles_ ? DrawRecord::Kind::kMixed
             : batch_quads_                   ? DrawRecord::Kind::kQuads
                                              : DrawRecord::Kind::kTriangles;
    r.texture = m.texture0;
    // The record keeps a pointer to the name, not a copy, so it is readable only while that string
    // exists.
    r.program = m.state->getGLProgram() ? m.state->getGLProgram()->getName().c_str() : nullptr;
    r.commands = batch_commands_;
    r.vertices = vertex_count_;
    frame_breakdown_.push_back(r);
  }
  batch_commands_ = 0;
  batch_quads_ = false;
  batch_triangles_ = false;
  vertex_count_ = 0;
  index_count_ = 0;
  // A null pointer marks the batch as empty. It is cleared last because m refers to that command's
  // material.
  batch_first_ = nullptr;
  batch_projection_ = nullptr;
}

}  // namespace engine
