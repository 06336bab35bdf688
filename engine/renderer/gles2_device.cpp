/*
 * Carries out the device interface with OpenGL ES 2.0 calls on the current context. Batches are
 * copied into one streaming pair of buffers, while meshes draw from buffers created beforehand.
 * Each draw binds its buffers, points the vertex attributes into them, issues indexed triangles
 * and unbinds again. Program, texture, blend and depth changes arrive through the base class's
 * cache, so the hooks at the end run only for real changes.
 */
#include "engine/renderer/gles2_device.h"

#include <GLES2/gl2.h>

#include <cstddef>
#include <vector>

namespace engine {
namespace {

// The driver's message for a shader or program object (OUT: error).
void infoLog(GLuint object, bool program, std::string* error) {
  GLint len = 0;
  if (program) {
    glGetProgramiv(object, GL_INFO_LOG_LENGTH, &len);
  } else {
    glGetShaderiv(object, GL_INFO_LOG_LENGTH, &len);
  }
  // One byte more than GL is told about, so the text stays terminated whatever the driver writes.
  // A length of 50 gives 51 bytes with 50 offered; a length of 0 gives 2 bytes with 1 offered, and
  // an empty message.
  std::vector<char> msg(std::size_t(len > 0 ? len : 1) + 1, '\0');
  if (program) {
    glGetProgramInfoLog(object, GLsizei(msg.size() - 1), nullptr, msg.data());
  } else {
    glGetShaderInfoLog(object, GLsizei(msg.size() - 1), nullptr, msg.data());
  }
  if (error) *error = msg.data();
}

// Returns a shader the caller must delete, or 0 with nothing left behind.
GLuint compileShader(GLenum type, const char* src, std::string* error) {
  GLuint s = glCreateShader(type);
  // There is no object to ask for a log here, hence the fixed text.
  if (!s) {
    if (error) *error = "glCreateShader failed";
    return 0;
  }
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    infoLog(s, false, error);
    glDeleteShader(s);
    return 0;
  }
  return s;
}

}  // namespace

// Needs a current context, as does the destructor. With culling off, triangles of either winding
// are drawn, so mirrored nodes stay visible.
GLES2Device::GLES2Device() {
  glGenBuffers(1, &stream_vbo_);
  glGenBuffers(1, &stream_ibo_);
  glEnable(GL_BLEND);
  glDisable(GL_CULL_FACE);
}

GLES2Device::~GLES2Device() {
  if (stream_vbo_) glDeleteBuffers(1, &stream_vbo_);
  if (stream_ibo_) glDeleteBuffers(1, &stream_ibo_);
}

