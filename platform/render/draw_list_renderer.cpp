/*
 * Sends a whole draw list to the GPU and draws it command by command with one small textured,
 * tinted shader. Init must succeed once with a context current before Draw has anything to work
 * with; the buffers it makes are refilled by each Draw. Blending and depth writes are put back
 * afterwards, the depth test and culling are not.
 */
#include "platform/render/draw_list_renderer.h"

#include <epoxy/gl.h>

#include <glm/gtc/type_ptr.hpp>

#include "platform/render/draw_list.h"
#include "platform/render/gl_context.h"
#include "platform/render/texture.h"

namespace engine::render {
namespace {
constexpr const char* kVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform mat4 uTransform;
out vec2 vUv;
out vec4 vColor;
void main() {
  vUv = aUv;
  vColor = aColor;
  gl_Position = uTransform * vec4(aPosition, 1.0);
}
)";
constexpr const char* kFragment = R"(#version 330 core
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTexture;
out vec4 fragColor;
void main() { fragColor = texture(uTexture, vUv) * vColor; }
)";
}  // namespace

DrawListRenderer::~DrawListRenderer() {
  // The names belong to the context noted in Init; in another they could name other objects.
  if (context_ != GlContext::Current() || !vao_) return;
  glDeleteVertexArrays(1, &vao_);
  glDeleteBuffers(1, &vbo_);
  glDeleteBuffers(1, &ebo_);
}

bool DrawListRenderer::Init(std::string* error) {
  if (!shader_.Build("draw list", kVertex, kFragment, error)) return false;
  transformUniform_ = shader_.Uniform("uTransform");
  shader_.Use();
  glUniform1i(shader_.Uniform("uTexture"), 0);
  context_ = GlContext::Current();
  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vbo_);
  glGenBuffers(1, &ebo_);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(DrawVertex),
                        reinterpret_cast<void*>(offsetof(DrawVertex, position)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(DrawVertex),
                        reinterpret_cast<void*>(offsetof(DrawVertex, uv)));
  glEnableVertexAttribArray(2);
  // Normalised, so the bytes 0 to 255 from PackColor reach the shader as 0 to 1.
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(DrawVertex),
                        reinterpret_cast<void*>(offsetof(DrawVertex, color)));
  glBindVertexArray(0);
  return true;
}

void DrawListRenderer::Draw(const DrawList& list, const Mat4& transform, bool depthTest) {
  if (list.empty() || !shader_.valid()) return;
  shader_.Use();
  glUniformMatrix4fv(transformUniform_, 1, GL_FALSE, glm::value_ptr(transform));
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  // New storage each time lets the driver hand out a fresh buffer while the GPU still reads the
  // last one.
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(list.vertices().size() * sizeof(DrawVertex)), list.vertices().data(),
               GL_STREAM_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(list.indices().size() * sizeof(uint32_t)), list.indices().data(),
               GL_STREAM_DRAW);
  if (depthTest) {
    glEnable(GL_DEPTH_TEST);
    // The list is tested against the scene's depth but leaves it unchanged, so its own overlapping
    // quads do not hide each other.
    glDepthMask(GL_FALSE);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  // Alpha has its own factors: a half-opaque quad on an empty target leaves alpha 0.5, not the
  // 0.25 that GL_SRC_ALPHA would give.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  for (const DrawCommand& c : list.commands()) {
    // A command without a texture multiplies by white, which leaves the vertex colour.
    const Texture* t = c.texture ? c.texture : Texture::White().get();
    t->Bind(0);
    glDrawElements(GL_TRIANGLES, GLsizei(c.indexCount), GL_UNSIGNED_INT,
                   reinterpret_cast<void*>(uintptr_t(c.firstIndex) * sizeof(uint32_t)));
  }
  glBindVertexArray(0);
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
}

}  // namespace engine::render
