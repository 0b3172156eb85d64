#pragma once
// PlayerBuild: the wall piece the building hammer places outside the
// Building mode, a networked plate structure that shoots apart like any
// wall. Its structure is named by the host: an Id made from the position on
// each peer could differ on a joiner, so the host writes the Id it gave the
// structure into the piece, and every peer registers the piece under it.
#include <cstdint>

#include "platform/net/network_component.h"
#include "platform/net/network_variable.h"

class PlayerBuild : public engine::net::NetworkComponent {
 public:
  // The Id of the piece's structure on the host; 0 until the host named it.
  engine::net::NetworkVariable<int32_t> StructureId{this, "StructureId", 0};

  // Host, before the piece is spawned: registers its structure and writes the Id.
  void RegisterOnHost();
  void OnNetworkSpawn() override;
};
