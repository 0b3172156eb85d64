#include "world/structure_mesh.h"

#include <algorithm>
#include <cmath>

#include "platform/render/mesh.h"
#include "platform/scene/scene_object.h"
#include "platform/scene/transform.h"

using namespace engine;
using physics::CompoundCollider;

void StructureMesh::ReadCube(const render::Mesh& cube) {
  cube_.source = &cube;
  cube_.version = cube.version();
  cube_.vertices = cube.vertices();
  cube_.normals = cube.normals();
  cube_.normals.resize(cube_.vertices.size(), Vec3(0.f));
  cube_.uv = cube.uv();
  cube_.uv.resize(cube_.vertices.size(), Vec2(0.f));
  cube_.indices.clear();
  for (int s = 0; s < cube.subMeshCount(); ++s) {
    const auto& idx = cube.GetIndices(s);
    cube_.indices.insert(cube_.indices.end(), idx.begin(), idx.end());
  }
  cube_.boxCenter = cube.bounds().center;
  cube_.boxSize = cube.bounds().size();
}

void StructureMesh::WriteVertices(size_t slot, std::vector<Vec3>& v, std::vector<Vec3>& n) const {
  const Pose& p = slots_[slot].pose;
  const size_t per = cube_.vertices.size();
  Vec3* out = v.data() + slot * per;
  Vec3* outN = n.data() + slot * per;
  for (size_t i = 0; i < per; ++i) {
    out[i] = p.position + p.rotation * (cube_.vertices[i] * p.scale);
    // The inverse transpose of rotation x scale: the rotation of n / scale.
    outN[i] = SafeNormalize(p.rotation * (cube_.normals[i] / p.scale));
  }
}

void StructureMesh::NoteExtent(const Pose& p) {
  const Vec3 center = p.position + p.rotation * (cube_.boxCenter * p.scale);
  const Vec3 half = cube_.boxSize * p.scale * 0.5f;
  for (int corner = 0; corner < 8; ++corner) {
    const Vec3 c((corner & 1) ? half.x : -half.x, (corner & 2) ? half.y : -half.y, (corner & 4) ? half.z : -half.z);
    const Vec3 at = center + p.rotation * c;
    if (!hasExtent_) {
      extent_ = Bounds(at, Vec3(0.f));
      hasExtent_ = true;
    } else {
      extent_.Encapsulate(at);
    }
  }
}

bool StructureMesh::Reaches(const Transform& structure, const Vec3& point, float radius) const {
  if (!hasExtent_) return false;
  // The box in the world: its centre, and its axes with their half lengths.
  const Mat4& m = structure.localToWorldMatrix();
  const Vec3 d = point - Vec3(m * Vec4(extent_.center, 1.f));
  float outside = 0.f;
  for (int i = 0; i < 3; ++i) {
    const Vec3 axis(m[i]);
    const float length = glm::length(axis);
    if (length == 0.f) continue;
    const float excess = std::fabs(glm::dot(d, axis) / length) - extent_.extents[i] * length;
    if (excess > 0.f) outside += excess * excess;
  }
  return outside <= radius * radius;
}

std::optional<Bounds> StructureMesh::TakenSpace() const {
  if (!hasExtent_) return std::nullopt;
  return extent_;
}

void StructureMesh::SetTakenSpace(const Bounds& space) {
  extent_ = space;
  hasExtent_ = true;
}

CompoundCollider::ChildId StructureMesh::AddBox(CompoundCollider& c, const Pose& p) const {
  return c.AddBox(p.position + p.rotation * (cube_.boxCenter * p.scale), p.rotation, cube_.boxSize * p.scale);
}

