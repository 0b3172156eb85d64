/*
 * Keeps the records of registered structures and derives their Ids from world positions. Register
 * formats the position as text, hashes it, resolves a clash and stores the record under both its
 * object and its Id; Rekey later swaps Ids for those of another peer. The text must come out
 * identical on each peer, since one different character changes the hash. Reports of added and
 * removed plates pass through a record to its grid and its combined mesh.
 */
#include "world/structure_data.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/render/mesh.h"
#include "world/structure_materials.h"

using namespace engine;

structureData::structureData(SceneObject& s, std::shared_ptr<render::Material> material, int32_t id,
                             Ref<::DynamicStructure> dynamicStructure)
    : structure(&s), mat(std::move(material)), DynamicStructure(dynamicStructure), Id(id) {
  // Rekey looks for this suffix when it renames the object. It also has to be in place before the
  // mesh takes its name from the object below.
  s.name += std::to_string(Id);
  auto* renderer = s.GetComponent<render::MeshRenderer>();
  if (!renderer) renderer = s.AddComponent<render::MeshRenderer>();
  auto* filter = s.GetComponent<render::MeshFilter>();
  if (!filter) filter = s.AddComponent<render::MeshFilter>();
  auto* collider = s.GetComponent<physics::CompoundCollider>();
  if (!collider) collider = s.AddComponent<physics::CompoundCollider>();
  // A new mesh even when the filter already had one, so that edits to the combined mesh touch no
  // mesh shared with another object.
  filter->mesh = std::make_shared<render::Mesh>();
  filter->mesh->name = s.name;
  renderer->SetSharedMaterial(mat);
  meshRenderer = renderer;
  meshFilter = filter;
  meshCollider = collider;
}

// Does nothing once the structure object is destroyed, as the plates' positions are relative to
// its transform.
void structureData::PlatesAdded(SceneObject* const* plates, size_t count) {
  SceneObject* s = structure.get();
  if (!s) return;
  grid.Added(s->transform(), plates, count);
  combined.NoteAdded(s->transform(), plates, count);
}

void structureData::PlateRemoved(const SceneObject& plate, const Vec3& localPosition) {
  SceneObject* s = structure.get();
  if (!s) return;
  grid.Removed(s->transform(), plate, localPosition);
  combined.NoteRemoved(s->transform(), plate);
}

const StructureMaterial* structureData::GetStructureMaterial(const StructureMaterials* materials) const {
  return materials ? materials->RowOf(mat.get()) : nullptr;
}

bool structureData::Flamable(const StructureMaterials* materials) const {
  const StructureMaterial* row = GetStructureMaterial(materials);
  return row && row->IsFlamable;
}

// Builds the text from the digits and exponent of one rounded scientific form. 12.5 prints as
// 1.250000e+01, which leaves digits "125" and exponent 1, so two digits go before the point:
// "12.5".
std::string structureData::FormatCoordinate(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0.f) return "0";
  // Seven significant digits, rounded once: d.dddddde±x.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6e", double(value));
  const char* p = buffer;
  std::string out;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  std::string digits;
  for (; *p && *p != 'e'; ++p)
    if (*p != '.') digits += *p;
  const int exponent = std::atoi(p + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  // 12345678 rounds to 1.234568e+07; exponent 7 is above 6, so the result is "1.234568E+07".
  if (exponent < -4 || exponent > 6) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += exponent < 0 ? "E-" : "E+";
    const int e = std::abs(exponent);
    // The exponent has at least two digits: 5 becomes "05".
    if (e < 10) out += '0';
    out += std::to_string(e);
    return out;
  }
  // 0.05 has digits "5" and exponent -2, so one zero follows the point before the digits.
  if (exponent < 0) return out + "0." + std::string(size_t(-exponent - 1), '0') + digits;
  const size_t whole = size_t(exponent) + 1;
  // 1200 has digits "12" and exponent 3, so two of its four whole digits are zeros put back here.
  if (digits.size() <= whole) return out + digits + std::string(whole - digits.size(), '0');
  return out + digits.substr(0, whole) + "." + digits.substr(whole);
}

