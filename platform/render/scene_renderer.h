#pragma once
// SceneRenderer: draws the cameras of a RenderWorld with OpenGL. Cameras with
// a target texture draw into it; screen cameras draw into an offscreen scene
// buffer (multisampled with MSAA) that is then composed onto the window with
// the post effects (FXAA, colour adjustment, bloom). Per camera: shadow map
// of the sun, opaque renderers, the sky, transparent renderers and particles
// back to front, then world-space panels.
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/core/math.h"
#include "platform/render/mesh.h"
#include "platform/render/shader.h"

namespace engine::render {

class Camera;
class DrawList;
class DrawListRenderer;
class Light;
class Renderer;
class RenderWorld;
class Texture;

// Something drawn in the world by cameras (world-space user interface).
class WorldDrawer {
 public:
  virtual ~WorldDrawer() = default;
  // Adds world-space quads for what `camera` shows.
  virtual void DrawWorld(DrawList& list, const Camera& camera) = 0;
};

class SceneRenderer {
 public:
  SceneRenderer();
  ~SceneRenderer();
  SceneRenderer(const SceneRenderer&) = delete;
  SceneRenderer& operator=(const SceneRenderer&) = delete;

  bool Init(std::string* error);
  // Draws every enabled camera; screen cameras end on the window's default
  // framebuffer (`width` x `height`). False when no camera drew to the screen.
  bool Render(RenderWorld& world, int width, int height, const std::vector<WorldDrawer*>& worldDrawers,
              DrawListRenderer& lists);

 private:
  struct Frame;
  struct Targets;
  void RenderCamera(Camera& camera, Frame& frame, int width, int height, const std::vector<WorldDrawer*>& drawers,
                    DrawListRenderer& lists);
  void ShadowPass(Frame& frame, const Camera& camera, const Light& sun,
                  const std::unordered_set<const Renderer*>& hidden);
  void SetFrameUniforms(const Frame& frame, const Camera& camera);
  void DrawSky(const Camera& camera);
  void DrawParticles(Frame& frame, const Camera& camera);
  void Compose(int width, int height, Frame& frame);
  void EnsureTargets(int width, int height, int samples);

  Shader lit_, depth_, sky_, compose_, bright_, blur_;
  uint32_t emptyVao_ = 0;
  uint32_t shadowFbo_ = 0, shadowMap_ = 0;
  int shadowSize_ = 0;
  std::unique_ptr<Targets> targets_;
  std::shared_ptr<Texture> particleTexture_;
  Mesh particleMesh_;
  uint64_t context_ = 0;
};

}  // namespace engine::render
