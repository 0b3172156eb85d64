#pragma once
// A custom map as stored on disk: the base scene, the placed blocks, the
// spawn points and the lighting. Stored as one compact JSON object whose
// keys follow the field order below; files made by earlier versions and by
// other players are read, so the key names and their order never change.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/storage/json.h"

// A vector inside map files.
struct Vector3D {
  float x = 0.f;
  float y = 0.f;
  float z = 0.f;

  Vector3D() = default;
  explicit Vector3D(const engine::Vec3& v) : x(v.x), y(v.y), z(v.z) {}
  engine::Vec3 GetVector3() const { return engine::Vec3(x, y, z); }
  bool operator==(const Vector3D&) const = default;
};

// One placed block: catalogue indexes of the block and its material, its
// world position, Euler rotation in degrees and local scale.
struct MapBlockSave {
  int32_t id = 0;
  int32_t materialId = 0;
  Vector3D position;
  Vector3D rotation;
  Vector3D scale;

  MapBlockSave() = default;
  MapBlockSave(int32_t id, int32_t materialId, const engine::Vec3& position, const engine::Vec3& rotation,
               const engine::Vec3& scale)
      : id(id), materialId(materialId), position(position), rotation(rotation), scale(scale) {}
  bool operator==(const MapBlockSave&) const = default;
};

struct MapSaveFile {
  std::string FileName;
  int32_t sceneid = 0;
  std::vector<MapBlockSave> blockSaves;
  std::vector<Vector3D> spawnPoints;
  Vector3D sunRotation;  // kept as read, never used
  int32_t skybox = 0;    // kept as read, never used
  float EnvLightIntensity = 0.87f;
  float sunIntensity = 0.f;              // 0 keeps the scene's own sun
  uint8_t SunR = 0, SunG = 0, SunB = 0;  // kept as read, never used
  bool SupportsSiege = false;

  MapSaveFile() = default;
  explicit MapSaveFile(std::string name) : FileName(std::move(name)) {}
  bool operator==(const MapSaveFile&) const = default;

  // Every field, in field order. A number that is not finite is written as 0
  // (with a warning), so the file stays valid JSON that reads back.
  engine::storage::OrderedJson ToJson() const;
  // The file's text: the compact JSON, nothing before or after it.
  std::string ToJsonText() const;

  // Keys are taken by name; missing ones keep the constructor's values and
  // unknown ones are ignored. Refused (none, with the reason) when the value
  // is not an object of this shape or a number does not fit its field.
  static std::optional<MapSaveFile> FromJson(const engine::storage::OrderedJson& json, std::string* error = nullptr);
  static std::optional<MapSaveFile> FromJsonText(const std::string& text, std::string* error = nullptr);
};
