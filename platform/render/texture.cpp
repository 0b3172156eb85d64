/*
 * Keeps a texture's pixels in CPU memory and copies them to OpenGL lazily. Bind makes the GL name
 * on first use, uploads when version_ differs from uploadedVersion_, and leaves the texture bound
 * to the requested unit. The GL fields are a mutable cache tied to one context, so a different
 * context gets a fresh name and a full upload. Filter and wrap are sent only as part of an upload,
 * so changing them later needs MarkDirty.
 */
#include "platform/render/texture.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>

#include "platform/core/log.h"
#include "platform/render/gl_context.h"
#include "platform/render/render_settings.h"
#include "platform/storage/data_folder.h"

namespace engine::render {

Texture::Texture(int width, int height, TextureFormat format)
    : width_(width < 1 ? 1 : width), height_(height < 1 ? 1 : height), format_(format) {
  // Each factor is widened before multiplying, so a large size does not overflow int.
  pixels_.assign(size_t(width_) * size_t(height_) * size_t(bytesPerPixel()), 0);
}

Texture::Texture(int width, int height, GpuOnly)
    : width_(width < 1 ? 1 : width), height_(height < 1 ? 1 : height), format_(TextureFormat::Rgba8) {}

Texture::~Texture() {
  // A GL name belongs to the context that made it; under another one the same number could be a
  // different texture.
  if (glName_ && glContext_ == GlContext::Current()) glDeleteTextures(1, &glName_);
}

std::shared_ptr<Texture> Texture::FromImage(const storage::Image& image) {
  auto t = std::make_shared<Texture>(image.width, image.height, TextureFormat::Rgba8);
  if (image.empty()) return t;
  const size_t row = size_t(image.width) * 4;
  // Flips the rows into GL order: with height 3, source row 0 lands in row 2.
  for (int y = 0; y < image.height; ++y)
    std::memcpy(&t->pixels_[size_t(image.height - 1 - y) * row], &image.rgba[size_t(y) * row], row);
  return t;
}

std::shared_ptr<Texture> Texture::LoadAsset(const std::string& relativePath, std::string* error) {
  std::string why;
  auto image = storage::ReadPng(storage::Assets::Resolve(relativePath), &why);
  if (!image) {
    if (error) *error = Str("cannot load texture \"", relativePath, "\": ", why);
    return nullptr;
  }
  return FromImage(*image);
}

const std::shared_ptr<Texture>& Texture::White() {
  thread_local std::shared_ptr<Texture> white;
  if (!white) {
    white = std::make_shared<Texture>(1, 1);
    std::memset(white->pixels_.data(), 255, 4);
    white->filter = FilterMode::Point;
  }
  return white;
}

uint32_t Texture::Bind(int unit) const {
  glActiveTexture(GLenum(GL_TEXTURE0 + unit));
  const uint64_t context = GlContext::Current();
  if (glName_ == 0 || glContext_ != context) {
    glGenTextures(1, &glName_);
    glContext_ = context;
    // version_ starts at 1, so 0 forces the upload below.
    uploadedVersion_ = 0;
  }
  glBindTexture(GL_TEXTURE_2D, glName_);
  if (uploadedVersion_ != version_) {
    // Rows are tightly packed: a 5-pixel Alpha8 row takes 5 bytes, where GL's default alignment of
    // 4 would step by 8.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (format_ == TextureFormat::Rgba8) {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
    } else {
      // Coverage only: sampled as white with the coverage as alpha.
      glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width_, height_, 0, GL_RED, GL_UNSIGNED_BYTE, pixels_.data());
      const GLint swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
      glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
    bool mips = mipmaps || filter == FilterMode::Trilinear;
    if (mips) glGenerateMipmap(GL_TEXTURE_2D);
    GLint mag = filter == FilterMode::Point ? GL_NEAREST : GL_LINEAR;
    GLint min = filter == FilterMode::Point ? (mips ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST)
                                            : (mips ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
    GLint w = wrap == WrapMode::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, w);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, w);
    uploadedVersion_ = version_;
    // No clamped limit equals -1, so a mipmapped texture gets its base level set again below.
    appliedLimit_ = -1;
  }
  if (mipmaps || filter == FilterMode::Trilinear) {
    // The quality setting's texture limit drops the largest mip levels.
    int levels = 1;
    // 256 x 64 gives 9 levels, so the limit is held to 0 to 8; a limit of 1 starts sampling at 128
    // x 32.
    for (int s = std::max(width_, height_); s > 1; s /= 2) ++levels;
    const int limit = std::clamp(QualitySettings::Current().masterTextureLimit, 0, levels - 1);
    if (limit != appliedLimit_) {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, limit);
      appliedLimit_ = limit;
    }
  }
  return glName_;
}

}  // namespace engine::render
