// GLProgramCache: the renderer's programs by name, with the built-in ones loaded when the
// device arrives, and one shared default GLProgramState per program.
//
// Built-in programs (every one takes the streamed vertex layout):
//   kPositionTextureColor              texture x vertex colour (sprites, labels)
//   kPositionColor                     vertex colour only (colour layers)
//   kPositionTextureColorAlphaTest     as the first, discarding texels at or below
//                                      "u_alpha_value"
//   kPositionTextureColorSeparateAlpha colour from unit 0, alpha from the red channel of the
//                                      separate alpha texture on unit 1
//   kPositionTextureColorCombinedAlpha colour at (u, v), alpha from the red channel at
//                                      (u, v + 0.5): an ETC1 texture holding its alpha picture
//                                      in its lower half
// Main thread only; owned by the renderer, which empties it before its device goes.
#pragma once

#include <map>
#include <string>

namespace engine {

class GLDevice;
class GLProgram;
class GLProgramState;

class GLProgramCache {
 public:
  static const char* const kPositionTextureColor;
  static const char* const kPositionColor;
  static const char* const kPositionTextureColorAlphaTest;
  static const char* const kPositionTextureColorSeparateAlpha;
  static const char* const kPositionTextureColorCombinedAlpha;

  GLProgramCache() = default;
  ~GLProgramCache();
  GLProgramCache(const GLProgramCache&) = delete;
  GLProgramCache& operator=(const GLProgramCache&) = delete;

  // Forgets every program, then builds the built-in ones on `device` (null: none).
  void reset(GLDevice* device);

  // Builds and stores a program under `name`, replacing an older one. Null (logged with the
  // driver's message; nothing stored) when it does not build.
  GLProgram* addProgram(const std::string& name, const char* vertex_src, const char* fragment_src);
  GLProgram* getGLProgram(const std::string& name) const;
  // The shared state of the named program; null when there is no such program.
  GLProgramState* getDefaultState(const std::string& name) const;
  void removeAll();

  // The standard vertex stage: clip position = u_MVPMatrix x position; colour and texture
  // coordinate passed on as v_color and v_texCoord.
  static const char* standardVertexShader();

 private:
  struct Entry {
    GLProgram* program;     // retained
    GLProgramState* state;  // retained
  };
  GLDevice* device_ = nullptr;
  std::map<std::string, Entry> programs_;
};

}  // namespace engine
