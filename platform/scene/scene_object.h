#pragma once
// SceneObject: name, tag, layer, active flag (own and in hierarchy), a
// Transform and ordered components. Bare objects (a transform and a tag) cost
// no per-frame work.
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/core/log.h"
#include "platform/scene/component.h"
#include "platform/scene/object.h"
#include "platform/scene/transform.h"

namespace engine {

class Scene;
class Runtime;
struct Template;

using TagId = uint16_t;
// Tags are interned per peer; 0 is "Untagged".
TagId InternTag(std::string_view tag);
const std::string& TagName(TagId id);

class SceneObject final : public Object {
 public:
  // Creates an object in the scene being built, else in the active scene.
  static SceneObject* Create(std::string name = "GameObject", Transform* parent = nullptr);
  static SceneObject* Create(std::string name, SceneObject* parent) {
    return Create(std::move(name), parent ? &parent->transform() : nullptr);
  }

  std::string name;

  Transform& transform() { return transform_; }
  const Transform& transform() const { return transform_; }

  const std::string& tag() const { return TagName(tag_); }
  TagId tagId() const { return tag_; }
  void SetTag(std::string_view tag) { tag_ = InternTag(tag); }
  void SetTagId(TagId tag) { tag_ = tag; }
  bool CompareTag(std::string_view tag) const;
  bool CompareTag(TagId tag) const { return tag_ == tag; }

  int layer = 0;

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_ && !destroyed_; }
  void SetActive(bool active);

  Scene* scene() const { return scene_; }
  bool destroyed() const { return destroyed_; }
  // Non-zero for objects placed by a scene builder: their order in it.
  uint32_t sceneOrdinal() const { return sceneOrdinal_; }
  // The template this object was instantiated from, if any.
  const Template* sourceTemplate() const { return sourceTemplate_; }

  template <class T, class... A>
  T* AddComponent(A&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto c = std::make_unique<T>(std::forward<A>(args)...);
    T* raw = c.get();
    AttachComponent(std::move(c));
    return raw;
  }
  Component* AddComponentInstance(std::unique_ptr<Component> c) { return AttachComponent(std::move(c)); }

  template <class T>
  T* GetComponent() const {
    for (const auto& c : components_)
      if (c && !c->removed_)
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (const auto& c : components_)
      if (c && !c->removed_)
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
  }
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) {
    if (!includeInactive && !activeInHierarchy()) return nullptr;
    if (T* t = GetComponent<T>()) return t;
    for (Transform* c : transform_.children())
      if (T* t = c->gameObject().GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) {
    std::vector<T*> out;
    CollectInChildren<T>(out, includeInactive);
    return out;
  }
  template <class T>
  T* GetComponentInParent() {
    for (Transform* t = &transform_; t; t = t->parent())
      if (T* c = t->gameObject().GetComponent<T>()) return c;
    return nullptr;
  }
  // Live components in order.
  std::vector<Component*> components() const;

  // Finds skip destroyed objects and return objects in creation order.
  static SceneObject* Find(std::string_view name, bool includeInactive = false);
  static SceneObject* FindWithTag(std::string_view tag);
  static std::vector<SceneObject*> FindGameObjectsWithTag(std::string_view tag);

  ~SceneObject() override;

 private:
  friend class Runtime;
  friend class Transform;
  friend class Scene;
  SceneObject(std::string name);
  Component* AttachComponent(std::unique_ptr<Component> c);
  void BeforeReparent();
  void AfterReparent();
  template <class T>
  void CollectInChildren(std::vector<T*>& out, bool includeInactive) {
    if (!includeInactive && !activeInHierarchy()) return;
    for (const auto& c : components_)
      if (c && !c->removed_)
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    for (Transform* c : transform_.children()) c->gameObject().CollectInChildren<T>(out, includeInactive);
  }

  Transform transform_;
  std::vector<std::unique_ptr<Component>> components_;
  Scene* scene_ = nullptr;
  const Template* sourceTemplate_ = nullptr;
  uint32_t registryIndex_ = 0;
  uint32_t sceneOrdinal_ = 0;
  TagId tag_ = 0;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool destroyed_ = false;
};

template <class T>
T* Component::GetComponent() const {
  return owner_->GetComponent<T>();
}
template <class T>
T* Component::GetComponentInChildren(bool includeInactive) const {
  return owner_->GetComponentInChildren<T>(includeInactive);
}
template <class T>
T* Component::GetComponentInParent() const {
  return owner_->GetComponentInParent<T>();
}
template <class T>
std::vector<T*> Component::GetComponentsInChildren(bool includeInactive) const {
  return owner_->GetComponentsInChildren<T>(includeInactive);
}

// Destroys the object logically at once: references turn false, it leaves its
// parent and every query, colliders leave the physics world. OnDisable and
// OnDestroy run, and memory is freed, at the end of the frame. Twice is harmless.
void Destroy(SceneObject* object);
void Destroy(Component* component);
// Destroys after `seconds` of game time.
void Destroy(SceneObject* object, float seconds);
// Moves a root object (and its children) into the scene that survives loads.
void DontDestroyOnLoad(SceneObject* object);

template <class T>
T* FindObjectOfType(bool includeInactive = false);
template <class T>
std::vector<T*> FindObjectsOfType(bool includeInactive = false);

}  // namespace engine
