/*
 * Sends changed copies of a player record to the player list, and converts records and short texts
 * to and from their wire bytes. Each write-back copies the whole record, changes one field and
 * passes the copy to Send, so the other fields travel as this record last knew them.
 */
#include "common/player_data.h"

#include <cstring>

#include "common/game_seams.h"
#include "common/network_string.h"
#include "platform/core/log.h"

namespace {
void Send(const PlayerData& changed) {
  // A record outside any peer has no player list to go to.
  if (engine::Runtime::Current()) Seams().writePlayerData(changed);
}

void PutU64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
// Shifts work on the unsigned value, so the bytes come out lowest first on any machine; GetI32
// reverses this, negative numbers included.
void PutI32(uint8_t* p, int32_t s) {
  uint32_t v = uint32_t(s);
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint64_t GetU64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t(p[i]) << (8 * i);
  return v;
}
int32_t GetI32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(p[i]) << (8 * i);
  return int32_t(v);
}
}  // namespace

void PlayerData::AddKill() const {
  PlayerData c = *this;
  // Counts from this record's own value: two calls on the same record with 3 kills both send 4.
  c.kills += 1;
  Send(c);
}
void PlayerData::AddDeath() const {
  PlayerData c = *this;
  c.deaths += 1;
  Send(c);
}
void PlayerData::SetReady() const {
  engine::Log::Info(GetName() + " ready");
  PlayerData c = *this;
  c.Ready = true;
  Send(c);
}
void PlayerData::SetPlatform(int32_t id) const {
  PlayerData c = *this;
  c.platform = id;
  Send(c);
}

void PlayerData::Write(uint8_t* out) const {
  std::memcpy(out, Name.bytes.data(), 128);
  // Offsets follow from the sizes: 128 + 8 = 136 for the flag, then 137, 141 and 145 for the
  // counters, ending at 149.
  PutU64(out + 128, Id);
  out[136] = Ready ? 1 : 0;
  PutI32(out + 137, kills);
  PutI32(out + 141, deaths);
  PutI32(out + 145, platform);
}

bool PlayerData::Read(const uint8_t* in, size_t size) {
  if (!in || size < kWireSize) return false;
  std::memcpy(Name.bytes.data(), in, 128);
  Id = GetU64(in + 128);
  Ready = in[136] != 0;
  kills = GetI32(in + 137);
  deaths = GetI32(in + 141);
  platform = GetI32(in + 145);
  return true;
}

void NetworkString::Write(uint8_t* out) const {
  std::memcpy(out, _info.bytes.data(), kWireSize);
}

bool NetworkString::Read(const uint8_t* in, size_t size) {
  if (!in || size < kWireSize) return false;
  std::memcpy(_info.bytes.data(), in, kWireSize);
  return true;
}
