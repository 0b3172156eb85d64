#include "world/structure_mesh.h"

#include <algorithm>
#include <cmath>

#include "platform/render/mesh.h"
#include "platform/scene/scene_object.h"

using namespace engine;
using physics::CompoundCollider;

namespace {
uint64_t KeyOf(const SceneObject& o) {
  return (uint64_t(o.handleIndex()) << 32) | o.handleGeneration();
}
}  // namespace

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

void StructureMesh::NoteSide(const Pose& p) {
  largestSide_ = std::max({largestSide_, std::fabs(p.scale.y), std::fabs(p.scale.z)});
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

  std::vector<Vec3> v = mesh.vertices();
  std::vector<Vec3> n = mesh.normals();
  std::vector<Vec2> uv = mesh.uv();
  const size_t before = slots_.size();
  // Anyone else changing the mesh's data (or a new cube) makes every slot be written again.
  const bool rewriteAll = cubeChanged || v.size() != before * per || n.size() != v.size() || uv.size() != v.size();
  if (rewriteAll) {
    v.resize(before * per);
    n.resize(before * per);
    uv.resize(before * per);
  }

  // Which plates are still there, which moved, which are new.
  if (++stamp_ == 0) {
    std::fill(seen_.begin(), seen_.end(), 0u);
    stamp_ = 1;
  }
  seen_.resize(before, 0u);
  std::vector<uint64_t> moved;
  std::vector<Slot> fresh;
  for (SceneObject* plate : plates) {
    const Transform& t = plate->transform();
    const Pose pose{t.localPosition(), t.localRotation(), t.localScale()};
    const uint64_t key = KeyOf(*plate);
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
      moved.push_back(key);
      ++change.moved;
    } else if (rewriteAll || newCollider) {
      moved.push_back(key);
      ++change.kept;
    } else {
      ++change.kept;
    }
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
    v.resize(slots_.size() * per);
    n.resize(slots_.size() * per);
    uv.resize(slots_.size() * per);
  }
  // New slots were numbered after the old ones; they follow the survivors now.
  for (size_t i = 0; i < fresh.size(); ++i) slotOf_[fresh[i].key] = uint32_t(slots_.size() + i);

  for (uint64_t key : moved) {
    const uint32_t s = slotOf_[key];
    WriteVertices(s, v, n);
    std::copy(cube_.uv.begin(), cube_.uv.end(), uv.begin() + long(s * per));
    collider.RemoveChild(slots_[s].child);
    slots_[s].child = AddBox(collider, slots_[s].pose);
    NoteSide(slots_[s].pose);
  }
  change.added = int(fresh.size());
  for (Slot& f : fresh) {
    const size_t s = slots_.size();
    slots_.push_back(f);
    seen_.push_back(stamp_);
    v.resize((s + 1) * per);
    n.resize((s + 1) * per);
    uv.resize((s + 1) * per);
    WriteVertices(s, v, n);
    std::copy(cube_.uv.begin(), cube_.uv.end(), uv.begin() + long(s * per));
    slots_[s].child = AddBox(collider, f.pose);
    NoteSide(f.pose);
  }
  const bool countChanged = slots_.size() != before || rewriteAll;
  mesh.SetVertices(std::move(v));
  mesh.SetNormals(std::move(n));
  mesh.SetUV(std::move(uv));
  if (countChanged || mesh.GetIndices(0).size() != slots_.size() * cube_.indices.size()) {
    std::vector<uint32_t> indices;
    indices.reserve(slots_.size() * cube_.indices.size());
    for (size_t s = 0; s < slots_.size(); ++s)
      for (uint32_t i : cube_.indices) indices.push_back(uint32_t(s * per) + i);
    mesh.SetSubMeshCount(1);
    mesh.SetTriangles(std::move(indices));
  }
  return change;
}
