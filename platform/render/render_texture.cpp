/*
 * Gives a texture a framebuffer that cameras draw into and that can then be sampled or read back.
 * The GPU objects are made on first need by Ensure, which BeginRendering, Bind and ReadPixels all
 * go through, and they belong to the GL context current at that moment. A camera pass runs
 * BeginRendering, its draws, then EndRendering; before the first EndRendering, ReadPixels returns
 * zeros without touching the GPU.
 */
#include "platform/render/render_texture.h"

#include <epoxy/gl.h>

#include <algorithm>

#include "platform/core/log.h"
#include "platform/render/gl_context.h"

namespace engine::render {

RenderTexture::RenderTexture(int width, int height, int depthBits)
    : Texture(width, height, GpuOnly{}), depthBits_(depthBits) {}

RenderTexture::~RenderTexture() {
  // GL names have meaning only in their own context; deleted in another, they could hit unrelated
  // objects.
  if (!fbo_ || context_ != GlContext::Current()) return;
  glDeleteFramebuffers(1, &fbo_);
  glDeleteTextures(1, &color_);
  if (depth_) glDeleteRenderbuffers(1, &depth_);
}

// Returns false only without a current context. An incomplete framebuffer is logged and still
// counts as made, so the error does not repeat on each call.
bool RenderTexture::Ensure() const {
  const uint64_t context = GlContext::Current();
  if (!context) return false;
  if (fbo_ && context_ == context) return true;
  context_ = context;
  // First sampled in the middle of a camera's pass, it must leave that pass's target bound.
  GLint drawn = 0, read = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawn);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  glGenFramebuffers(1, &fbo_);
  color_ = NewTargetTexture(GL_RGBA8, width(), height(), GL_RGBA, GL_UNSIGNED_BYTE);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_, 0);
  depth_ = 0;
  if (depthBits_ > 0) {
    glGenRenderbuffers(1, &depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    // Up to 16 bits gives a plain depth buffer; a request for 24 gives packed depth and stencil,
    // which needs the combined attachment point below.
    glRenderbufferStorage(GL_RENDERBUFFER, depthBits_ <= 16 ? GL_DEPTH_COMPONENT16 : GL_DEPTH24_STENCIL8, width(),
                          height());
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, depthBits_ <= 16 ? GL_DEPTH_ATTACHMENT : GL_DEPTH_STENCIL_ATTACHMENT,
                              GL_RENDERBUFFER, depth_);
  }
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    Log::Error(Str("render texture ", width(), "x", height(), " is incomplete"));
  // Cleared, so a read before any camera draws gives transparent black.
  glClearColor(0.f, 0.f, 0.f, 0.f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Binding GL_FRAMEBUFFER replaced both the draw and the read binding, and the two may have
  // differed, so each is put back separately.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawn));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read));
  return true;
}

void RenderTexture::BeginRendering() {
  if (!Ensure()) return;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glViewport(0, 0, width(), height());
}

uint32_t RenderTexture::Bind(int unit) const {
  // The unit is chosen before Ensure, because making the colour texture binds it to whichever unit
  // is active and would otherwise displace another unit's texture.
  glActiveTexture(GLenum(GL_TEXTURE0 + unit));
  if (!Ensure()) return 0;
  glBindTexture(GL_TEXTURE_2D, color_);
  return color_;
}

storage::Image RenderTexture::ReadPixels() const {
  storage::Image image;
  image.width = width();
  image.height = height();
  image.rgba.assign(size_t(image.width) * size_t(image.height) * 4, 0);
  if (!rendered_ || !Ensure()) return image;
  GLint previous = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
  std::vector<uint8_t> rows(image.rgba.size());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
  const size_t stride = size_t(image.width) * 4;
  // Turns GL's bottom-up rows into top-down ones; alpha is kept as drawn.
  for (int y = 0; y < image.height; ++y)
    std::copy_n(&rows[size_t(image.height - 1 - y) * stride], stride, &image.rgba[size_t(y) * stride]);
  return image;
}

}  // namespace engine::render
