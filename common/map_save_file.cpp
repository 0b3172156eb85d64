/*
 * Converts a MapSaveFile to ordered JSON and back. Writing adds one key after another, with a
 * single Writer checking every float on the way. Reading goes through a single Reader, which
 * stores a value only once it has passed its check and otherwise remembers the failure. FromJson
 * looks at that memory at the end and hands out a map only if nothing failed, so a caller gets a
 * complete map or none.
 */
#include "common/map_save_file.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/core/log.h"

using engine::storage::OrderedJson;

namespace {

// The shortest decimal that reads back to `f` as a 32-bit float, as the
// double nearest to it, so the file says 0.87 rather than 0.8700000047683716.
double FloatForJson(float f) {
  // Ample room: a shortest-form float such as -1.1754944e-38 takes well under 32 characters, so
  // the conversion cannot run out of space.
  char text[32];
  auto written = std::to_chars(text, text + sizeof text, f);
  double d = 0;
  auto read = std::from_chars(text, written.ptr, d);
  // The double must narrow back to the same float; otherwise the plain widening is returned, which
  // is exact but prints more digits.
  if (read.ec == std::errc() && static_cast<float>(d) == f) return d;
  return static_cast<double>(f);
}

// One instance serves a whole ToJson call, so warned_ limits the log to one warning per save,
// naming the first bad field however many follow.
class Writer {
 public:
  OrderedJson Float(float f, const char* field) {
    if (!std::isfinite(f)) {
      if (!warned_) engine::Log::Warning(engine::Str("Map file: ", field, " is not a finite number, written as 0"));
      warned_ = true;
      f = 0.f;
    }
    return FloatForJson(f);
  }
  OrderedJson Vector(const Vector3D& v, const char* field) {
    OrderedJson o = OrderedJson::object();
    o["x"] = Float(v.x, field);
    o["y"] = Float(v.y, field);
    o["z"] = Float(v.z, field);
    return o;
  }

 private:
  bool warned_ = false;
};

// Reads fields by name, remembering the first problem.
class Reader {
 public:
  explicit Reader(std::string* error) : error_(error) {}
  bool ok() const { return ok_; }

  // Later failures do not overwrite the first message, and a null error pointer just drops the
  // text. Once ok_ is false nothing sets it back.
  bool Fail(const std::string& message) {
    if (ok_ && error_) *error_ = message;
    ok_ = false;
    return false;
  }

  // The pointer leads into the given object, so it is valid only while that JSON lives. A key
  // holding null counts as found, unlike a missing key.
  const OrderedJson* Find(const OrderedJson& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
  }

  // A missing key returns without touching `out`, which is how the constructor's values survive;
  // Integer, Bool and Float below do the same.
  void Text(const OrderedJson& object, const char* key, std::string& out) {
    const OrderedJson* v = Find(object, key);
    if (!v) return;
    if (!v->is_string()) {
      Fail(engine::Str(key, " is not a text"));
      return;
    }
    out = v->get<std::string>();
  }

  template <class Int>
  void Integer(const OrderedJson& object, const char* key, Int& out) {
    const OrderedJson* v = Find(object, key);
    if (!v) return;
    bool fits = false;
    // The unsigned case is tested first because a value such as 2^63 would turn negative if
    // fetched as int64_t and could then slip past the range test. For a uint8_t field 255 passes,
    // while 256 and -1 fail. A number stored as floating point, such as 3.0, enters neither branch
    // and is refused.
    if (v->is_number_unsigned()) {
      fits = v->get<uint64_t>() <= uint64_t(std::numeric_limits<Int>::max());
    } else if (v->is_number_integer()) {
      int64_t i = v->get<int64_t>();
      fits = i >= int64_t(std::numeric_limits<Int>::min()) && i <= int64_t(std::numeric_limits<Int>::max());
    }
    if (!fits) {
      Fail(engine::Str(key, " is not an integer from ", int64_t(std::numeric_limits<Int>::min()), " to ",
                       int64_t(std::numeric_limits<Int>::max())));
      return;
    }
    out = static_cast<Int>(v->get<int64_t>());
  }

  void Bool(const OrderedJson& object, const char* key, bool& out) {
    const OrderedJson* v = Find(object, key);
    if (!v) return;
    if (!v->is_boolean()) {
      Fail(engine::Str(key, " is not true or false"));
      return;
    }
    out = v->get<bool>();
  }

  void Float(const OrderedJson& object, const char* key, float& out) {
    const OrderedJson* v = Find(object, key);
    if (!v) return;
    // A non-number becomes NaN so that one test catches both wrong types and overflow: 1e39 is a
    // valid double but infinite as a float.
    float f = v->is_number() ? static_cast<float>(v->get<double>()) : NAN;
    if (!std::isfinite(f)) {
      Fail(engine::Str(key, " is not a finite 32-bit number"));
      return;
    }
    out = f;
  }

