/*
 * Forwards template registration, lookup and instantiation to the current Runtime, so no template
 * state lives here. Templates are found by path or by path hash, then built by the Instantiate
 * overloads, while the overloads taking a SceneObject clone it instead.
 */
#include "platform/scene/resources.h"

#include "platform/scene/runtime.h"

namespace engine {

// Depends only on the path's bytes, so peers using the same path get the same number.
uint32_t Resources::HashPath(std::string_view path) {
  return Fnv1a32(path.data(), path.size());
}

const Template& Resources::Register(std::string path, std::function<void(SceneObject&)> build) {
  return Runtime::Get().RegisterTemplate(std::move(path), std::move(build));
}

const Template* Resources::Load(std::string_view path) {
  const Template* t = Runtime::Get().FindTemplate(path);
  if (!t) Log::Error(Str("resource \"", path, "\" not found"));
  return t;
}

const Template* Resources::FindByHash(uint32_t hash) {
  return Runtime::Get().FindTemplateByHash(hash);
}
std::vector<const Template*> Resources::All() {
  return Runtime::Get().AllTemplates();
}

SceneObject* Instantiate(const Template& t, const Vec3& position, const Quat& rotation, Transform* parent) {
  return Runtime::Get().InstantiateTemplate(t, &position, &rotation, parent);
}
SceneObject* Instantiate(const Template& t, Transform* parent) {
  // Null pointers mean that no pose was given, unlike an explicit zero position.
  return Runtime::Get().InstantiateTemplate(t, nullptr, nullptr, parent);
}
SceneObject* Instantiate(SceneObject& original, Transform* parent) {
  return Runtime::Get().Clone(original, parent);
}
SceneObject* Instantiate(SceneObject& original, const Vec3& position, const Quat& rotation, Transform* parent) {
  SceneObject* o = Runtime::Get().Clone(original, parent);
  // The clone is posed afterwards, and a null result is passed on to the caller.
  if (o) o->transform().SetPositionAndRotation(position, rotation);
  return o;
}

}  // namespace engine
