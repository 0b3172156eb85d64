/*
 * Draws the world through each active camera, either into its target texture or into one shared
 * offscreen picture that Compose finishes and puts in the window. Render gathers lights, effects
 * and component lists once into a Frame; RenderCamera then picks levels of detail, fills the
 * shadow map and draws opaque meshes, sky, transparent meshes, particles and world drawers, in
 * that order, because blending needs the things behind already drawn. Cameras share the shadow
 * map, the lit shader and the GL state, so each pass sets again what it depends on. Init has to
 * succeed before the first Render.
 */
#include "platform/render/scene_renderer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <unordered_set>

#include "platform/core/log.h"
#include "platform/render/camera.h"
#include "platform/render/draw_list.h"
#include "platform/render/draw_list_renderer.h"
#include "platform/render/gl_context.h"
#include "platform/render/light.h"
#include "platform/render/lod_group.h"
#include "platform/render/material.h"
#include "platform/render/particle_system.h"
#include "platform/render/post_effects.h"
#include "platform/render/render_settings.h"
#include "platform/render/render_texture.h"
#include "platform/render/render_world.h"
#include "platform/render/renderer.h"
#include "platform/render/scene_shaders.h"
#include "platform/render/texture.h"
#include "platform/scene/scene_object.h"

namespace engine::render {
namespace {
// Sizes the light arrays in SetFrameUniforms; lights beyond the eight nearest a camera are left
// out of its picture.
constexpr int kMaxPointLights = 8;

// A point x lies on the inner side when dot(n, x) + d is zero or more.
struct Plane {
  Vec3 n;
  float d;
};

// The six planes of a view-projection matrix, facing inward.
std::array<Plane, 6> FrustumPlanes(const Mat4& m) {
  // GLM stores columns, so the transpose makes rows reachable by index. A clip-space point is
  // inside when -w <= x <= w, so row 3 plus row 0 gives the left plane and row 3 minus row 0 the
  // right one; y and z follow the same way.
  const glm::mat4 t = glm::transpose(m);
  const Vec4 rows[4] = {t[0], t[1], t[2], t[3]};
  std::array<Plane, 6> p;
  const Vec4 raw[6] = {rows[3] + rows[0], rows[3] - rows[0], rows[3] + rows[1],
                       rows[3] - rows[1], rows[3] + rows[2], rows[3] - rows[2]};
  for (int i = 0; i < 6; ++i) {
    const float len = glm::length(Vec3(raw[i]));
    p[size_t(i)] = Plane{Vec3(raw[i]) / len, raw[i].w / len};
  }
  return p;
}

// r is how far the box reaches along the plane's normal. Extents (1, 1, 1) against normal (1, 0,
// 0) give r = 1, so a centre at distance -1.5 is culled and one at -0.5 stays. A box outside near
// a corner of the frustum can still pass, which costs a draw but loses nothing visible.
bool Visible(const std::array<Plane, 6>& planes, const Bounds& b) {
  for (const Plane& p : planes) {
    const float r = glm::dot(b.extents, glm::abs(p.n));
    if (glm::dot(p.n, b.center) + p.d < -r) return false;
  }
  return true;
}

void SetColor(const Shader& s, const char* name, const Color& c) {
  glUniform4f(s.Uniform(name), c.r, c.g, c.b, c.a);
}

// Makes the fallback particle picture: white, with alpha falling from the centre as the square of
// one minus the distance. Halfway out, 0.5 squared times 255 rounds to 64; beyond the inscribed
// circle the clamp gives 0, so the quad's corners do not show.
std::shared_ptr<Texture> SoftDot() {
  constexpr int n = 64;
  auto t = std::make_shared<Texture>(n, n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const float dx = (float(x) + 0.5f) / n * 2.f - 1.f, dy = (float(y) + 0.5f) / n * 2.f - 1.f;
      const float a = Clamp01(1.f - std::sqrt(dx * dx + dy * dy));
      uint8_t* p = &t->pixels()[size_t(y * n + x) * 4];
      p[0] = p[1] = p[2] = 255;
      p[3] = uint8_t(a * a * 255.f + 0.5f);
    }
  t->MarkDirty();
  return t;
}

// One sub-mesh to draw. The pointers are borrowed and last for one RenderCamera call.
struct DrawItem {
  const Renderer* renderer;
  const Mesh* mesh;
  int subMesh;
  const Material* material;
  float distance;
};
}  // namespace

// What the cameras of one Render call share. The shadow fields are rewritten for each camera, so
// they are valid only during its pass; the rest is filled once.
struct SceneRenderer::Frame {
  const Light* sun = nullptr;
  std::vector<const Light*> points;
  Mat4 shadowMatrix{1.f};
  // 0 is no shadows, 1 hard and 2 soft, as ShadowPass sets it.
  int shadowMode = 0;
  float shadowStrength = 1.f;
  std::vector<Renderer*> renderers;
  std::vector<ParticleSystem*> particles;
  std::vector<LODGroup*> lods;
  float saturation = 0.f;
  const Bloom* bloom = nullptr;
};

// The offscreen buffers behind the screen cameras. The multisampled pair exists only above one
// sample, and the two bloom textures have half the size so that blurring can go back and forth
// between them.
struct SceneRenderer::Targets {
  int width = 0, height = 0, samples = 0;
  GLuint fbo = 0, color = 0, depth = 0;
  GLuint msaaFbo = 0, msaaColor = 0, msaaDepth = 0;
  GLuint bloomFbo[2] = {0, 0}, bloomTex[2] = {0, 0};
  uint64_t context = 0;
  void Release() {
    // In another context these names could belong to other objects, so they are left alone there.
    if (context != GlContext::Current()) return;
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &color);
    glDeleteRenderbuffers(1, &depth);
    if (msaaFbo) {
      glDeleteFramebuffers(1, &msaaFbo);
      glDeleteRenderbuffers(1, &msaaColor);
      glDeleteRenderbuffers(1, &msaaDepth);
    }
    glDeleteFramebuffers(2, bloomFbo);
    glDeleteTextures(2, bloomTex);
  }
  ~Targets() { Release(); }
};

