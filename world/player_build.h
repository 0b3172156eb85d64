#pragma once
// PlayerBuild: the wall piece the building hammer places outside the
// Building mode, a networked plate structure that shoots apart like any
// wall. Its structure is named by the host: an Id made from the position on
// each peer could differ on a joiner, so the host writes the Id it gave the
// structure into the piece, and every peer registers the piece under it.
#include <cstdint>

#include "platform/core/math.h"
#include "platform/net/network_component.h"
#include "platform/net/network_variable.h"

namespace engine {
struct Template;
class SceneObject;
}  // namespace engine

class PlayerBuild : public engine::net::NetworkComponent {
 public:
  // The Id of the piece's structure on the host; 0 until the host named it.
  engine::net::NetworkVariable<int32_t> StructureId{this, "StructureId", 0};

  // Host: a piece of the template at the pose (Euler degrees), its structure
  // registered and named, spawned (when the host is) and kept from clients
  // still loading. None without the template.
  static engine::SceneObject* Place(const engine::Template& piece, const engine::Vec3& pos, const engine::Vec3& rot);
  // Host, before the piece is spawned: registers its structure and writes the Id.
  void RegisterOnHost();
  void OnNetworkSpawn() override;
};
