// PNG (libpng's simplified reader) and JPEG (libjpeg) decoding for Image.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "engine/base/log.h"
#include "engine/renderer/image.h"
#include "engine/renderer/image_internal.h"

namespace engine {

bool Image::decodePng(const std::uint8_t* bytes, std::size_t size) {
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes, size)) {
    log("Image: bad PNG: %s", image.message);
    return false;
  }
  // Keep what the file holds: grey stays grey, alpha only when there is some.
  const bool color = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
  const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  PixelFormat format;
  if (color) {
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    format = alpha ? PixelFormat::kRGBA8888 : PixelFormat::kRGB888;
  } else {
    image.format = alpha ? PNG_FORMAT_GA : PNG_FORMAT_GRAY;
    format = alpha ? PixelFormat::kAI88 : PixelFormat::kI8;
  }
  if (!imageSizeAcceptable("PNG", image.width, image.height, 4)) {
    png_image_free(&image);
    return false;
  }
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    log("Image: bad PNG: %s", image.message);
    png_image_free(&image);
    return false;
  }
  return setPixels(int(image.width), int(image.height), format, std::move(pixels));
}

namespace {

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  int warnings;
  char message[JMSG_LENGTH_MAX];
};

void jpegErrorExit(j_common_ptr info) {
  auto* err = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, err->message);
  std::longjmp(err->jump, 1);
}

// Level -1 is a warning about damaged data (a cut file, a bad marker); libjpeg would go on
// and fill the rest with grey. We count it and refuse the picture.
void jpegEmitMessage(j_common_ptr info, int level) {
  auto* err = reinterpret_cast<JpegError*>(info->err);
  if (level < 0 && err->warnings++ == 0) (*info->err->format_message)(info, err->message);
}

}  // namespace

namespace {

struct JpegOut {
  std::vector<std::uint8_t> pixels;
  std::size_t width = 0, height = 0;
  bool grey = false;
};

// Everything libjpeg may longjmp over lives in `out` and `err`, which belong to the caller,
// so no local of this frame is read after the jump.
bool runJpeg(const std::uint8_t* bytes, std::size_t size, JpegError& err, JpegOut& out) {
  jpeg_decompress_struct info;
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  err.mgr.emit_message = jpegEmitMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    log("Image: bad JPEG: %s", err.message);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, const_cast<unsigned char*>(bytes), static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
    jpeg_destroy_decompress(&info);
    log("Image: CMYK JPEG not supported");
    return false;
  }
  if (!imageSizeAcceptable("JPEG", info.image_width, info.image_height, 3)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  out.grey = info.jpeg_color_space == JCS_GRAYSCALE;
  info.out_color_space = out.grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&info);
  out.width = info.output_width;
  out.height = info.output_height;
  const std::size_t row = out.width * (out.grey ? 1 : 3);
  out.pixels.resize(row * out.height);
  while (info.output_scanline < info.output_height && err.warnings == 0) {
    JSAMPROW rows[1] = {&out.pixels[std::size_t(info.output_scanline) * row]};
    jpeg_read_scanlines(&info, rows, 1);
  }
  if (err.warnings == 0) jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  if (err.warnings > 0) {
    log("Image: bad JPEG: %s", err.message);
    return false;
  }
  return true;
}

}  // namespace

bool Image::decodeJpeg(const std::uint8_t* bytes, std::size_t size) {
  JpegError err;
  err.warnings = 0;
  err.message[0] = '\0';
  JpegOut out;
  if (!runJpeg(bytes, size, err, out)) return false;
  return setPixels(int(out.width), int(out.height),
                   out.grey ? PixelFormat::kI8 : PixelFormat::kRGB888, std::move(out.pixels));
}

}  // namespace engine
