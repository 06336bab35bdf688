#include "engine/renderer/image.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

extern "C" {
#include <jpeglib.h>
}

#include "engine/base/log.h"
#include "engine/platform/file_utils.h"

namespace engine {

bool Image::initWithImageFile(const std::string& path) {
  FileUtils* files = FileUtils::getInstance();
  Data data = files->getData(files->fullPathForFilename(path), false);
  if (data.isNull()) return false;
  if (!initWithImageData(data.getBytes(), data.getSize())) {
    log("Image: cannot decode %s", path.c_str());
    return false;
  }
  return true;
}

bool Image::initWithImageData(const std::uint8_t* bytes, std::size_t size) {
  static const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (bytes && size >= 8 && std::memcmp(bytes, kPng, 8) == 0) return decodePng(bytes, size);
  if (bytes && size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
    return decodeJpeg(bytes, size);
  }
  log("Image: unknown picture format (%zu bytes)", size);
  return false;
}

bool Image::decodePng(const std::uint8_t* bytes, std::size_t size) {
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes, size)) {
    log("Image: bad PNG: %s", image.message);
    return false;
  }
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide ||
      image.height > kMaxSide) {
    log("Image: PNG of %ux%u refused", image.width, image.height);
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    log("Image: bad PNG: %s", image.message);
    png_image_free(&image);
    return false;
  }
  width_ = static_cast<int>(image.width);
  height_ = static_cast<int>(image.height);
  rgba_.swap(pixels);
  return true;
}

namespace {

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

}  // namespace

bool Image::decodeJpeg(const std::uint8_t* bytes, std::size_t size) {
  jpeg_decompress_struct info;
  JpegError err;
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  std::vector<std::uint8_t> pixels;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    log("Image: bad JPEG");
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, const_cast<unsigned char*>(bytes), static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  if (info.output_width == 0 || info.output_height == 0 ||
      info.output_width > unsigned(kMaxSide) || info.output_height > unsigned(kMaxSide)) {
    jpeg_destroy_decompress(&info);
    log("Image: JPEG too large");
    return false;
  }
  const std::size_t w = info.output_width, h = info.output_height;
  pixels.resize(w * h * 4);
  std::vector<std::uint8_t> row(w * 3);
  while (info.output_scanline < info.output_height) {
    std::size_t y = info.output_scanline;
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&info, rows, 1);
    std::uint8_t* dst = &pixels[y * w * 4];
    for (std::size_t x = 0; x < w; ++x) {
      dst[x * 4 + 0] = row[x * 3 + 0];
      dst[x * 4 + 1] = row[x * 3 + 1];
      dst[x * 4 + 2] = row[x * 3 + 2];
      dst[x * 4 + 3] = 255;
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  width_ = static_cast<int>(w);
  height_ = static_cast<int>(h);
  rgba_.swap(pixels);
  return true;
}

}  // namespace engine
