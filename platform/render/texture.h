#pragma once
// Texture: pixels kept on the CPU (so everything works headless) and uploaded
// to the GPU when first drawn, and again after MarkDirty.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/storage/png.h"

namespace engine::render {

enum class TextureFormat { Rgba8, Alpha8 };
enum class FilterMode { Point, Bilinear, Trilinear };
enum class WrapMode { Clamp, Repeat };

class Texture {
 public:
  Texture(int width, int height, TextureFormat format = TextureFormat::Rgba8);
  virtual ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  static std::shared_ptr<Texture> FromImage(const storage::Image& image);
  // A PNG of the packed assets; none (with the reason in `error`) when it cannot be read.
  static std::shared_ptr<Texture> LoadAsset(const std::string& relativePath, std::string* error = nullptr);
  // A 1 x 1 opaque white texture, shared by untextured drawing on this peer.
  static const std::shared_ptr<Texture>& White();

  int width() const { return width_; }
  int height() const { return height_; }
  TextureFormat format() const { return format_; }
  int bytesPerPixel() const { return format_ == TextureFormat::Rgba8 ? 4 : 1; }
  // Rows bottom to top (GL order); edit and then MarkDirty.
  std::vector<uint8_t>& pixels() { return pixels_; }
  const std::vector<uint8_t>& pixels() const { return pixels_; }
  void MarkDirty() { ++version_; }
  uint64_t version() const { return version_; }

  FilterMode filter = FilterMode::Bilinear;
  WrapMode wrap = WrapMode::Clamp;
  bool mipmaps = false;

  // GPU side, used by the renderer on the peer's thread with its context current.
  virtual uint32_t Bind(int unit) const;

 protected:
  // Without CPU pixels (textures made on the GPU).
  struct GpuOnly {};
  Texture(int width, int height, GpuOnly);

 private:
  int width_, height_;
  TextureFormat format_;
  std::vector<uint8_t> pixels_;
  uint64_t version_ = 1;
  mutable uint32_t glName_ = 0;
  mutable uint64_t glContext_ = 0;
  mutable uint64_t uploadedVersion_ = 0;
  mutable int appliedLimit_ = -1;
};

}  // namespace engine::render