unsigned int GLES2Device::createProgram(const char* vertex_src, const char* fragment_src,
                                        std::string* error) {
  GLuint vs = compileShader(GL_VERTEX_SHADER, vertex_src, error);
  if (!vs) return 0;
  GLuint fs = compileShader(GL_FRAGMENT_SHADER, fragment_src, error);
  if (!fs) {
    // The vertex shader already exists and would leak.
    glDeleteShader(vs);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  // Attribute bindings take effect only at the next link, so they must precede it. The fixed
  // locations let one attribute setup serve every program built here.
  glBindAttribLocation(p, kAttribPosition, "a_position");
  glBindAttribLocation(p, kAttribColor, "a_color");
  glBindAttribLocation(p, kAttribTexCoord, "a_texCoord");
  glLinkProgram(p);
  // Attached shaders are only marked for deletion; GL frees them once the program goes.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    infoLog(p, true, error);
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

void GLES2Device::deleteProgram(unsigned int program) {
  if (!program) return;
  // GL may hand the freed name out again. If the cache still held it, useProgram would take the
  // new program for the current one and skip the switch.
  if (program_ == program) invalidateState();
  glDeleteProgram(program);
}

int GLES2Device::uniformLocation(unsigned int program, const char* name) {
  return program ? glGetUniformLocation(program, name) : -1;
}

void GLES2Device::setUniformInt(int location, int value) {
  if (location >= 0) glUniform1i(location, value);
}

// Component counts outside 1 to 4 are ignored; matrices have their own call.
void GLES2Device::setUniformFloats(int location, int components, const float* v) {
  if (location < 0) return;
  switch (components) {
    case 1:
      glUniform1f(location, v[0]);
      break;
    case 2:
      glUniform2f(location, v[0], v[1]);
      break;
    case 3:
      glUniform3f(location, v[0], v[1], v[2]);
      break;
    case 4:
      glUniform4f(location, v[0], v[1], v[2], v[3]);
      break;
    default:
      break;
  }
}

void GLES2Device::setUniformMat4(int location, const float* m) {
  // ES 2.0 accepts only GL_FALSE for the transpose flag, so the 16 floats must be in column-major
  // order.
  if (location >= 0) glUniformMatrix4fv(location, 1, GL_FALSE, m);
}

// Describes V3F_C4B_T2F vertices in the buffer bound to GL_ARRAY_BUFFER at the time of the call,
// so that binding must come first. The pointers are byte offsets into the buffer, not addresses.
// Enabling all three arrays each time also undoes drawMesh's disabling of the colour array.
void GLES2Device::pointAttributes() {
  const GLsizei stride = sizeof(V3F_C4B_T2F);
  glEnableVertexAttribArray(kAttribPosition);
  glEnableVertexAttribArray(kAttribColor);
  glEnableVertexAttribArray(kAttribTexCoord);
  glVertexAttribPointer(kAttribPosition, 3, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<const void*>(offsetof(V3F_C4B_T2F, x)));
  // Normalised: a byte of 255 reaches the shader as 1.0.
  glVertexAttribPointer(kAttribColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                        reinterpret_cast<const void*>(offsetof(V3F_C4B_T2F, r)));
  glVertexAttribPointer(kAttribTexCoord, 2, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<const void*>(offsetof(V3F_C4B_T2F, u)));
}

void GLES2Device::drawStream(const V3F_C4B_T2F* vertices, std::size_t vertex_count,
                             const std::uint16_t* indices, std::size_t index_count) {
  if (!vertices || !indices || vertex_count == 0 || index_count == 0) return;
  const std::size_t vbytes = vertex_count * sizeof(V3F_C4B_T2F);
  const std::size_t ibytes = index_count * sizeof(std::uint16_t);
  // A fresh store each batch (orphaning the old one) lets the driver keep drawing from the
  // previous batch's data while this one is copied in.
  glBindBuffer(GL_ARRAY_BUFFER, stream_vbo_);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vbytes), vertices, GL_STREAM_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, stream_ibo_);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(ibytes), indices, GL_STREAM_DRAW);
  pointAttributes();
  // Null means offset 0 in the bound index buffer. With 16-bit indices a batch can address
  // vertices 0 to 65535 at most.
  glDrawElements(GL_TRIANGLES, GLsizei(index_count), GL_UNSIGNED_SHORT, nullptr);
  // With a buffer left bound, GL would read a later caller's client-memory pointers as offsets
  // into it.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

unsigned int GLES2Device::createStaticBuffer(bool index_buffer, const void* data,
                                             std::size_t bytes) {
  if (!data || bytes == 0) return 0;
  GLuint b = 0;
  glGenBuffers(1, &b);
  if (!b) return 0;
  // Element indices and vertices have separate binding points, so the flag picks where the data is
  // uploaded.
  const GLenum target = index_buffer ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
  glBindBuffer(target, b);
  glBufferData(target, GLsizeiptr(bytes), data, GL_STATIC_DRAW);
  glBindBuffer(target, 0);
  return b;
}

// Buffer names share one namespace, so this also frees buffers from createDynamicBuffer.
void GLES2Device::deleteStaticBuffer(unsigned int buffer) {
  if (buffer) glDeleteBuffers(1, &buffer);
}

// The same sequence as a streamed batch without the upload; the vertices must have the streamed
// layout because pointAttributes() describes them.
void GLES2Device::drawStatic(unsigned int vertex_buffer, unsigned int index_buffer,
                             std::size_t index_count) {
  if (!vertex_buffer || !index_buffer || index_count == 0) return;
  glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer);
  pointAttributes();
  glDrawElements(GL_TRIANGLES, GLsizei(index_count), GL_UNSIGNED_SHORT, nullptr);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

