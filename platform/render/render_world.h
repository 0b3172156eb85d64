#pragma once
// RenderWorld: what the peer's cameras may draw (renderers, lights,
// particle systems, level-of-detail groups, post effects) and the cameras
// themselves, as registered by the active components. It exists headless
// too, so queries such as Camera::main work without a window.
#include <vector>

#include "platform/scene/object.h"
#include "platform/scene/runtime.h"

namespace engine::render {

class Bloom;
class Camera;
class ColorAdjustments;
class LODGroup;
class Light;
class ParticleSystem;
class Renderer;

class RenderWorld final : public Subsystem {
 public:
  static RenderWorld& Get();
  // None when nothing has registered on this peer yet.
  static RenderWorld* Find();

  void Add(Renderer* r);
  void Add(Camera* c);
  void Add(Light* l);
  void Add(ParticleSystem* p);
  void Add(LODGroup* g);
  void Add(ColorAdjustments* c);
  void Add(Bloom* b);
  void Remove(Renderer* r);
  void Remove(Camera* c);
  void Remove(Light* l);
  void Remove(ParticleSystem* p);
  void Remove(LODGroup* g);
  void Remove(ColorAdjustments* c);
  void Remove(Bloom* b);

  // Live entries in the order they were enabled.
  std::vector<Renderer*> renderers();
  std::vector<Camera*> cameras();
  std::vector<Light*> lights();
  std::vector<ParticleSystem*> particleSystems();
  std::vector<LODGroup*> lodGroups();
  std::vector<ColorAdjustments*> colorAdjustments();
  std::vector<Bloom*> blooms();

 private:
  std::vector<Ref<Renderer>> renderers_;
  std::vector<Ref<Camera>> cameras_;
  std::vector<Ref<Light>> lights_;
  std::vector<Ref<ParticleSystem>> particles_;
  std::vector<Ref<LODGroup>> lodGroups_;
  std::vector<Ref<ColorAdjustments>> colorAdjustments_;
  std::vector<Ref<Bloom>> blooms_;
};

}  // namespace engine::render
