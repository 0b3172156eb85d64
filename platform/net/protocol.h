#pragma once
// The messages between a host and its clients. Each message starts with its
// type byte; the fields follow in the wire form of wire.h.
#include <cstdint>

namespace engine::net {

enum class MessageType : uint8_t {
  // client -> host
  ConnectionRequest = 1,  // payload (array of bytes)
  SceneSynced = 2,        // build index of the scene loaded
  ClientReady = 3,        // the client reported itself connected
  SceneLoaded = 4,        // sequence of the host's load
  // host -> client
  Approved = 10,      // client id
  SceneSync = 11,     // build index of the host's active scene
  Spawn = 12,         // id, owner, flags, key, pose, state of every component
  SyncComplete = 13,  //
  Despawn = 14,       // id, destroy
  Ownership = 15,     // id, owner
  LoadScene = 16,     // build index, mode, sequence
  Disconnect = 17,    // reason (text)
  // both ways
  Rpc = 20,            // id, component, call, arguments
  Variable = 21,       // id, component, variable, change
  ComponentData = 22,  // id, component, data
};

// Flags of a spawn.
constexpr uint8_t kSpawnPlayerObject = 1;
constexpr uint8_t kSpawnSceneObject = 2;

}  // namespace engine::net
