/*
 * Boils the content catalogues down to one hash and puts its start into the version string.
 * CatalogueFingerprint appends section titles, names and numbers to the Hasher's buffer in list
 * order and hashes the whole buffer once at the end, so renaming an entry or swapping two
 * different ones changes the bytes. VersionString feeds it this build's own catalogues.
 */
#include "content/fingerprint.h"

#include <cstdio>

#include "content/build_catalogue.h"
#include "content/maps/maps.h"
#include "content/match_settings.h"
#include "content/weapons/weapon_catalogue.h"
#include "content/world_content.h"
#include "platform/core/math.h"

namespace content {
namespace {
constexpr const char* kVersion = "0.1.0";

// Texts are fed with their length, so ("ab","c") and ("a","bc") differ.
struct Hasher {
  std::string bytes;
  void Text(const std::string& s) {
    Int(int64_t(s.size()));
    bytes += s;
  }
  // Appends the eight raw bytes in the machine's own byte order, so two builds need the same order
  // to agree.
  void Int(int64_t v) { bytes.append(reinterpret_cast<const char*>(&v), sizeof v); }
};
}  // namespace

std::string CatalogueFingerprint(const StructureMaterials& materials, const Maps& maps,
                                 const LobbySettingList& settings, const std::vector<WeaponPtr>& weapons) {
  return CatalogueFingerprint(materials, maps, settings, weapons, *BlockCatalogue(), *BuildMaterialCatalogue());
}

std::string CatalogueFingerprint(const StructureMaterials& materials, const Maps& maps,
                                 const LobbySettingList& settings, const std::vector<WeaponPtr>& weapons,
                                 const BuildItemsData& blocks, const BuildItemsData& buildMaterials) {
  Hasher h;
  h.Text("materials");
  for (const auto& m : materials.structureMaterials) {
    h.Text(m.MaterialName);
    h.Int(m.IsFlamable);
  }
  h.Text("maps");
  for (const auto& m : maps.AllMaps) {
    h.Text(m->MapName);
    h.Int(m->MapSceneId);
  }
  h.Text("match settings");
  for (const auto& s : settings) {
    h.Text(s.SettingName);
    h.Int(int64_t(s.Choices.size()));
    for (const auto& c : s.Choices) h.Text(c);
  }
  // Weapons travel by position (projectile and shot-sound calls) and by name.
  h.Text("weapons");
  for (const WeaponPtr& w : weapons) {
    h.Text(w->name);
    h.Text(w->Projectile);
  }
  // Blocks and paints travel by position (remote calls and map files).
  h.Text("blocks");
  for (const BuildItem& b : blocks.Items) {
    h.Text(b.Name);
    h.Int(int64_t(b.ItemType));
    // An item without a template feeds an empty text, whose length of 0 still marks the place.
    h.Text(b.Template ? b.Template->path : std::string());
  }
  h.Text("build materials");
  for (const BuildItem& m : buildMaterials.Items) h.Text(m.Name);
  // Room for eight hex digits and the terminating zero.
  char out[9];
  std::snprintf(out, sizeof out, "%08x", engine::Fnv1a32(h.bytes.data(), h.bytes.size()));
  return out;
}

std::string VersionString() {
  // Six of the eight digits are kept: "0.1.0-" and then six hex digits. Hashes that differ in the
  // last two digits alone give the same string.
  return std::string(kVersion) + "-" +
         CatalogueFingerprint(*StructureMaterialsAsset(), BuiltInMaps(), MatchSettings(), MakeWeaponCatalogue())
             .substr(0, 6);
}

}  // namespace content
