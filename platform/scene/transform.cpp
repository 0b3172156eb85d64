/*
 * Keeps a tree of local poses and works out world poses only when they are read. A setter stores
 * local values and marks the node and its descendants dirty; a read climbs to the nearest clean
 * ancestor and multiplies back down. World setters convert into the parent's space and then use
 * the local setters. Removing a child leaves a null hole in the list, so code that needs true
 * sibling positions compacts first.
 */
#include "platform/scene/transform.h"

#include <algorithm>

#include "platform/scene/scene_object.h"

namespace engine {
namespace {
// Shared by the thread's transforms, so two changes never receive the same version, even on
// different nodes.
thread_local uint64_t tVersionCounter = 1;

// An axis with a zero divisor gives 0 instead of infinity or NaN: (4, 6, 8) by (2, 0, 4) is (2, 0,
// 2).
Vec3 SafeDivide(const Vec3& a, const Vec3& b) {
  return Vec3(b.x != 0.f ? a.x / b.x : 0.f, b.y != 0.f ? a.y / b.y : 0.f, b.z != 0.f ? a.z / b.z : 0.f);
}
}  // namespace

void Transform::MarkDirty() {
  // A node already dirty (not read since its last change) still takes a new
  // version: its world pose changes again, and whoever recorded the old
  // version without reading the pose must see it.
  dirty_ = true;
  version_ = ++tVersionCounter;
  for (Transform* c : children_)
    if (c) c->MarkDirty();
}

// A clean node can return at once because MarkDirty reaches all descendants: had an ancestor
// changed, this node would be dirty too. Const readers write the cached fields here.
void Transform::UpdateWorld() const {
  if (!dirty_) return;
  Mat4 local = TRS(localPosition_, localRotation_, localScale_);
  if (parent_) {
    parent_->UpdateWorld();
    world_ = parent_->world_ * local;
    // Rotation is carried apart from the matrix, which also holds scale, and normalized so that
    // rounding does not build up down a deep tree.
    worldRotation_ = glm::normalize(parent_->worldRotation_ * localRotation_);
  } else {
    world_ = local;
    worldRotation_ = localRotation_;
  }
  dirty_ = false;
}

void Transform::SetLocalPosition(const Vec3& p) {
  localPosition_ = p;
  dirty_ = false;  // force the bump: a clean node must always announce its change
  MarkDirty();
}
void Transform::SetLocalRotation(const Quat& r) {
  localRotation_ = glm::normalize(r);
  dirty_ = false;
  MarkDirty();
}
void Transform::SetLocalScale(const Vec3& s) {
  localScale_ = s;
  dirty_ = false;
  MarkDirty();
}
void Transform::SetLocalPositionAndRotation(const Vec3& p, const Quat& r) {
  localPosition_ = p;
  localRotation_ = glm::normalize(r);
  dirty_ = false;
  MarkDirty();
}
void Transform::SetLocalPose(const Vec3& p, const Quat& r, const Vec3& s) {
  localPosition_ = p;
  // Stored exactly as given, whereas the other local rotation setters normalize.
  localRotation_ = r;
  localScale_ = s;
  dirty_ = false;
  MarkDirty();
}

Vec3 Transform::position() const {
  // A root's local position is its world position, so no matrix is built and the node may stay
  // dirty.
  if (!parent_) return localPosition_;
  UpdateWorld();
  return Vec3(world_[3]);
}
Quat Transform::rotation() const {
  if (!parent_) return localRotation_;
  UpdateWorld();
  return worldRotation_;
}
void Transform::SetPosition(const Vec3& p) {
  SetLocalPosition(parent_ ? parent_->InverseTransformPoint(p) : p);
}
void Transform::SetRotation(const Quat& r) {
  // World rotation is parent times local, so local is the parent's inverse times world: under a
  // parent turned 90 degrees about Y, a wanted 120 about Y gives a local 30.
  SetLocalRotation(parent_ ? glm::inverse(parent_->rotation()) * r : r);
}
void Transform::SetPositionAndRotation(const Vec3& p, const Quat& r) {
  if (parent_) {
    SetLocalPositionAndRotation(parent_->InverseTransformPoint(p), glm::inverse(parent_->rotation()) * r);
  } else {
    SetLocalPositionAndRotation(p, r);
  }
}

// Takes the world rotation out of the matrix and reads the scale left on the diagonal: a parent at
// 2 and a child at (1, 3, 1) give (2, 6, 2). A rotated child under an uneven scale is also skewed;
// that part is dropped, so the result is approximate.
Vec3 Transform::lossyScale() const {
  if (!parent_) return localScale_;
  UpdateWorld();
  glm::mat3 m = glm::mat3_cast(glm::inverse(worldRotation_)) * glm::mat3(world_);
  return Vec3(m[0][0], m[1][1], m[2][2]);
}

const Mat4& Transform::localToWorldMatrix() const {
  UpdateWorld();
  return world_;
}
Mat4 Transform::worldToLocalMatrix() const {
  return glm::inverse(localToWorldMatrix());
}

Vec3 Transform::TransformPoint(const Vec3& p) const {
  UpdateWorld();
  return Vec3(world_ * Vec4(p, 1.f));
}
// For an unrotated root at (10, 0, 0) with scale 2, the point (14, 0, 0) becomes (2, 0, 0).
Vec3 Transform::InverseTransformPoint(const Vec3& p) const {
  if (!parent_) {
    // Cheaper and exact for roots: undo translate, rotate, scale.
    return SafeDivide(glm::inverse(localRotation_) * (p - localPosition_), localScale_);
  }
  return Vec3(worldToLocalMatrix() * Vec4(p, 1.f));
}
Vec3 Transform::TransformVector(const Vec3& v) const {
  UpdateWorld();
  // The 3x3 part has rotation and scale but no translation, unlike TransformPoint.
  return glm::mat3(world_) * v;
}
Vec3 Transform::InverseTransformVector(const Vec3& v) const {
  return glm::inverse(glm::mat3(localToWorldMatrix())) * v;
}

void Transform::Translate(const Vec3& delta, Space space) {
  if (space == Space::World) {
    SetPosition(position() + delta);
  } else {
    SetPosition(position() + TransformDirection(delta));
  }
}
// The side of the product picks the axes: on the right, the turn is about the node's own axes; on
// the left, about the world's.
void Transform::Rotate(const Vec3& e, Space space) {
  Quat q = Euler(e);
  if (space == Space::Self) {
    SetLocalRotation(localRotation_ * q);
  } else {
    SetRotation(q * rotation());
  }
}
void Transform::Rotate(const Vec3& axis, float degrees, Space space) {
  if (space == Space::Self) {
    SetLocalRotation(localRotation_ * AngleAxis(degrees, axis));
  } else {
    SetRotation(AngleAxis(degrees, axis) * rotation());
  }
}
void Transform::LookAt(const Vec3& target, const Vec3& up) {
  Vec3 d = target - position();
  // Within about a millionth of a unit the direction is undefined, so the rotation is left alone.
  if (glm::dot(d, d) > 1e-12f) SetRotation(LookRotation(d, up));
}

// Slides live children over the holes, keeping their order and renumbering them: [A, null, B]
// becomes [A, B] with B at 1. The write position never passes the read position, so it works in
// place.
void Transform::Compact() {
  if (holes_ == 0) return;
  size_t w = 0;
  for (size_t r = 0; r < children_.size(); ++r) {
    if (children_[r]) {
      children_[r]->indexInParent_ = uint32_t(w);
      children_[w++] = children_[r];
    }
  }
  children_.resize(w);
  holes_ = 0;
}

void Transform::RemoveChild(Transform* child) {
  // Leaves a hole: removing many plates from a large structure stays linear.
  ++childrenVersion_;
  // The stored slot normally finds the child without a search; the scan covers a slot that does
  // not match.
  uint32_t i = child->indexInParent_;
  if (i < children_.size() && children_[i] == child) {
    children_[i] = nullptr;
    ++holes_;
  } else {
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it != children_.end()) {
      *it = nullptr;
      ++holes_;
    }
  }
  // Compacting waits until holes are over half the list: 65 holes in 100 slots trigger it, 65 in
  // 200 do not.
  if (holes_ > 64 && holes_ * 2 > children_.size()) Compact();
}

