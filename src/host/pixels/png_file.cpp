/*
 * Converts between Picture's 0x00RRGGBB pixels and packed RGB bytes, and passes those bytes
 * through libpng's simplified image calls. The two writers share RgbImage, which builds both the
 * bytes and their description from a Picture; ReadPng runs the conversion the other way. Failures
 * come back as libpng's own message, with the path in front where a file is involved.
 */
#include "host/pixels/png_file.h"

#include <png.h>

#include <cstring>
#include <vector>

namespace host::pixels {

namespace {

// The picture as libpng takes it: an image description and its RGB bytes.
struct RgbImage {
  png_image image;
  std::vector<uint8_t> rgb;

  explicit RgbImage(const Picture& picture) : rgb(picture.pixels.size() * 3) {
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
      // 0x00123456 becomes the bytes 12h, 34h, 56h; each cast drops the bits above its byte.
      rgb[i * 3] = static_cast<uint8_t>(picture.pixels[i] >> 16);
      rgb[i * 3 + 1] = static_cast<uint8_t>(picture.pixels[i] >> 8);
      rgb[i * 3 + 2] = static_cast<uint8_t>(picture.pixels[i]);
    }
    // libpng expects the structure zeroed and its version set before the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGB;
  }

  // The message sits inside image, so a copy is returned that outlives this object.
  std::string Failure() {
    std::string why = image.message;
    png_image_free(&image);
    return why;
  }
};

}  // namespace

std::string WritePng(const std::string& path, const Picture& picture) {
  RgbImage p(picture);
  if (png_image_write_to_file(&p.image, path.c_str(), 0, p.rgb.data(), 0, nullptr) == 0) {
    return path + ": " + p.Failure();
  }
  return {};
}

std::string EncodePng(const Picture& picture, std::vector<uint8_t>& bytes) {
  RgbImage p(picture);
  png_alloc_size_t size = 0;
  // Asked once for the size, then written into room of that size.
  if (png_image_write_to_memory(&p.image, nullptr, &size, 0, p.rgb.data(), 0, nullptr) == 0) {
    return p.Failure();
  }
  bytes.resize(size);
  // On entry size is the room in bytes; on return it is the length written.
  if (png_image_write_to_memory(&p.image, bytes.data(), &size, 0, p.rgb.data(), 0, nullptr) == 0) {
    return p.Failure();
  }
  bytes.resize(size);
  return {};
}

std::optional<Picture> ReadPng(const std::string& path, std::string* error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  auto fail = [&]() -> std::optional<Picture> {
    if (error) *error = path + ": " + image.message;
    png_image_free(&image);
    return std::nullopt;
  };
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return fail();
  // Must follow the header read, which stores the file's own format here, and precede
  // PNG_IMAGE_SIZE, which depends on it. Setting it makes libpng convert the pixels to RGB.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) return fail();
  Picture p;
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  p.pixels.assign(static_cast<size_t>(p.width) * static_cast<size_t>(p.height), 0);
  for (size_t i = 0; i < p.pixels.size(); ++i) {
    p.pixels[i] = static_cast<uint32_t>(rgb[i * 3]) << 16 |
                  static_cast<uint32_t>(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2];
  }
  return p;
}

}  // namespace host::pixels
