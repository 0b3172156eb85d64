/*
 * Holds an image as one tightly packed byte array, four bytes a pixel, which is the layout the
 * encoder and decoder share.
 */
#pragma once
// PNG read and write (stb), RGBA8 images.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace engine::storage {

// empty() looks at the dimensions only; whoever sets them must also size rgba to width * height *
// 4.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // rows top to bottom
  bool empty() const { return width <= 0 || height <= 0; }
  // No bounds check. With width 4, pixel(1, 2) starts at byte (2 * 4 + 1) * 4 = 36.
  uint8_t* pixel(int x, int y) { return &rgba[size_t((y * width + x) * 4)]; }
  const uint8_t* pixel(int x, int y) const { return &rgba[size_t((y * width + x) * 4)]; }
};

std::optional<Image> DecodePng(const uint8_t* data, size_t size, std::string* error = nullptr);
std::optional<Image> ReadPng(const std::filesystem::path& path, std::string* error = nullptr);
std::vector<uint8_t> EncodePng(const Image& image);
bool WritePng(const std::filesystem::path& path, const Image& image, std::string* error = nullptr);

}  // namespace engine::storage
