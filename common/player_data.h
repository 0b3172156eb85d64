#pragma once
// One entry of the replicated player list. Records are equal when their Ids
// are: list searches find a client's record whatever its counters.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/fixed_text.h"

struct PlayerData {
  static constexpr size_t kWireSize = 149;

  FixedText<128> Name;
  uint64_t Id = 0;
  bool Ready = false;
  int32_t kills = 0;
  int32_t deaths = 0;
  int32_t platform = 0;

  PlayerData() = default;
  PlayerData(std::string_view name, uint64_t id) : Name(name), Id(id) {}

  std::string GetName() const { return Name.Get(); }
  bool Equals(const PlayerData& other) const { return other.Id == Id; }
  bool operator==(const PlayerData& other) const { return Equals(other); }

  // Write-backs: a copy with one field changed goes to the host's player list
  // through the writePlayerData seam (the record this is called on stays as it is).
  void AddKill() const;
  void AddDeath() const;
  void SetReady() const;
  void SetPlatform(int32_t id) const;

  // 149 bytes, little-endian, no padding.
  void Write(uint8_t* out) const;
  // False when fewer than kWireSize bytes are given.
  bool Read(const uint8_t* in, size_t size);
};
