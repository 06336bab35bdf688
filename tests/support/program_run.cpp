/*
 * Runs a program through the shell and waits for it, then hands back its exit code with both
 * output streams, which travel through two files in the caller's directory; also encodes
 * one-colour PNG files with libpng's simplified API.
 */
#include "tests/support/program_run.h"

#include <png.h>
#include <sys/wait.h>

#include <cstdlib>

namespace testsupport {

ProgramRun runProgram(const TempDir& dir, const std::string& program,
                      const std::vector<std::string>& words, const std::string& env) {
  std::string command = env + " '" + std::string(RR_BINARY_DIR) + "/bin/" + program + "'";
  for (const std::string& w : words) command += " '" + w + "'";
  command += " >'" + dir.file("stdout") + "' 2>'" + dir.file("stderr") + "'";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(dir.file("stdout")),
          readFile(dir.file("stderr"))};
}

bool writeSolidPng(const std::string& path, int w, int h, std::uint32_t rgba) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  // The highest byte goes first: 0xFF000080 becomes 255, 0, 0, 128.
  for (std::size_t i = 0; i < px.size(); i += 4)
    for (int c = 0; c < 4; ++c) px[i + c] = std::uint8_t(rgba >> (24 - 8 * c));
  // Makes the parent directories, which libpng would not do.
  if (!writeFile(path, "")) return false;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = unsigned(w);
  image.height = unsigned(h);
  image.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&image, path.c_str(), 0, px.data(), 0, nullptr) != 0;
}

}  // namespace testsupport
