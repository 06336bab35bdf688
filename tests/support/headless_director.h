// The director drawing into a headless GLES2 view of width x height frame pixels with a fixed
// frame time, for tests that draw or load textures. With an assets root the file utilities
// read the packaged files from there. Destroying it destroys the director (its scenes, actions
// and textures) and the file utilities. One at a time.
#pragma once

#include <string>

namespace engine {
class Director;
class GLView;
}  // namespace engine

namespace testsupport {

class HeadlessDirector {
 public:
  HeadlessDirector(int width, int height, double frame_seconds,
                   const std::string& assets_root = "");
  ~HeadlessDirector();
  HeadlessDirector(const HeadlessDirector&) = delete;
  HeadlessDirector& operator=(const HeadlessDirector&) = delete;

  engine::Director* director() const { return director_; }
  // Null when no GL context could be made (the test should stop there).
  engine::GLView* view() const { return view_; }

 private:
  engine::Director* director_ = nullptr;
  engine::GLView* view_ = nullptr;
};

}  // namespace testsupport