SceneRenderer::SceneRenderer() = default;

SceneRenderer::~SceneRenderer() {
  if (context_ != GlContext::Current()) return;
  targets_.reset();
  if (shadowFbo_) glDeleteFramebuffers(1, &shadowFbo_);
  if (shadowMap_) glDeleteTextures(1, &shadowMap_);
  if (emptyVao_) glDeleteVertexArrays(1, &emptyVao_);
}

bool SceneRenderer::Init(std::string* error) {
  context_ = GlContext::Current();
  // The first program that fails to build ends the chain, and the caller gets false.
  if (!lit_.Build("lit", shaders::kLitVertex, shaders::kLitFragment, error) ||
      !depth_.Build("depth", shaders::kDepthVertex, shaders::kDepthFragment, error) ||
      !sky_.Build("sky", shaders::kFullScreenVertex, shaders::kSkyFragment, error) ||
      !compose_.Build("compose", shaders::kFullScreenVertex, shaders::kComposeFragment, error) ||
      !bright_.Build("bright", shaders::kFullScreenVertex, shaders::kBrightFragment, error) ||
      !blur_.Build("blur", shaders::kFullScreenVertex, shaders::kBlurFragment, error))
    return false;
  lit_.Use();
  // Sampler units are stored in the program, so setting them once is enough: colour in unit 0,
  // shadow map in unit 1. The binding code further down has to keep to these numbers.
  glUniform1i(lit_.Uniform("uTexture"), 0);
  glUniform1i(lit_.Uniform("uShadowMap"), 1);
  sky_.Use();
  glUniform1i(sky_.Uniform("uTexture"), 0);
  compose_.Use();
  glUniform1i(compose_.Uniform("uScene"), 0);
  glUniform1i(compose_.Uniform("uBloom"), 1);
  // The full-screen passes use no vertex attributes, but core GL still refuses to draw without a
  // vertex array bound.
  glGenVertexArrays(1, &emptyVao_);
  particleTexture_ = SoftDot();
  particleMesh_.name = "particles";
  return true;
}

// Any change of size, sample count or context rebuilds the whole set; otherwise the buffers are
// kept between frames. A rebuild leaves framebuffer 0 bound, so callers bind their target
// afterwards.
void SceneRenderer::EnsureTargets(int width, int height, int samples) {
  if (targets_ && targets_->width == width && targets_->height == height && targets_->samples == samples &&
      targets_->context == GlContext::Current())
    return;
  // Assigning the new, still empty set destroys the old one, which frees its buffers before the
  // new ones are allocated.
  targets_ = std::make_unique<Targets>();
  Targets& t = *targets_;
  t.width = width;
  t.height = height;
  t.samples = samples;
  t.context = GlContext::Current();
  auto colorTexture = [](GLuint& tex, int w, int h) {
    tex = NewTargetTexture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
  };
  glGenFramebuffers(1, &t.fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
  colorTexture(t.color, width, height);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color, 0);
  glGenRenderbuffers(1, &t.depth);
  glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t.depth);
  // Multisampled renderbuffers cannot be sampled by a shader, so the single-sample texture above
  // is needed as well, for Compose to resolve into.
  if (samples > 1) {
    glGenFramebuffers(1, &t.msaaFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t.msaaFbo);
    glGenRenderbuffers(1, &t.msaaColor);
    glBindRenderbuffer(GL_RENDERBUFFER, t.msaaColor);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.msaaColor);
    glGenRenderbuffers(1, &t.msaaDepth);
    glBindRenderbuffer(GL_RENDERBUFFER, t.msaaDepth);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t.msaaDepth);
  }
  // The floor of 1 matters for a window one pixel wide, where 1 / 2 would give a texture of size
  // 0.
  const int bw = std::max(1, width / 2), bh = std::max(1, height / 2);
  glGenFramebuffers(2, t.bloomFbo);
  for (int i = 0; i < 2; ++i) {
    glBindFramebuffer(GL_FRAMEBUFFER, t.bloomFbo[i]);
    colorTexture(t.bloomTex[i], bw, bh);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.bloomTex[i], 0);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