unsigned int GLES2Device::createDynamicBuffer(const void* data, std::size_t bytes) {
  if (!data || bytes == 0) return 0;
  GLuint b = 0;
  glGenBuffers(1, &b);
  if (!b) return 0;
  glBindBuffer(GL_ARRAY_BUFFER, b);
  // The size is fixed here, so the initial data must cover the largest later update. The usage
  // value is only a hint to the driver.
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), data, GL_DYNAMIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return b;
}

void GLES2Device::updateBuffer(unsigned int vertex_buffer, const void* data, std::size_t bytes) {
  if (!vertex_buffer || !data || bytes == 0) return;
  glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer);
  // Overwrites in place and never grows the store: writing past its end raises a GL error and
  // changes nothing.
  glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), data);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void GLES2Device::drawMesh(unsigned int vertex_buffer, unsigned int index_buffer,
                           std::size_t index_count, const MeshLayout& layout) {
  // GL reads a stride of 0 as tightly packed, which would misread interleaved vertices, so it is
  // refused along with negative values.
  if (!vertex_buffer || !index_buffer || index_count == 0 || layout.stride <= 0) return;
  // Turns a byte offset into the pointer type GL expects. For a 24-byte vertex with position at 0,
  // texture coordinates at 12 and colour at 20, the three attributes start at those offsets and
  // repeat every 24 bytes.
  const auto at = [](int offset) { return reinterpret_cast<const void*>(std::size_t(offset)); };
  glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer);
  glEnableVertexAttribArray(kAttribPosition);
  glEnableVertexAttribArray(kAttribTexCoord);
  glVertexAttribPointer(kAttribPosition, 3, GL_FLOAT, GL_FALSE, layout.stride,
                        at(layout.position_offset));
  glVertexAttribPointer(kAttribTexCoord, 2, GL_FLOAT, GL_FALSE, layout.stride,
                        at(layout.texcoord_offset));
  if (layout.colour_offset >= 0) {
    glEnableVertexAttribArray(kAttribColor);
    glVertexAttribPointer(kAttribColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, layout.stride,
                          at(layout.colour_offset));
  } else {
    // Left enabled from a batch it would read past the vertices; the constant white stands in.
    glDisableVertexAttribArray(kAttribColor);
    glVertexAttrib4f(kAttribColor, 1.0f, 1.0f, 1.0f, 1.0f);
  }
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer);
  glDrawElements(GL_TRIANGLES, GLsizei(index_count), GL_UNSIGNED_SHORT, nullptr);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

unsigned int GLES2Device::takeError() { return glGetError(); }

void GLES2Device::clear(float r, float g, float b, float a) {
  glClearColor(r, g, b, a);
  // An enabled scissor box or a disabled write mask limits what is cleared.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void GLES2Device::setViewport(int x, int y, int width, int height) {
  glViewport(x, y, width, height);
}

void GLES2Device::doUseProgram(unsigned int program) { glUseProgram(program); }

void GLES2Device::doBindTexture(int unit, unsigned int texture) {
  glActiveTexture(GLenum(GL_TEXTURE0 + unit));
  glBindTexture(GL_TEXTURE_2D, texture);
  // Unit 0 stays the active one between calls, so code that binds a texture without choosing a
  // unit does not disturb unit 1.
  if (unit != 0) glActiveTexture(GL_TEXTURE0);
}

void GLES2Device::doSetBlendFunc(const BlendFunc& blend) {
  // Enabled again because custom commands may have switched blending off, and the cache tracks
  // only the factors.
  glEnable(GL_BLEND);
  glBlendFunc(blend.src, blend.dst);
}

void GLES2Device::doSetDepthTest(bool enabled) {
  if (enabled) {
    glEnable(GL_DEPTH_TEST);
    // Fragments at equal depth pass, so among coplanar surfaces the one drawn later shows.
    glDepthFunc(GL_LEQUAL);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
}

}  // namespace engine