void Transform::AppendChild(Transform* child) {
  ++childrenVersion_;
  child->indexInParent_ = uint32_t(children_.size());
  children_.push_back(child);
}

// Returns the live list, which SetParent alters, so a caller that reparents children while looping
// must copy it first.
const std::vector<Transform*>& Transform::children() {
  Compact();
  return children_;
}

Transform* Transform::GetChild(int index) {
  Compact();
  if (index < 0 || size_t(index) >= children_.size()) return nullptr;
  return children_[size_t(index)];
}

// Walks one name per level: "arm/hand" looks for "arm" here, then "hand" below it. The first
// sibling with a matching name wins, active or not, and a missing part ends the walk with null.
Transform* Transform::Find(std::string_view path) {
  Transform* at = this;
  size_t start = 0;
  while (at && start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string_view part =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    Transform* next = nullptr;
    for (Transform* c : at->children()) {
      if (c->gameObject().name == part) {
        next = c;
        break;
      }
    }
    at = next;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return at == this ? nullptr : at;
}

int Transform::GetSiblingIndex() {
  if (!parent_) return 0;
  parent_->Compact();
  return int(indexInParent_);
}

// The index is the final position: moving A to 2 in [A, B, C, D] first leaves [B, C, D], then
// gives [B, C, A, D]. Clamping to size - 1 keeps the insertion valid after the erase.
void Transform::SetSiblingIndex(int index) {
  if (!parent_) return;
  parent_->Compact();
  auto& v = parent_->children_;
  index = std::clamp(index, 0, int(v.size()) - 1);
  v.erase(v.begin() + indexInParent_);
  v.insert(v.begin() + index, this);
  for (size_t i = 0; i < v.size(); ++i) v[i]->indexInParent_ = uint32_t(i);
}

Transform* Transform::root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return t;
}

