/*
 * Keeps one list of references per component type and hands out plain pointers to the entries
 * still alive. Components enter and leave through Add and Remove, and dead references are dropped
 * along the way by Erase and Live. The macro writes the same three methods for each type, so a new
 * type needs its list, its declarations and one macro line.
 */
#include "platform/render/render_world.h"

#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/lod_group.h"
#include "platform/render/particle_system.h"
#include "platform/render/post_effects.h"
#include "platform/render/renderer.h"

namespace engine::render {
namespace {
// Adding an item twice leaves it at its first place; new items go to the end, which gives the
// getters their order.
template <class T>
void Insert(std::vector<Ref<T>>& list, T* item) {
  for (auto& r : list)
    if (r.get() == item) return;
  list.emplace_back(item);
}

template <class T>
void Erase(std::vector<Ref<T>>& list, T* item) {
  std::erase_if(list, [&](const Ref<T>& r) {
    T* p = r.get();
    return !p || p == item;
  });
}

// Compacts the list in place while collecting: for a, dead, b, the write index w puts b into slot
// 1 and the list shrinks to 2, order kept. The caller gets a separate vector, so adding or
// removing components while walking it is harmless to the loop.
template <class T>
std::vector<T*> Live(std::vector<Ref<T>>& list) {
  std::vector<T*> out;
  out.reserve(list.size());
  size_t w = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (T* p = list[i].get()) {
      out.push_back(p);
      list[w++] = list[i];
    }
  }
  list.resize(w);
  return out;
}
}  // namespace

RenderWorld& RenderWorld::Get() {
  return Runtime::Get().System<RenderWorld>();
}

RenderWorld* RenderWorld::Find() {
  Runtime* rt = Runtime::Current();
  return rt ? rt->FindSystem<RenderWorld>() : nullptr;
}

#define RUBBLE_RENDER_LIST(Type, member, getter) \
  void RenderWorld::Add(Type* x) {               \
    Insert(member, x);                           \
  }                                              \
  void RenderWorld::Remove(Type* x) {            \
    Erase(member, x);                            \
  }                                              \
  std::vector<Type*> RenderWorld::getter() {     \
    return Live(member);                         \
  }

RUBBLE_RENDER_LIST(Renderer, renderers_, renderers)
RUBBLE_RENDER_LIST(Camera, cameras_, cameras)
RUBBLE_RENDER_LIST(Light, lights_, lights)
RUBBLE_RENDER_LIST(ParticleSystem, particles_, particleSystems)
RUBBLE_RENDER_LIST(LODGroup, lodGroups_, lodGroups)
RUBBLE_RENDER_LIST(ColorAdjustments, colorAdjustments_, colorAdjustments)
RUBBLE_RENDER_LIST(Bloom, blooms_, blooms)
#undef RUBBLE_RENDER_LIST

}  // namespace engine::render
