#pragma once
// Templates: builder functions registered under a resource path
// ("Network/Networking", "Ui/Map"). Instantiate builds a copy in two phases;
// network templates are identified between peers by a hash of their path.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/math.h"

namespace engine {

class SceneObject;
class Transform;

struct Template {
  std::string path;
  uint32_t hash = 0;
  // Fills the freshly created root object (components, fields, children).
  std::function<void(SceneObject& root)> build;
};

class Resources {
 public:
  static const Template& Register(std::string path, std::function<void(SceneObject&)> build);
  // None (with an error log) when nothing is registered under the path.
  static const Template* Load(std::string_view path);
  static const Template* FindByHash(uint32_t hash);
  static std::vector<const Template*> All();
  static uint32_t HashPath(std::string_view path);
};

// World pose given; the object is a child of `parent` when one is given.
SceneObject* Instantiate(const Template& t, const Vec3& position, const Quat& rotation, Transform* parent = nullptr);
// Local identity pose under `parent` (or at the origin).
SceneObject* Instantiate(const Template& t, Transform* parent = nullptr);
// Copies an existing object with its children and cloneable components.
SceneObject* Instantiate(SceneObject& original, Transform* parent = nullptr);
SceneObject* Instantiate(SceneObject& original, const Vec3& position, const Quat& rotation,
                         Transform* parent = nullptr);

}  // namespace engine