bool SceneRenderer::Render(RenderWorld& world, int width, int height, const std::vector<WorldDrawer*>& drawers,
                           DrawListRenderer& lists) {
  std::vector<Camera*> cameras;
  for (Camera* c : world.cameras())
    if (c->isActiveAndEnabled()) cameras.push_back(c);
  // Cameras with targets first (their pictures may be shown on screen), then by depth.
  std::stable_sort(cameras.begin(), cameras.end(), [](Camera* a, Camera* b) {
    // A camera with a target goes first whatever its depth: depth 5 with a target draws before
    // depth -1 without. Equal depths keep the order in which the cameras registered, since the
    // sort is stable.
    if (bool(a->targetTexture) != bool(b->targetTexture)) return bool(a->targetTexture);
    return a->depth < b->depth;
  });
  if (cameras.empty()) return false;

  Frame frame;
  const RenderSettings& rs = RenderSettings::Current();
  const QualitySettings& qs = QualitySettings::Current();
  const Light* firstDirectional = nullptr;
  for (Light* l : world.lights()) {
    if (!l->isActiveAndEnabled()) continue;
    if (l->type == LightType::Directional) {
      if (!firstDirectional) firstDirectional = l;
    } else {
      frame.points.push_back(l);
    }
  }
  // The chosen sun counts only while it is active and directional; otherwise the first active
  // directional light takes over, and with none frame.sun stays null.
  const Light* chosen = rs.sun.get();
  frame.sun =
      chosen && chosen->isActiveAndEnabled() && chosen->type == LightType::Directional ? chosen : firstDirectional;
  frame.renderers = world.renderers();
  frame.particles = world.particleSystems();
  frame.lods = world.lodGroups();
  // The first active component of each kind wins. With post effects off, the Frame keeps
  // saturation 0 and no bloom, and Compose still runs to bring the picture to the window.
  if (qs.postProcessing) {
    for (ColorAdjustments* c : world.colorAdjustments())
      if (c->isActiveAndEnabled()) {
        frame.saturation = Clamp(c->saturation, -100.f, 100.f);
        break;
      }
    for (Bloom* b : world.blooms())
      if (b->isActiveAndEnabled() && b->intensity > 0.f) {
        frame.bloom = b;
        break;
      }
  }

  // One sample means no multisampled buffers. FXAA gets 1 as well, since it works on the finished
  // picture in Compose.
  const int samples = qs.antiAliasing == AntiAliasing::MSAA ? std::clamp(qs.msaaSamples, 1, 16) : 1;
  bool screen = false;
  for (Camera* camera : cameras) {
    if (RenderTexture* rt = camera->targetTexture.get()) {
      RenderCamera(*camera, frame, rt->width(), rt->height(), drawers, lists);
      rt->EndRendering();
    } else {
      // The targets are prepared once, before the first screen camera. Later ones draw into the
      // same buffers, and their clear flags decide how much of the earlier picture survives.
      if (!screen) EnsureTargets(width, height, samples);
      screen = true;
      RenderCamera(*camera, frame, width, height, drawers, lists);
    }
  }
  if (screen) Compose(width, height, frame);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return screen;
}

