#pragma once
// Transform: local pose, parent and ordered children. The world matrix is
// cached and recomputed lazily; every change of the world pose gives the
// transform a new version, which the physics layer uses to move bodies.
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "platform/core/math.h"

namespace engine {

class SceneObject;

enum class Space { Self, World };

class Transform {
 public:
  explicit Transform(SceneObject* owner) : owner_(owner) {}
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  SceneObject& gameObject() const { return *owner_; }

  const Vec3& localPosition() const { return localPosition_; }
  const Quat& localRotation() const { return localRotation_; }
  const Vec3& localScale() const { return localScale_; }
  void SetLocalPosition(const Vec3& p);
  void SetLocalRotation(const Quat& r);
  void SetLocalScale(const Vec3& s);
  void SetLocalPositionAndRotation(const Vec3& p, const Quat& r);
  // The whole local pose as given, the rotation taken as it stands: a pose
  // copied bit for bit (from another peer) stays exactly that pose, where
  // normalising the rotation once more could change its last bits.
  void SetLocalPose(const Vec3& p, const Quat& r, const Vec3& s);
  Vec3 localEulerAngles() const { return ToEuler(localRotation_); }
  void SetLocalEulerAngles(const Vec3& e) { SetLocalRotation(Euler(e)); }

  Vec3 position() const;
  Quat rotation() const;
  void SetPosition(const Vec3& p);
  void SetRotation(const Quat& r);
  void SetPositionAndRotation(const Vec3& p, const Quat& r);
  Vec3 eulerAngles() const { return ToEuler(rotation()); }
  void SetEulerAngles(const Vec3& e) { SetRotation(Euler(e)); }
  // Diagonal of (inverse world rotation x world linear part).
  Vec3 lossyScale() const;

  Vec3 forward() const { return rotation() * kVecForward; }
  Vec3 up() const { return rotation() * kVecUp; }
  Vec3 right() const { return rotation() * kVecRight; }
  void SetForward(const Vec3& f) { SetRotation(LookRotation(f)); }

  const Mat4& localToWorldMatrix() const;
  Mat4 worldToLocalMatrix() const;
  Vec3 TransformPoint(const Vec3& p) const;
  Vec3 InverseTransformPoint(const Vec3& p) const;
  // Rotation only.
  Vec3 TransformDirection(const Vec3& d) const { return rotation() * d; }
  Vec3 InverseTransformDirection(const Vec3& d) const { return glm::inverse(rotation()) * d; }
  // Rotation and scale, no translation.
  Vec3 TransformVector(const Vec3& v) const;
  Vec3 InverseTransformVector(const Vec3& v) const;

  void Translate(const Vec3& delta, Space space = Space::Self);
  void Rotate(const Vec3& eulerDegrees, Space space = Space::Self);
  void Rotate(const Vec3& axis, float degrees, Space space = Space::Self);
  void LookAt(const Vec3& worldTarget, const Vec3& worldUp = kVecUp);

  Transform* parent() const { return parent_; }
  // Re-parenting appends to the new parent's children.
  void SetParent(Transform* newParent, bool worldPositionStays = true);
  Transform* root();
  bool IsChildOf(const Transform* other) const;

  int childCount() const { return int(children_.size()) - int(holes_); }
  Transform* GetChild(int index);
  // Children in order (holes of destroyed children are closed first).
  const std::vector<Transform*>& children();
  // Direct child by name, or a path of names separated by '/'.
  Transform* Find(std::string_view path);
  int GetSiblingIndex();
  void SetSiblingIndex(int index);
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  // The last among its parent's children (whatever children of its own it has).
  void SetAsLastSibling() { SetSiblingIndex(std::numeric_limits<int>::max()); }
  void DetachChildren();
  // Goes up by one whenever a child joins or leaves: a count of the changes
  // to the set of children, for those who follow them one by one.
  uint64_t childrenVersion() const { return childrenVersion_; }
  // Orders siblings as their parent's children() does (the number itself
  // changes when the parent closes holes; the order never does).
  uint32_t siblingOrder() const { return indexInParent_; }

  uint64_t version() const { return version_; }

 private:
  friend class SceneObject;
  friend class Runtime;
  void MarkDirty();
  void UpdateWorld() const;
  void RemoveChild(Transform* child);
  void AppendChild(Transform* child);
  void Compact();

  SceneObject* owner_;
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  uint32_t indexInParent_ = 0;
  uint32_t holes_ = 0;
  uint64_t childrenVersion_ = 0;
  Vec3 localPosition_{0.f};
  Quat localRotation_{1.f, 0.f, 0.f, 0.f};
  Vec3 localScale_{1.f};
  mutable Mat4 world_{1.f};
  mutable Quat worldRotation_{1.f, 0.f, 0.f, 0.f};
  mutable bool dirty_ = true;
  uint64_t version_ = 1;
};

}  // namespace engine