StructureMesh::Change StructureMesh::Sync(const std::vector<SceneObject*>& plates, const render::Mesh& cube,
                                          render::Mesh& mesh, CompoundCollider& collider) {
  Change change;
  const bool cubeChanged = cube_.source != &cube || cube_.version != cube.version();
  if (cubeChanged) ReadCube(cube);
  // A new collider (or cube) gets every box again.
  const bool newCollider = collider_.get() != &collider || cubeChanged;
  if (newCollider) {
    collider.Clear();
    collider_ = &collider;
    for (Slot& s : slots_) s.child = CompoundCollider::kNoChild;
  }
  const size_t per = cube_.vertices.size();
  const size_t before = slots_.size();
  // Anyone else changing the mesh's data (or a new cube) has every slot written again.
  const size_t count = mesh.vertices().size();
  const bool rewriteAll =
      cubeChanged || count != before * per || mesh.normals().size() != count || mesh.uv().size() != count;

  // Which plates are still there, which moved, which are new.
  if (++stamp_ == 0) {
    std::fill(seen_.begin(), seen_.end(), 0u);
    stamp_ = 1;
  }
  seen_.resize(before, 0u);
  std::vector<uint64_t> rewrite;
  std::vector<Slot> fresh;
  for (SceneObject* plate : plates) {
    const Transform& t = plate->transform();
    const Pose pose{t.localPosition(), t.localRotation(), t.localScale()};
    const uint64_t key = plate->handleKey();
    auto it = slotOf_.find(key);
    if (it == slotOf_.end()) {
      slotOf_.emplace(key, uint32_t(before + fresh.size()));
      fresh.push_back(Slot{key, pose, CompoundCollider::kNoChild});
      continue;
    }
    const uint32_t s = it->second;
    seen_[s] = stamp_;
    if (slots_[s].pose != pose) {
      slots_[s].pose = pose;
      rewrite.push_back(key);
      ++change.moved;
      continue;
    }
    ++change.kept;
    if (rewriteAll || newCollider) rewrite.push_back(key);
  }
  change.added = int(fresh.size());

  mesh.EditData([&](render::Mesh::Data& d) {
    std::vector<Vec3>& v = d.vertices;
    std::vector<Vec3>& n = d.normals;
    std::vector<Vec2>& uv = d.uv;
    // Room for every plate and then some, so growing rarely copies the arrays.
    const size_t room = std::max(before, plates.size()) * per;
    if (v.capacity() < room) {
      v.reserve(room + room / 2);
      n.reserve(room + room / 2);
      uv.reserve(room + room / 2);
    }
    if (rewriteAll) {
      v.resize(before * per);
      n.resize(before * per);
      uv.resize(before * per);
    }
    // Removed plates: the last slot fills each hole.
    for (size_t s = 0; s < slots_.size();) {
      if (seen_[s] == stamp_) {
        ++s;
        continue;
      }
      ++change.removed;
      collider.RemoveChild(slots_[s].child);
      slotOf_.erase(slots_[s].key);
      const size_t last = slots_.size() - 1;
      if (s != last) {
        slots_[s] = slots_[last];
        seen_[s] = seen_[last];
        slotOf_[slots_[s].key] = uint32_t(s);
        std::copy_n(v.begin() + long(last * per), per, v.begin() + long(s * per));
        std::copy_n(n.begin() + long(last * per), per, n.begin() + long(s * per));
        std::copy_n(uv.begin() + long(last * per), per, uv.begin() + long(s * per));
      }
      slots_.pop_back();
      seen_.pop_back();
    }
    v.resize(slots_.size() * per);
    n.resize(slots_.size() * per);
    uv.resize(slots_.size() * per);
    // New plates were numbered after the old ones; they follow the survivors now.
    for (size_t i = 0; i < fresh.size(); ++i) slotOf_[fresh[i].key] = uint32_t(slots_.size() + i);
    for (Slot& f : fresh) {
      slots_.push_back(f);
      seen_.push_back(stamp_);
      rewrite.push_back(f.key);
    }
    v.resize(slots_.size() * per);
    n.resize(slots_.size() * per);
    uv.resize(slots_.size() * per);
    for (uint64_t key : rewrite) {
      const uint32_t s = slotOf_[key];
      WriteVertices(s, v, n);
      std::copy(cube_.uv.begin(), cube_.uv.end(), uv.begin() + long(s * per));
      collider.RemoveChild(slots_[s].child);
      slots_[s].child = AddBox(collider, slots_[s].pose);
      NoteExtent(slots_[s].pose);
    }
    // Triangles: the cube's, once per slot.
    d.colors.clear();
    d.subMeshes.resize(1);
    std::vector<uint32_t>& indices = d.subMeshes[0];
    const size_t perPlate = cube_.indices.size();
    if (rewriteAll || perPlate == 0 || indices.size() % perPlate != 0) indices.clear();
    if (perPlate == 0) return;
    indices.resize(std::min(indices.size(), slots_.size() * perPlate));
    for (size_t s = indices.size() / perPlate; s < slots_.size(); ++s)
      for (uint32_t i : cube_.indices) indices.push_back(uint32_t(s * per) + i);
  });
  return change;
}
