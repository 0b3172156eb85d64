/*
 * Numbers the GL contexts, remembers the current one for each thread, and makes blank textures to
 * render into. Ids count up and are not handed out again, so an object can compare its stored id
 * with Current().
 */
#include "platform/render/gl_context.h"

#include <epoxy/gl.h>

#include <atomic>

namespace engine::render {
namespace {
// rubble:shared-static context ids must be unique across every peer's thread
std::atomic<uint64_t> gNextContextId{1};
thread_local uint64_t tCurrentContext = 0;
}  // namespace

uint64_t GlContext::Current() {
  return tCurrentContext;
}
uint64_t GlContext::Begin() {
  tCurrentContext = gNextContextId.fetch_add(1);
  return tCurrentContext;
}
void GlContext::End() {
  tCurrentContext = 0;
}

uint32_t NewTargetTexture(int internalFormat, int width, int height, int format, int type) {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  // Null data reserves storage with undefined contents. Only level 0 exists, so the minifying
  // filter must be one without mipmaps.
  glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, GLenum(format), GLenum(type), nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return tex;
}

}  // namespace engine::render
