#pragma once
// Pictures to and from PNG files (8-bit RGB), through libpng.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/pixels/pixel_renderer.h"

namespace host::pixels {

// Empty on success, else why the file could not be written.
std::string WritePng(const std::string& path, const Picture& picture);
// The picture as the bytes of a PNG file; empty on success, else why not.
std::string EncodePng(const Picture& picture, std::vector<uint8_t>& bytes);
// nullopt when the file is missing or not a PNG; error says why.
std::optional<Picture> ReadPng(const std::string& path, std::string* error = nullptr);

}  // namespace host::pixels
