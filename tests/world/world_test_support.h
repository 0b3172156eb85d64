#pragma once
// Test content for the world suites: plate walls, a scene with the
// destruction manager, networked peers over the loopback transport, and a
// fingerprint of every plate's pose.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/audio_clip.h"
#include "platform/audio/audio_system.h"
#include "platform/core/log.h"
#include "platform/net/loopback_transport.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/render/material.h"
#include "platform/render/renderer.h"
#include "platform/scene/resources.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"
#include "world/damagable.h"
#include "world/destruction_manager.h"
#include "world/world_seams.h"

namespace world_test {

using namespace engine;

inline std::shared_ptr<render::Material> TestMaterial(const char* name, Color color = Color::Gray()) {
  auto m = std::make_shared<render::Material>(render::ShaderType::Unlit, name);
  m->color = color;
  return m;
}

// A short mono clip (what it sounds like does not matter; the silent backend records it).
inline audio::ClipPtr TestClip(const char* name) {
  return audio::AudioClip::Create(name, std::vector<int16_t>(2205, 1000), 1, 22050);
}

// A wall structure in its own y-z plane: rows x cols square plates of side
// `side` and thickness `thickness`, centred on the structure's origin, drawn
// with `material` by a renderer on the structure itself.
inline SceneObject* Wall(const std::string& name, const Vec3& position, int rows, int cols, float side,
                         std::shared_ptr<render::Material> material, const Quat& rotation = kQuatIdentity,
                         const Vec3& scale = Vec3(1.f), float thickness = 0.1f) {
  SceneObject* wall = SceneObject::Create(name);
  wall->SetTag(DestructionManager::kStructureTag);
  wall->transform().SetPositionAndRotation(position, rotation);
  wall->transform().SetLocalScale(scale);
  wall->AddComponent<render::MeshRenderer>()->SetSharedMaterial(std::move(material));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      SceneObject* plate = SceneObject::Create("plate", wall);
      plate->SetTag(DestructionManager::kPlateTag);
      plate->transform().SetLocalPosition(
          Vec3(0.f, (float(r) - float(rows - 1) * 0.5f) * side, (float(c) - float(cols - 1) * 0.5f) * side));
      plate->transform().SetLocalScale(Vec3(thickness, side, side));
    }
  return wall;
}

inline std::vector<SceneObject*> Plates(SceneObject* structure) {
  std::vector<SceneObject*> out;
  if (!structure) return out;
  for (Transform* t : structure->transform().children())
    if (t->gameObject().CompareTag(DestructionManager::kPlateTag)) out.push_back(&t->gameObject());
  return out;
}

// The combined mesh of a structure's plates as it stands, built from scratch
// (with every face, or with the hidden ones left out).
inline std::shared_ptr<render::Mesh> FreshMesh(SceneObject* structure, bool cullHiddenFaces = true) {
  auto mesh = std::make_shared<render::Mesh>();
  StructureMesh scratch;
  scratch.cullHiddenFaces = cullHiddenFaces;
  SceneObject* holder = SceneObject::Create("scratch");
  scratch.Sync(Plates(structure), *render::Mesh::Cube(), *mesh, *holder->AddComponent<physics::CompoundCollider>());
  Destroy(holder);
  return mesh;
}

// A mesh's vertices (position and normal), sorted: two meshes of the same faces in any order compare equal.
inline std::vector<std::array<float, 6>> SortedVertices(const render::Mesh& m) {
  std::vector<std::array<float, 6>> out;
  for (size_t i = 0; i < m.vertices().size(); ++i) {
    const Vec3 p = m.vertices()[i], n = m.normals()[i];
    out.push_back({p.x, p.y, p.z, n.x, n.y, n.z});
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Every plate of every registered structure: (structure Id, local pose and scale bits), sorted.
struct PlateSet {
  size_t count = 0;
  uint64_t hash = 0;
  bool operator==(const PlateSet&) const = default;
};
inline PlateSet PlatesOfAllStructures() {
  std::vector<std::array<uint32_t, 11>> rows;
  for (const auto& record : DestructionManager::structures().records()) {
    for (SceneObject* p : Plates(record->structure.get())) {
      const Transform& t = p->transform();
      const float f[10] = {t.localPosition().x, t.localPosition().y, t.localPosition().z, t.localRotation().w,
                           t.localRotation().x, t.localRotation().y, t.localRotation().z, t.localScale().x,
                           t.localScale().y,    t.localScale().z};
      std::array<uint32_t, 11> row{};
      row[0] = uint32_t(record->Id);
      std::memcpy(row.data() + 1, f, sizeof f);
      rows.push_back(row);
    }
  }
  std::sort(rows.begin(), rows.end());
  PlateSet set;
  set.count = rows.size();
  set.hash = rows.empty() ? 0 : Fnv1a32(rows.data(), rows.size() * sizeof rows[0]);
  return set;
}

// Counts the damage a receiver on the same object takes on its peer.
class DamageCounter : public Component {
 public:
  int hits = 0;
  DamageData last;
  bool despawnOnHit = false;
  void Awake() override {
    GetComponent<Damagable>()->onDamaged += [this](const DamageData& d) {
      ++hits;
      last = d;
      if (despawnOnHit) Destroy(&gameObject());
    };
  }
};

inline DestructionManager& Manager() {
  return *DestructionManager::instance;
}

// Calls with a hit at a point.
inline void Hit(const Vec3& point, float voxelSize, float radius, bool onlyflamable = false) {
  Manager().DoDamage(HitInfo::At(point), voxelSize, radius, nullptr, onlyflamable);
}
inline void MultiHit(const std::vector<Vec3>& points, float voxelSize, float radius) {
  std::vector<HitInfo> hits;
  for (const Vec3& p : points) hits.push_back(HitInfo::At(p));
  Manager().DoDamage(hits.front(), voxelSize, radius, &hits);
}

inline std::string UniqueAddress() {
  static std::atomic<int> counter{0};
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return Str("world-", info ? info->name() : "test", "-", counter++);
}

inline int CountPlayed(const std::string& clip) {
  int n = 0;
  for (const auto& s : audio::AudioSystem::Get().played())
    if (s.clip == clip) ++n;
  return n;
}

// A peer's network manager (on an object of its own, kept across loads).
inline net::NetworkManager* AddNetworkManager(const std::string& address) {
  SceneObject* o = SceneObject::Create("NetworkManager");
  auto* m = o->AddComponent<net::NetworkManager>();
  m->SetTransport(std::make_unique<net::LoopbackTransport>(address));
  net::NetworkManager::SetCurrent(m);
  return m;
}

}  // namespace world_test