  // A vector key may be left out or null (all zeros).
  void Vector(const OrderedJson& object, const char* key, Vector3D& out) {
    const OrderedJson* v = Find(object, key);
    if (!v || v->is_null()) return;
    VectorValue(*v, key, out);
  }
  // Also called directly for list elements, where null is refused rather than read as zeros. A
  // missing component keeps what `out` held, and a bad one is reported as plain x, y or z, without
  // the vector's name.
  void VectorValue(const OrderedJson& v, const char* key, Vector3D& out) {
    if (!v.is_object()) {
      Fail(engine::Str(key, " is not an object with x, y and z"));
      return;
    }
    Float(v, "x", out.x);
    Float(v, "y", out.y);
    Float(v, "z", out.z);
  }

  // Null means either missing or not a list. Only the second records a failure, so callers can
  // skip the loop in both cases and leave the verdict to ok().
  const OrderedJson* Array(const OrderedJson& object, const char* key) {
    const OrderedJson* v = Find(object, key);
    if (!v) return nullptr;
    if (!v->is_array()) {
      Fail(engine::Str(key, " is not a list"));
      return nullptr;
    }
    return v;
  }

 private:
  std::string* error_;
  bool ok_ = true;
};

}  // namespace

OrderedJson MapSaveFile::ToJson() const {
  Writer w;
  OrderedJson o = OrderedJson::object();
  // Each new key is appended, so the order of these assignments is the key order in the file.
  o["FileName"] = FileName;
  o["sceneid"] = sceneid;
  OrderedJson blocks = OrderedJson::array();
  for (const MapBlockSave& b : blockSaves) {
    OrderedJson block = OrderedJson::object();
    block["id"] = b.id;
    block["materialId"] = b.materialId;
    block["position"] = w.Vector(b.position, "a block position");
    block["rotation"] = w.Vector(b.rotation, "a block rotation");
    block["scale"] = w.Vector(b.scale, "a block scale");
    blocks.push_back(std::move(block));
  }
  o["blockSaves"] = std::move(blocks);
  OrderedJson spawns = OrderedJson::array();
  for (const Vector3D& p : spawnPoints) spawns.push_back(w.Vector(p, "a spawn point"));
  o["spawnPoints"] = std::move(spawns);
  o["sunRotation"] = w.Vector(sunRotation, "sunRotation");
  o["skybox"] = skybox;
  o["EnvLightIntensity"] = w.Float(EnvLightIntensity, "EnvLightIntensity");
  o["sunIntensity"] = w.Float(sunIntensity, "sunIntensity");
  o["SunR"] = SunR;
  o["SunG"] = SunG;
  o["SunB"] = SunB;
  o["SupportsSiege"] = SupportsSiege;
  return o;
}

std::string MapSaveFile::ToJsonText() const {
  // Names are UTF-8 in memory; a broken sequence is replaced, never an exception.
  return ToJson().dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

std::optional<MapSaveFile> MapSaveFile::FromJson(const OrderedJson& json, std::string* error) {
  Reader r(error);
  if (!json.is_object()) {
    r.Fail("a map file is a JSON object");
    return std::nullopt;
  }
  MapSaveFile m;
  r.Text(json, "FileName", m.FileName);
  r.Integer(json, "sceneid", m.sceneid);
  if (const OrderedJson* blocks = r.Array(json, "blockSaves")) {
    for (const OrderedJson& b : *blocks) {
      if (!b.is_object()) {
        r.Fail("a block of blockSaves is not an object");
        break;
      }
      MapBlockSave block;
      r.Integer(b, "id", block.id);
      r.Integer(b, "materialId", block.materialId);
      r.Vector(b, "position", block.position);
      r.Vector(b, "rotation", block.rotation);
      r.Vector(b, "scale", block.scale);
      // Leaves before the bad block is added; the rest of the list would be wasted work, since the
      // whole map is refused anyway.
      if (!r.ok()) break;
      m.blockSaves.push_back(block);
    }
  }
  if (const OrderedJson* spawns = r.Array(json, "spawnPoints")) {
    for (const OrderedJson& p : *spawns) {
      Vector3D v;
      r.VectorValue(p, "a spawn point", v);
      if (!r.ok()) break;
      m.spawnPoints.push_back(v);
    }
  }
  r.Vector(json, "sunRotation", m.sunRotation);
  r.Integer(json, "skybox", m.skybox);
  r.Float(json, "EnvLightIntensity", m.EnvLightIntensity);
  r.Float(json, "sunIntensity", m.sunIntensity);
  r.Integer(json, "SunR", m.SunR);
  r.Integer(json, "SunG", m.SunG);
  r.Integer(json, "SunB", m.SunB);
  r.Bool(json, "SupportsSiege", m.SupportsSiege);
  // The fields after a failed list are still read, but their results are dropped here together
  // with the rest of the map.
  if (!r.ok()) return std::nullopt;
  return m;
}

std::optional<MapSaveFile> MapSaveFile::FromJsonText(const std::string& text, std::string* error) {
  auto json = engine::storage::ParseJson(text, error);
  if (!json) return std::nullopt;
  return FromJson(*json, error);
}