// Draws the casters' depth as seen from the sun and leaves the matrix, mode and strength in the
// frame for SetFrameUniforms. It runs per camera because the covered area follows the camera and
// the hidden set differs. It changes framebuffer, viewport, depth function and culling, so the
// caller sets these afterwards.
void SceneRenderer::ShadowPass(Frame& frame, const Camera& camera, const Light& sun,
                               const std::unordered_set<const Renderer*>& hidden) {
  const QualitySettings& qs = QualitySettings::Current();
  const int size = std::clamp(qs.shadowResolution, 256, 8192);
  // The map is kept between frames and made anew only when the clamped resolution changes.
  if (!shadowFbo_ || shadowSize_ != size) {
    if (shadowFbo_) {
      glDeleteFramebuffers(1, &shadowFbo_);
      glDeleteTextures(1, &shadowMap_);
    }
    shadowSize_ = size;
    shadowMap_ = NewTargetTexture(GL_DEPTH_COMPONENT24, size, size, GL_DEPTH_COMPONENT, GL_FLOAT);
    // With comparison on, sampling returns the result of a depth test instead of the stored depth.
    // These calls act on the bound texture, so they rely on NewTargetTexture leaving the new map
    // bound.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glGenFramebuffers(1, &shadowFbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowMap_, 0);
    // The framebuffer has no colour attachment, so colour writes and reads are switched off for
    // it.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
  }
  // An orthographic box around the near part of the view, snapped to whole
  // shadow-map texels so edges do not crawl as the camera moves.
  const float r = std::fmax(qs.shadowDistance, 1.f) * 0.5f;
  // The box is centred half the shadow distance ahead: a distance of 60 gives r = 30, so looking
  // straight ahead it covers from the camera to 60 units away.
  const Vec3 center = camera.transform().position() + camera.transform().forward() * r;
  // Only the sun's rotation enters, since a directional light has no meaningful position. The z
  // flip turns the transform's forward +z into the -z along which glm::ortho looks.
  const Mat4 lightView =
      glm::scale(Mat4(1.f), Vec3(1.f, 1.f, -1.f)) * glm::inverse(TRS(Vec3(0.f), sun.transform().rotation(), Vec3(1.f)));
  Vec3 c = Vec3(lightView * Vec4(center, 1.f));
  // One texel covers 2r / size world units, about 0.029 for r = 30 and size 2048. Moving the box
  // in whole steps of that keeps still objects on the same texels from frame to frame.
  const float texel = 2.f * r / float(size);
  c.x = std::floor(c.x / texel) * texel;
  c.y = std::floor(c.y / texel) * texel;
  // The box is deeper than wide, so casters standing well outside the visible part towards the sun
  // still reach the map. With r = 30 it spans 90 units either way from c.z; the bounds are negated
  // and swapped because ortho measures along -z.
  const float depth = r * 3.f;
  const Mat4 lightProj = glm::ortho(c.x - r, c.x + r, c.y - r, c.y + r, -(c.z + depth), -(c.z - depth));
  const Mat4 lightViewProj = lightProj * lightView;

  glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
  glViewport(0, 0, size, size);
  // Depth writes have to be on, or the clear below would leave the old map in place.
  glDepthMask(GL_TRUE);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glClear(GL_DEPTH_BUFFER_BIT);
  // Both sides of a face cast, so open meshes and single planes throw shadows too. The polygon
  // offset pushes the stored depth away from the light, which keeps lit surfaces from shadowing
  // themselves.
  glDisable(GL_CULL_FACE);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(1.5f, 3.f);
  depth_.Use();
  glUniformMatrix4fv(depth_.Uniform("uViewProj"), 1, GL_FALSE, glm::value_ptr(lightViewProj));
  const int modelUniform = depth_.Uniform("uModel");
  // Only what lies in the light's box can darken the map; what the camera's
  // levels of detail hide casts nothing.
  const auto planes = FrustumPlanes(lightViewProj);
  for (Renderer* rd : frame.renderers) {
    // Other kinds of Renderer are passed over here and in RenderCamera, since only MeshRenderers
    // have a mesh to draw.
    auto* mr = dynamic_cast<MeshRenderer*>(rd);
    if (!mr || !mr->isActiveAndEnabled() || !mr->castShadows || !camera.Draws(mr->gameObject().layer) ||
        hidden.count(mr))
      continue;
    const Mesh* mesh = mr->mesh();
    if (!mesh || mesh->vertexCount() == 0 || !Visible(planes, mr->bounds())) continue;
    glUniformMatrix4fv(modelUniform, 1, GL_FALSE, glm::value_ptr(mr->transform().localToWorldMatrix()));
    for (int s = 0; s < mesh->subMeshCount(); ++s) {
      const auto& mats = mr->materials;
      // With 2 materials, sub-meshes 0 to 3 take materials 0, 1, 1, 1. Without materials m stays
      // null and the sub-mesh casts as an opaque one.
      const Material* m = mats.empty() ? nullptr : mats[size_t(std::min<int>(s, int(mats.size()) - 1))].get();
      // The map holds depth only and cannot show a partial shadow, so transparent parts cast none.
      if (m && m->transparent()) continue;
      mesh->Draw(s);
    }
  }
  glDisable(GL_POLYGON_OFFSET_FILL);
  frame.shadowMatrix = lightViewProj;
  frame.shadowMode = sun.shadows == LightShadows::Soft ? 2 : 1;
  frame.shadowStrength = Clamp01(sun.shadowStrength);
}

