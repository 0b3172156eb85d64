#pragma once
// The layer table: fixed numbers shared by every peer and every subsystem.
namespace Layers {
constexpr int Default = 0;
constexpr int IgnoreRaycast = 2;
constexpr int Water = 4;
constexpr int UI = 5;
constexpr int Player = 8;  // the local body
constexpr int NetPlayer = 9;
constexpr int Ladder = 10;
constexpr int Prop = 11;
constexpr int Bot = 14;
constexpr int Item = 15;
constexpr int LocalPlayer = 17;  // the owned avatar
constexpr int Breakable = 18;
constexpr int Boundaries = 19;  // the map's edge walls; the building tool's ray passes them

constexpr int Mask(int layer) {
  return 1 << layer;
}
constexpr int kAll = ~0;
}  // namespace Layers
