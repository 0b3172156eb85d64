#pragma once
// Components: behaviour attached to scene objects. The runtime calls their
// hooks in creation order, or by init priority where a component declares one
// (lower first), both for waking and for the per-frame hooks.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/scene/object.h"
#include "platform/scene/routine.h"

namespace engine {

class SceneObject;
class Transform;
namespace physics {
struct Collision;
class Collider;
}  // namespace physics

class Component : public Object {
 public:
  Component() = default;
  // A copy is an unattached component with the same settings (used by cloning).
  Component(const Component& o) : Object(o), enabled_(o.enabled_) {}
  ~Component() override;

  SceneObject& gameObject() const { return *owner_; }
  Transform& transform() const;
  const std::string& name() const;
  bool CompareTag(std::string_view tag) const;

  bool enabled() const { return enabled_; }
  void SetEnabled(bool on);
  bool isActiveAndEnabled() const;

  template <class T>
  T* GetComponent() const;
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const;
  template <class T>
  T* GetComponentInParent() const;
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;

  // Runs the routine at once up to its first wait. Refused (with a warning)
  // when this component is not active and enabled.
  RoutineHandle StartRoutine(Routine routine);
  void StopRoutine(RoutineHandle& handle);
  void StopAllRoutines();
  // Calls `fn` after `seconds` of game time, unless this component goes away first.
  RoutineHandle Invoke(std::function<void()> fn, float seconds);
  // Calls `fn` after `delay`, then every `interval` seconds.
  RoutineHandle InvokeRepeating(std::function<void()> fn, float delay, float interval);

  // Lower runs earlier; read once when the component is added.
  virtual int InitPriority() const { return 0; }

  // A copy of this component for cloning an object, or none when it cannot be copied.
  virtual std::unique_ptr<Component> Clone() const { return nullptr; }

  // Hooks.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void FixedUpdate() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnCollisionEnter(const physics::Collision&) {}
  virtual void OnCollisionStay(const physics::Collision&) {}
  virtual void OnCollisionExit(const physics::Collision&) {}
  virtual void OnTriggerEnter(physics::Collider&) {}
  virtual void OnTriggerStay(physics::Collider&) {}
  virtual void OnTriggerExit(physics::Collider&) {}
  // Engine hook: the object was destroyed logically (before OnDisable and
  // OnDestroy run at the end of the frame); leave every world query now.
  virtual void OnRemoved() {}
  // Engine hook: the object was re-parented.
  virtual void OnParentChanged() {}

  bool awoken() const { return awoken_; }
  bool started() const { return started_; }
  uint64_t creationSequence() const { return sequence_; }

 private:
  friend class SceneObject;
  friend class Runtime;
  SceneObject* owner_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enabledCalled_ = false;  // OnEnable ran and OnDisable has not
  bool removed_ = false;
  int priority_ = 0;
  uint64_t sequence_ = 0;
};

// Components that can be copied member by member derive from this to be cloned.
template <class T>
class CloneableComponent : public Component {
 public:
  std::unique_ptr<Component> Clone() const override { return std::make_unique<T>(static_cast<const T&>(*this)); }
};

}  // namespace engine