// Loads the lit shader's values that stay the same for the whole camera pass. It has to come after
// ShadowPass, whose results it reads, and it leaves lit_ as the current program.
void SceneRenderer::SetFrameUniforms(const Frame& frame, const Camera& camera) {
  const RenderSettings& rs = RenderSettings::Current();
  lit_.Use();
  glUniformMatrix4fv(lit_.Uniform("uViewProj"), 1, GL_FALSE, glm::value_ptr(camera.viewProjectionMatrix()));
  glUniformMatrix4fv(lit_.Uniform("uShadowMatrix"), 1, GL_FALSE, glm::value_ptr(frame.shadowMatrix));
  const Vec3 eye = camera.transform().position();
  glUniform3f(lit_.Uniform("uCameraPos"), eye.x, eye.y, eye.z);
  const Color a = rs.ambientLight;
  glUniform3f(lit_.Uniform("uAmbient"), a.r * rs.ambientIntensity, a.g * rs.ambientIntensity,
              a.b * rs.ambientIntensity);
  // Without a sun the colour stays black, and the upward direction merely gives the shader a valid
  // unit vector.
  Vec3 toSun(0.f, 1.f, 0.f), sunColor(0.f);
  if (frame.sun) {
    toSun = -frame.sun->transform().forward();
    sunColor = Vec3(frame.sun->color.r, frame.sun->color.g, frame.sun->color.b) * frame.sun->intensity;
  }
  glUniform3f(lit_.Uniform("uSunDir"), toSun.x, toSun.y, toSun.z);
  glUniform3f(lit_.Uniform("uSunColor"), sunColor.x, sunColor.y, sunColor.z);
  glUniform1i(lit_.Uniform("uShadowMode"), frame.shadowMode);
  glUniform1f(lit_.Uniform("uShadowStrength"), frame.shadowStrength);
  // The size is 0 until the first shadow map is made; the check avoids dividing by it.
  glUniform1f(lit_.Uniform("uShadowTexel"), shadowSize_ > 0 ? 1.f / float(shadowSize_) : 0.f);
  // Bound even when shadows are off. Before any map exists the name is 0, and the shadow mode is
  // then 0 as well.
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, shadowMap_);
  // The point lights nearest the camera.
  std::vector<const Light*> points = frame.points;
  // Sorts a copy, because the order depends on this camera's eye and the Frame's list serves the
  // others too.
  std::sort(points.begin(), points.end(), [&](const Light* x, const Light* y) {
    return glm::length(x->transform().position() - eye) < glm::length(y->transform().position() - eye);
  });
  if (points.size() > size_t(kMaxPointLights)) points.resize(size_t(kMaxPointLights));
  Vec4 posRange[kMaxPointLights];
  Vec3 colors[kMaxPointLights];
  for (size_t i = 0; i < points.size(); ++i) {
    // The floor of 0.001 keeps a zero or negative range from reaching the shader.
    posRange[i] = Vec4(points[i]->transform().position(), std::fmax(points[i]->range, 1e-3f));
    colors[i] = Vec3(points[i]->color.r, points[i]->color.g, points[i]->color.b) * points[i]->intensity;
  }
  glUniform1i(lit_.Uniform("uPointCount"), int(points.size()));
  // With no point lights the arrays hold nothing to send, and the count of 0 above is enough.
  if (!points.empty()) {
    glUniform4fv(lit_.Uniform("uPointPosRange"), GLsizei(points.size()), glm::value_ptr(posRange[0]));
    glUniform3fv(lit_.Uniform("uPointColor"), GLsizei(points.size()), glm::value_ptr(colors[0]));
  }
  int fogMode = 0;
  // 0 is no fog, 1 linear, 2 exponential and 3 exponential squared; the shader has to use the same
  // numbers.
  if (rs.fog) fogMode = rs.fogMode == FogMode::Linear ? 1 : rs.fogMode == FogMode::Exponential ? 2 : 3;
  glUniform1i(lit_.Uniform("uFogMode"), fogMode);
  glUniform3f(lit_.Uniform("uFogParams"), rs.fogDensity, rs.fogStartDistance, rs.fogEndDistance);
  glUniform3f(lit_.Uniform("uFogColor"), rs.fogColor.r, rs.fogColor.g, rs.fogColor.b);
}