// A node counts as a child of itself, which lets SetParent refuse the node as its own parent.
bool Transform::IsChildOf(const Transform* other) const {
  for (const Transform* t = this; t; t = t->parent_)
    if (t == other) return true;
  return false;
}

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
  // A destroyed object stays in the subtree it was destroyed with, which frees it at the end of the frame.
  if (newParent == parent_ || owner_->destroyed()) return;
  if (newParent && newParent->IsChildOf(this)) return;  // would make a cycle
  if (newParent && !newParent->gameObject().IsAlive()) return;
  Vec3 wp{}, ws{};
  Quat wr{};
  // The world pose must be read while the old parent is still linked. Without the flag the local
  // values stay and the world pose follows the new parent.
  if (worldPositionStays) {
    wp = position();
    wr = rotation();
    ws = lossyScale();
  }
  owner_->BeforeReparent();
  if (parent_) parent_->RemoveChild(this);
  parent_ = newParent;
  if (newParent) newParent->AppendChild(this);
  if (worldPositionStays) {
    if (newParent) {
      // Written straight to the fields so that one MarkDirty announces the whole move. World (5,
      // 0, 0) at scale 1, under an unrotated parent at (3, 0, 0) with scale 2, becomes local (1,
      // 0, 0) at scale 0.5.
      localPosition_ = newParent->InverseTransformPoint(wp);
      localRotation_ = glm::normalize(glm::inverse(newParent->rotation()) * wr);
      localScale_ = SafeDivide(ws, newParent->lossyScale());
    } else {
      localPosition_ = wp;
      localRotation_ = wr;
      localScale_ = ws;
    }
  }
  dirty_ = false;
  MarkDirty();
  // Comes last because it runs component hooks, which must see the new links and a dirty pose.
  owner_->AfterReparent();
}

void Transform::DetachChildren() {
  // Copied because each SetParent punches a hole in the list being walked.
  std::vector<Transform*> copy = children();
  for (Transform* c : copy) c->SetParent(nullptr, true);
}

}  // namespace engine
