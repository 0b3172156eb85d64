/*
 * Converts between encoded image bytes and RGBA8 images, in memory through stb and on disk through
 * the whole-file helpers. ReadPng and WritePng only add file access to DecodePng and EncodePng, so
 * the size checks sit in those two.
 */
#include "platform/storage/png.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <climits>

#include "platform/storage/files.h"

namespace engine::storage {

std::optional<Image> DecodePng(const uint8_t* data, size_t size, std::string* error) {
  // stb takes the length as an int, so a larger size is refused before the cast below.
  if (!data || size == 0 || size > size_t(INT_MAX)) {
    if (error) *error = "empty image data";
    return std::nullopt;
  }
  int w = 0, h = 0, n = 0;
  // The final 4 makes stb expand any source to four channels; n receives the file's own count and
  // is not used.
  unsigned char* pixels = stbi_load_from_memory(data, int(size), &w, &h, &n, 4);
  if (!pixels) {
    if (error) *error = std::string("cannot decode image: ") + stbi_failure_reason();
    return std::nullopt;
  }
  Image img;
  img.width = w;
  img.height = h;
  img.rgba.assign(pixels, pixels + size_t(w) * size_t(h) * 4);
  stbi_image_free(pixels);
  return img;
}

std::optional<Image> ReadPng(const std::filesystem::path& path, std::string* error) {
  auto bytes = ReadBinaryFile(path);
  if (!bytes) {
    if (error) *error = "cannot read " + path.string();
    return std::nullopt;
  }
  return DecodePng(bytes->data(), bytes->size(), error);
}

namespace {
// stb may hand over the output in several pieces, so each is added at the end.
void Append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  auto* p = static_cast<uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}
}  // namespace

std::vector<uint8_t> EncodePng(const Image& image) {
  std::vector<uint8_t> out;
  // stb would read past the end of a short buffer. An empty result is the failure signal WritePng
  // tests for.
  if (image.empty() || image.rgba.size() < size_t(image.width) * size_t(image.height) * 4) return out;
  stbi_write_png_to_func(Append, &out, image.width, image.height, 4, image.rgba.data(), image.width * 4);
  return out;
}

bool WritePng(const std::filesystem::path& path, const Image& image, std::string* error) {
  auto bytes = EncodePng(image);
  if (bytes.empty()) {
    if (error) *error = "cannot encode an empty image";
    return false;
  }
  return WriteFileAtomic(path, bytes, error);
}

}  // namespace engine::storage