// Draws one camera's picture from start to finish. For a camera without a target texture,
// EnsureTargets has to have run, because targets_ is used unchecked.
void SceneRenderer::RenderCamera(Camera& camera, Frame& frame, int width, int height,
                                 const std::vector<WorldDrawer*>& drawers, DrawListRenderer& lists) {
  // Levels of detail this camera does not show.
  std::unordered_set<const Renderer*> hidden;
  for (LODGroup* g : frame.lods) {
    if (!g->isActiveAndEnabled()) continue;
    // A level below 0 matches no index, so the whole group is hidden. With three levels and level
    // 1 shown, the renderers of 0 and 2 go into the set.
    const int level = g->LevelFor(camera);
    const auto& lods = g->GetLODs();
    for (size_t i = 0; i < lods.size(); ++i)
      if (int(i) != level)
        for (const auto& r : lods[i].renderers)
          if (const Renderer* p = r.get()) hidden.insert(p);
  }
  // Shown renderers that appear in the level shown of another group stay shown.
  for (LODGroup* g : frame.lods) {
    if (!g->isActiveAndEnabled()) continue;
    const int level = g->LevelFor(camera);
    // This needs a loop of its own: inside the first one, a later group could hide again what an
    // earlier group shows. A negative level has nothing to bring back.
    if (level >= 0)
      for (const auto& r : g->GetLODs()[size_t(level)].renderers)
        if (const Renderer* p = r.get()) hidden.erase(p);
  }

  frame.shadowMode = 0;
  // The shadow pass binds its own framebuffer and viewport, so it comes before the camera's target
  // is bound.
  if (frame.sun && frame.sun->shadows != LightShadows::None && frame.sun->shadowStrength > 0.f)
    ShadowPass(frame, camera, *frame.sun, hidden);

  // The camera's target.
  if (RenderTexture* rt = camera.targetTexture.get()) {
    rt->BeginRendering();
  } else {
    glBindFramebuffer(GL_FRAMEBUFFER, targets_->msaaFbo ? targets_->msaaFbo : targets_->fbo);
    glViewport(0, 0, width, height);
  }
  // Clears obey the write masks, so both are opened in case an earlier pass left them closed.
  glDepthMask(GL_TRUE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  const Color bg = camera.backgroundColor;
  glClearColor(bg.r, bg.g, bg.b, bg.a);
  switch (camera.clearFlags) {
    case CameraClearFlags::Skybox:
    case CameraClearFlags::SolidColor:
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      break;
    // Keeps the picture of the cameras before and lays this one over it; the fresh depth stops
    // their geometry from hiding anything drawn now.
    case CameraClearFlags::Depth:
      glClear(GL_DEPTH_BUFFER_BIT);
      break;
    case CameraClearFlags::Nothing:
      break;
  }

  const Mat4 viewProj = camera.viewProjectionMatrix();
  const auto planes = FrustumPlanes(viewProj);
  const Vec3 eye = camera.transform().position();
  std::vector<DrawItem> opaque, transparent;
  for (Renderer* rd : frame.renderers) {
    auto* mr = dynamic_cast<MeshRenderer*>(rd);
    if (!mr || !mr->isActiveAndEnabled() || !camera.Draws(mr->gameObject().layer) || hidden.count(mr)) continue;
    const Mesh* mesh = mr->mesh();
    if (!mesh || mesh->vertexCount() == 0) continue;
    const Bounds b = mr->bounds();
    if (!Visible(planes, b)) continue;
    // Measured to the centre of the bounds, so all sub-meshes of a mesh share one distance and the
    // stable sorts keep them in order where nothing else separates them.
    const float distance = glm::length(b.center - eye);
    for (int s = 0; s < mesh->subMeshCount(); ++s) {
      const auto& mats = mr->materials;
      const Material* m = mats.empty() ? nullptr : mats[size_t(std::min<int>(s, int(mats.size()) - 1))].get();
      DrawItem item{mr, mesh, s, m, distance};
      (m && m->transparent() ? transparent : opaque).push_back(item);
    }
  }
  // Grouping by material lets bindMaterial skip repeats; within a group, near before far lets the
  // depth test reject covered pixels early. The pointer order means nothing by itself, it only
  // brings equal materials together.
  std::stable_sort(opaque.begin(), opaque.end(), [](const DrawItem& a, const DrawItem& b) {
    return a.material != b.material ? a.material < b.material : a.distance < b.distance;
  });
  // Far before near, since blending mixes each surface with what is already behind it.
  std::stable_sort(transparent.begin(), transparent.end(),
                   [](const DrawItem& a, const DrawItem& b) { return a.distance > b.distance; });

  SetFrameUniforms(frame, camera);
  // ShadowPass may have left another depth function and culling switched off, so this state is set
  // in full.
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glFrontFace(GL_CW);  // clockwise fronts seen in a picture that keeps x right and y up
  const int model = lit_.Uniform("uModel"), normalMatrix = lit_.Uniform("uNormalMatrix");
  const int receive = lit_.Uniform("uReceiveShadows");
  // A null material draws in unlit magenta, so a mesh without one stands out instead of vanishing.
  static const Material kMissing = [] {
    Material m(ShaderType::Unlit, "missing");
    m.color = Color(1.f, 0.f, 1.f, 1.f);
    return m;
  }();
  const Material* bound = nullptr;
  // Does nothing when the material is the one bound last. Code that changes the lit uniforms or
  // texture unit 0 in between has to reset bound to null, or the next item would keep foreign
  // values.
  auto bindMaterial = [&](const Material* m) {
    if (!m) m = &kMissing;
    if (m == bound) return;
    bound = m;
    (m->mainTexture ? m->mainTexture.get() : Texture::White().get())->Bind(0);
    SetColor(lit_, "uColor", m->color);
    glUniform4f(lit_.Uniform("uTexST"), m->mainTextureScale.x, m->mainTextureScale.y, m->mainTextureOffset.x,
                m->mainTextureOffset.y);
    const bool lit = m->shader == ShaderType::Standard || m->shader == ShaderType::Transparent;
    glUniform1i(lit_.Uniform("uLit"), lit ? 1 : 0);
    glUniform1f(lit_.Uniform("uGloss"), Clamp01(m->GetFloat("_Glossiness", 0.2f)));
    glUniform1f(lit_.Uniform("uEmission"), Clamp01(m->GetFloat("_Emission", 0.f)));
    if (m->shader == ShaderType::ParticleAdditive) {
      glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    } else {
      // Alpha has its own factors so that coverage adds up in render textures: alpha 0.5 drawn
      // over 0 gives 0.5, where the colour factors would give 0.5 * 0.5 = 0.25.
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }
  };
  auto draw = [&](const DrawItem& item) {
    bindMaterial(item.material);
    const Mat4& m = item.renderer->transform().localToWorldMatrix();
    glUniformMatrix4fv(model, 1, GL_FALSE, glm::value_ptr(m));
    // The inverse transpose keeps normals perpendicular under uneven scale: a scale of (2, 1, 1)
    // multiplies them by (0.5, 1, 1).
    const glm::mat3 n = glm::transpose(glm::inverse(glm::mat3(m)));
    glUniformMatrix3fv(normalMatrix, 1, GL_FALSE, glm::value_ptr(n));
    glUniform1i(receive, item.renderer->receiveShadows ? 1 : 0);
    item.mesh->Draw(item.subMesh);
  };

  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
  for (const DrawItem& item : opaque) draw(item);

  // After the opaque meshes, so the depth test spares covered pixels, and before the transparent
  // ones, which blend over it.
  if (camera.clearFlags == CameraClearFlags::Skybox) DrawSky(camera);

  glEnable(GL_BLEND);
  // Blended surfaces are still tested against the opaque depth but write none, so they do not cut
  // each other out.
  glDepthMask(GL_FALSE);
  // DrawSky may have switched the program and put its panorama into unit 0, so the program and the
  // material are set afresh.
  lit_.Use();
  bound = nullptr;
  for (const DrawItem& item : transparent) draw(item);
  DrawParticles(frame, camera);

  DrawList list;
  for (WorldDrawer* d : drawers) {
    list.Clear();
    d->DrawWorld(list, camera);
    lists.Draw(list, viewProj, true);
  }
  // Hands back plain state, with depth writes on, for the passes that follow.
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
}

// Fills the background behind the opaque meshes and leaves its own program current. Depth writes
// stay off afterwards, as the transparent pass needs them.
void SceneRenderer::DrawSky(const Camera& camera) {
  const RenderSettings& rs = RenderSettings::Current();
  // A skybox material of another shader type is ignored, which gives the same default gradient as
  // no material.
  const Material* m = rs.skybox && rs.skybox->shader == ShaderType::Skybox ? rs.skybox.get() : nullptr;
  sky_.Use();
  // The inverse matrix lets the shader turn a screen position back into a direction in the world.
  const Mat4 inverse = glm::inverse(camera.viewProjectionMatrix());
  glUniformMatrix4fv(sky_.Uniform("uInverseViewProj"), 1, GL_FALSE, glm::value_ptr(inverse));
  // Depth 1 is the far plane and the value the buffer was cleared to; with GL_LEQUAL the sky
  // passes only where nothing nearer was drawn.
  glUniform1f(sky_.Uniform("uDepth"), 1.f);
  const Color sky = m ? m->GetColor("_SkyColor", Color(0.36f, 0.55f, 0.85f)) : Color(0.36f, 0.55f, 0.85f);
  const Color horizon = m ? m->GetColor("_HorizonColor", Color(0.75f, 0.8f, 0.85f)) : Color(0.75f, 0.8f, 0.85f);
  const Color ground = m ? m->GetColor("_GroundColor", Color(0.35f, 0.33f, 0.3f)) : Color(0.35f, 0.33f, 0.3f);
  glUniform3f(sky_.Uniform("uSky"), sky.r, sky.g, sky.b);
  glUniform3f(sky_.Uniform("uHorizon"), horizon.r, horizon.g, horizon.b);
  glUniform3f(sky_.Uniform("uGround"), ground.r, ground.g, ground.b);
  glUniform1f(sky_.Uniform("uExposure"), m ? m->GetFloat("_Exposure", 1.f) : 1.f);
  const bool panorama = m && m->mainTexture;
  glUniform1i(sky_.Uniform("uPanorama"), panorama ? 1 : 0);
  if (panorama) m->mainTexture->Bind(0);
  glDisable(GL_CULL_FACE);
  glDepthMask(GL_FALSE);
  glDepthFunc(GL_LEQUAL);
  glBindVertexArray(emptyVao_);
  // Three vertices without buffers; the vertex shader has to place them by itself.
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
  glEnable(GL_CULL_FACE);
}

// Builds camera-facing quads on the CPU, one system at a time, and draws them with the lit shader.
// It expects the blending and the closed depth mask that RenderCamera set up for transparent
// items.
void SceneRenderer::DrawParticles(Frame& frame, const Camera& camera) {
  struct Item {
    const ParticleSystem* system;
    float distance;
  };
  const Vec3 eye = camera.transform().position();
  std::vector<Item> items;
  for (ParticleSystem* p : frame.particles)
    if (p->isActiveAndEnabled() && p->particleCount() > 0 && camera.Draws(p->gameObject().layer))
      items.push_back({p, glm::length(p->transform().position() - eye)});
  if (items.empty()) return;
  // Whole systems are sorted by their own position, far ones first; the particles inside a system
  // keep their stored order.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.distance > b.distance; });
  static const Material kDefault = [] {
    Material m(ShaderType::Particle, "particle");
    return m;
  }();
  const Vec3 right = camera.transform().right(), up = camera.transform().up();
  lit_.Use();
  const Mat4 identity(1.f);
  // The quads are built in world space, so the model and normal matrices are identity. These and
  // the next uniforms replace what the last mesh left behind.
  glUniformMatrix4fv(lit_.Uniform("uModel"), 1, GL_FALSE, glm::value_ptr(identity));
  const glm::mat3 n(1.f);
  glUniformMatrix3fv(lit_.Uniform("uNormalMatrix"), 1, GL_FALSE, glm::value_ptr(n));
  glUniform1i(lit_.Uniform("uLit"), 0);
  glUniform4f(lit_.Uniform("uTexST"), 1.f, 1.f, 0.f, 0.f);
  glDisable(GL_CULL_FACE);
  for (const Item& item : items) {
    const ParticleSystem& ps = *item.system;
    const auto* pr = ps.GetComponent<ParticleSystemRenderer>();
    const Material* m = pr && pr->material ? pr->material.get() : &kDefault;
    const Texture* tex = m->mainTexture ? m->mainTexture.get() : particleTexture_.get();
    tex->Bind(0);
    SetColor(lit_, "uColor", m->color);
    glUniform1f(lit_.Uniform("uEmission"), 0.f);
    if (m->shader == ShaderType::ParticleAdditive) {
      glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    } else {
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }
    const Mat4& world = ps.transform().localToWorldMatrix();
    std::vector<Vec3> v;
    std::vector<Color> c;
    std::vector<Vec2> uv;
    std::vector<uint32_t> idx;
    v.reserve(ps.particles().size() * 4);
    for (const auto& p : ps.particles()) {
      // t is the used part of the particle's life. At age 1 of 4 it is 0.25, so with an end size
      // multiplier of 0 a particle of size 2 has half size 0.75, and fading leaves 75 percent of
      // its alpha.
      const float t = Clamp01(p.age / p.lifetime);
      const float half = 0.5f * p.size * LerpUnclamped(1.f, ps.endSizeMultiplier, t);
      // World-space particles stay where they were emitted; the others move with their system's
      // transform.
      const Vec3 at = ps.worldSpace ? p.position : Vec3(world * Vec4(p.position, 1.f));
      Color col = p.color;
      if (ps.fadeOut) col.a *= 1.f - t;
      // The index of this quad's first corner: the second particle starts at 4 and adds triangles
      // 4, 5, 6 and 4, 6, 7.
      const uint32_t b = uint32_t(v.size());
      const Vec3 r = right * half, u = up * half;
      v.insert(v.end(), {at - r - u, at - r + u, at + r + u, at + r - u});
      c.insert(c.end(), {col, col, col, col});
      uv.insert(uv.end(), {Vec2(0.f, 0.f), Vec2(0.f, 1.f), Vec2(1.f, 1.f), Vec2(1.f, 0.f)});
      for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) idx.push_back(b + i);
    }
    // One mesh serves all systems in turn, so the previous system's data is cleared and its draw
    // has to be issued before the next one fills it.
    particleMesh_.Clear();
    particleMesh_.SetVertices(std::move(v));
    // The count comes from the mesh because v was moved away above, so SetVertices has to come
    // first.
    particleMesh_.SetNormals(std::vector<Vec3>(particleMesh_.vertices().size(), -camera.transform().forward()));
    particleMesh_.SetColors(std::move(c));
    particleMesh_.SetUV(std::move(uv));
    particleMesh_.SetTriangles(std::move(idx));
    particleMesh_.Draw(0);
  }
  // The last system may have blended additively; the world drawers that follow start from normal
  // blending.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

// Turns the offscreen picture into the window's: resolve the samples, make the bloom if there is
// one, then run the final full-screen pass into framebuffer 0.
void SceneRenderer::Compose(int width, int height, Frame& frame) {
  Targets& t = *targets_;
  if (t.msaaFbo) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, t.msaaFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.fbo);
    // Averages the samples of each pixel into t.color. Source and destination have the same size,
    // as a multisample resolve requires.
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  // These passes replace whole pictures, so depth, blending or culling left on could drop or mix
  // pixels.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glDepthMask(GL_FALSE);
  glBindVertexArray(emptyVao_);
  float bloomIntensity = 0.f;
  if (frame.bloom) {
    // Bright parts at half size, blurred across and then down.
    const int bw = std::max(1, width / 2), bh = std::max(1, height / 2);
    glViewport(0, 0, bw, bh);
    glBindFramebuffer(GL_FRAMEBUFFER, t.bloomFbo[0]);
    bright_.Use();
    glUniform1f(bright_.Uniform("uDepth"), 0.f);
    glUniform1f(bright_.Uniform("uThreshold"), frame.bloom->threshold);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, t.color);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    blur_.Use();
    glUniform1f(blur_.Uniform("uDepth"), 0.f);
    // Pass 0 reads texture 0 and writes texture 1, stepping 1 / bw across; pass 1 reads 1 and
    // writes 0, stepping 1 / bh down. No texture is read while it is written, and the result ends
    // in bloomTex[0], which the final pass binds.
    for (int pass = 0; pass < 2; ++pass) {
      glBindFramebuffer(GL_FRAMEBUFFER, t.bloomFbo[1 - pass]);
      glBindTexture(GL_TEXTURE_2D, t.bloomTex[pass]);
      glUniform2f(blur_.Uniform("uStep"), pass == 0 ? 1.f / float(bw) : 0.f, pass == 1 ? 1.f / float(bh) : 0.f);
      glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    bloomIntensity = frame.bloom->intensity;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, width, height);
  compose_.Use();
  glUniform1f(compose_.Uniform("uDepth"), 0.f);
  glUniform2f(compose_.Uniform("uTexel"), 1.f / float(width), 1.f / float(height));
  glUniform1i(compose_.Uniform("uFxaa"), QualitySettings::Current().antiAliasing == AntiAliasing::FXAA ? 1 : 0);
  glUniform1f(compose_.Uniform("uSaturation"), frame.saturation);
  // Stays 0 without bloom, when the bloom texture bound below holds no picture made for this
  // frame.
  glUniform1f(compose_.Uniform("uBloomIntensity"), bloomIntensity);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, t.bloomTex[0]);
  // Unit 0 is made active last, so it holds the scene and is also the unit selected when the
  // method returns.
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, t.color);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
  // Opened again because a closed mask would make later depth clears do nothing.
  glDepthMask(GL_TRUE);
}

}  // namespace engine::render