std::string structureData::IdText(const Vec3& position) {
  return FormatCoordinate(position.x) + "," + FormatCoordinate(position.y) + "," + FormatCoordinate(position.z);
}

// Units at even and odd positions feed two separate sums, which are joined at the end. Unsigned
// arithmetic makes overflow wrap the same way everywhere. For "0" the even sum becomes (5381 * 33)
// ^ 48 = 177557 and the odd one stays 5381.
int32_t structureData::HashText(std::string_view utf8) {
  const std::u16string units = Utf8ToUtf16(utf8);
  uint32_t even = 5381, odd = 5381;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t& a = (i % 2 == 0) ? even : odd;
    a = (a * 33u) ^ uint32_t(units[i]);
  }
  return int32_t(even + odd * 1566083941u);
}

StructureRegistry& StructureRegistry::Get() {
  // One registry per thread, so peers that run on threads of their own in one process do not share
  // records.
  thread_local StructureRegistry registry;
  return registry;
}

structureData& StructureRegistry::Register(SceneObject& structure, std::shared_ptr<render::Material> mat,
                                           Ref<::DynamicStructure> dynamicStructure) {
  const std::string text = structureData::IdText(structure.transform().position());
  int32_t id = structureData::HashText(text);
  if (byId_.count(id)) {
    const int32_t taken = id;
    // Each try hashes the original text with a new suffix, not the last result, so the outcome
    // depends just on the text and the Ids already taken.
    for (int n = 1; byId_.count(id); ++n) id = structureData::HashText(text + "#" + std::to_string(n));
    Log::Warning(Str("Structure ", structure.name, " at ", text, " would share the id ", taken, " of ",
                     byId_[taken]->structure ? byId_[taken]->structure->name : std::string("a destroyed structure"),
                     "; it gets the id ", id));
  }
  records_.push_back(std::make_unique<structureData>(structure, std::move(mat), id, dynamicStructure));
  structureData& record = *records_.back();
  // The maps hold plain pointers. They stay valid while records_ grows, because each record is
  // allocated on its own.
  byObject_[structure.handleKey()] = &record;
  byId_[id] = &record;
  return record;
}

structureData* StructureRegistry::Find(const SceneObject* structure) const {
  if (!structure) return nullptr;
  auto it = byObject_.find(structure->handleKey());
  return it == byObject_.end() ? nullptr : it->second;
}

structureData* StructureRegistry::FindById(int32_t id) const {
  auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : it->second;
}

// Works in two passes so that Ids can be exchanged. If A goes from 1 to 2 and B from 2 to 1, a
// single pass would put A under 2 and then, on reaching B, have to tell whose entry 2 is.
void StructureRegistry::Rekey(const std::vector<std::pair<structureData*, int32_t>>& ids) {
  for (const auto& [record, id] : ids) {
    auto it = byId_.find(record->Id);
    // Leaves the entry alone when the Id has already gone over to another record.
    if (it != byId_.end() && it->second == record) byId_.erase(it);
  }
  for (const auto& [record, id] : ids) {
    if (record->Id == id) {
      // The first pass took this entry out even though the Id does not change, so it is put back.
      byId_[id] = record;
      continue;
    }
    if (SceneObject* s = record->structure.get()) {
      const std::string old = std::to_string(record->Id);
      // Replaces the Id just where the name still ends in it; a name changed elsewhere is left as
      // it is.
      if (s->name.size() >= old.size() && s->name.compare(s->name.size() - old.size(), old.size(), old) == 0)
        s->name.replace(s->name.size() - old.size(), old.size(), std::to_string(id));
    }
    record->Id = id;
    byId_[id] = record;
  }
}

// Frees the records, so pointers from Register, Find or FindById must not be used afterwards.
void StructureRegistry::Clear() {
  records_.clear();
  byObject_.clear();
  byId_.clear();
}
