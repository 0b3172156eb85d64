/*
 * Fills a given window with the two weapon lists of the Deathmatch picker and registers the tile
 * template for them. BuildWeaponPicker adds the picker component, gives it an empty grid for each
 * list and the weapon names that belong there; it makes no tiles itself. A tile is a button whose
 * icon, name and outline are handed to its WeaponSelectionUi.
 */
#include "content/weapon_picker.h"

#include <string>

#include "content/menu_style.h"
#include "modes/deathmatch_weapon_selection.h"
#include "platform/scene/resources.h"
#include "platform/scene/scene_object.h"
#include "platform/ui/button.h"
#include "platform/ui/default_controls.h"
#include "platform/ui/image.h"
#include "platform/ui/layout_group.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_rect.h"
#include "shell/localized_text.h"

namespace content {
namespace {

using namespace engine;
using namespace engine::ui;
using namespace content::menu_style;

// Eight tiles with gaps of 6 take 8 * 104 + 7 * 6 = 874 units, which just fits the 880-wide list;
// a ninth or a wider tile would not fit in one line.
constexpr Vec2 kTile{104.f, 92.f};
constexpr float kRim = 4.f;

// Made blind to the pointer, since an image lying over the tile would otherwise take the press
// from its button.
Image* Plain(SceneObject* parent, const std::string& name, const Color& color) {
  SceneObject* o = DefaultControls::CreateImage(parent, name, color);
  Image* image = o->GetComponent<Image>();
  image->raycastTarget = false;
  return image;
}

// The button itself takes the pointer; nothing drawn on it does.
void BuildRow(SceneObject& root) {
  root.layer = kUiLayer;
  root.AddComponent<UiRect>()->sizeDelta = kTile;
  root.AddComponent<Image>()->color = kButton;
  root.AddComponent<Button>();
  auto* row = root.AddComponent<WeaponSelectionUi>();
  Image* icon = Plain(&root, "Icon", Color(0.32f, 0.34f, 0.38f, 1.f));
  RectOf(&icon->gameObject()).Place(Vec2(0.5f, 1.f), Vec2(0.5f, 1.f), Vec2(0.f, -8.f), Vec2(88.f, 50.f));
  SceneObject* name = DefaultControls::CreateText(&root, "Name", "", 14, TextAnchor::MiddleCenter);
  // The name reaches from 4 to 30 above the tile's bottom and the icon ends at 92 - 8 - 50 = 34,
  // so they do not touch.
  RectOf(name).Place(Vec2(0.5f, 0.f), Vec2(0.5f, 0.f), Vec2(0.f, 4.f), Vec2(kTile.x - 6.f, 26.f));
  Text* text = name->GetComponent<Text>();
  text->color = kInk;
  text->raycastTarget = false;
  // Four bars around the tile.
  SceneObject* outline = DefaultControls::CreateRect(&root, "SelectionOutline");
  RectOf(outline).Stretch();
  const struct {
    const char* name;
    Vec2 anchor, size;
  } bars[] = {{"Top", Vec2(0.5f, 1.f), Vec2(kTile.x, kRim)},
              {"Bottom", Vec2(0.5f, 0.f), Vec2(kTile.x, kRim)},
              {"Left", Vec2(0.f, 0.5f), Vec2(kRim, kTile.y)},
              {"Right", Vec2(1.f, 0.5f), Vec2(kRim, kTile.y)}};
  // Each bar uses its anchor as its pivot too, so it lies inside the tile's edge and does not
  // reach into the gap between tiles.
  for (const auto& bar : bars)
    RectOf(&Plain(outline, bar.name, kAccent)->gameObject()).Place(bar.anchor, bar.anchor, Vec2(0.f), bar.size);
  outline->SetActive(false);
  row->Icon = icon;
  row->NameText = text;
  row->SelectionOutline = outline;
}

SceneObject* Heading(SceneObject& window, const std::string& name, const std::string& text, float y) {
  SceneObject* o = DefaultControls::CreateText(&window, name, text, 18, TextAnchor::MiddleLeft);
  RectOf(o).Place(Vec2(0.f, 1.f), Vec2(0.f, 1.f), Vec2(24.f, y), Vec2(400.f, 26.f));
  o->GetComponent<Text>()->color = kMuted;
  o->AddComponent<LocalizedText>();
  return o;
}

SceneObject* List(SceneObject& window, const std::string& name, float y) {
  SceneObject* o = DefaultControls::CreateRect(&window, name);
  RectOf(o).Place(Vec2(0.f, 1.f), Vec2(0.f, 1.f), Vec2(20.f, y), Vec2(880.f, kTile.y));
  auto* grid = o->AddComponent<GridLayoutGroup>();
  grid->cellSize = kTile;
  grid->spacing = Vec2(6.f);
  return o;
}

}  // namespace

void BuildWeaponPicker(SceneObject& window) {
  auto* picker = window.AddComponent<DeathmatchWeaponSelection>();
  Heading(window, "PrimaryTitle", "Primary weapon", -62.f);
  picker->PrimaryWeaponsList = List(window, "PrimaryWeaponsList", -90.f);
  Heading(window, "SecondaryTitle", "Secondary weapon", -192.f);
  picker->SecondaryWeaponsList = List(window, "SecondaryWeaponsList", -220.f);
  // The catalogue's long guns and explosives; pistol and melee.
  picker->PrimaryWeapons = {"AssaultRifle", "SMG", "Shotgun", "Rifle", "Crossbow", "RPG", "H5", "C4"};
  // These are catalogue names, not the names shown to players: the grenade must be written H5.
  picker->SecondaryWeapons = {"Pistol", "SledgeHammer"};
}

void InstallWeaponPicker() {
  Resources::Register(DeathmatchWeaponSelection::kRowTemplate, BuildRow);
}

}  // namespace content
