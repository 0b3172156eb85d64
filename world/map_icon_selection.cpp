/*
 * Builds the card used for one map in a list and fills copies of it. BuildTemplate lays out the
 * card and wires its button; SetupInstance then stores a map in a copy and writes its picture,
 * name and badge. A press runs from the button through OnMapSelected to the callback the list's
 * owner set.
 */
#include "world/map_icon_selection.h"

#include "platform/ui/button.h"
#include "platform/ui/default_controls.h"
#include "platform/ui/image.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_rect.h"

using namespace engine;
using namespace engine::ui;

void MapIconSelection::SetupInstance(const std::shared_ptr<Map>& map) {
  mapRef = map;
  const auto& children = transform().children();
  // The picture is found by position, because the card itself carries an Image too, its
  // background. The template must therefore create the icon first. A null map clears the picture.
  if (!children.empty())
    if (auto* icon = children.front()->gameObject().GetComponent<Image>()) icon->sprite = map ? map->MapIcon : nullptr;
  if (auto* name = GetComponentInChildren<Text>(true)) name->text = map ? map->MapName : std::string();
  if (workshopIcon) workshopIcon->SetActive(map && map->FromWorkshop);
}

void MapIconSelection::OnMapSelected() {
  if (onSelected) onSelected(mapRef);
}

void MapIconSelection::BuildTemplate(SceneObject& root) {
  // A card: the icon above the map's name, the workshop badge in its corner.
  const Vec2 size(208.f, 150.f);
  root.layer = kUiLayer;
  root.AddComponent<UiRect>()->sizeDelta = size;
  auto* background = root.AddComponent<Image>();
  background->color = Color(0.17f, 0.19f, 0.23f, 0.96f);
  auto* button = root.AddComponent<Button>();
  auto* row = root.AddComponent<MapIconSelection>();
  Ref<MapIconSelection> self(row);
  // The button holds a Ref and tests it on each press, so a press without a live row does nothing.
  button->onClick += [self] {
    if (self) self->OnMapSelected();
  };

  SceneObject* icon = DefaultControls::CreateImage(&root, "Icon", Color::White(), Vec2(196.f, 110.f));
  icon->GetComponent<UiRect>()->Place(Vec2(0.5f, 1.f), Vec2(0.5f, 1.f), Vec2(0.f, -6.f), Vec2(196.f, 110.f));
  icon->GetComponent<Image>()->raycastTarget = false;
  SceneObject* name = DefaultControls::CreateText(&root, "Name", "", 16, TextAnchor::MiddleCenter, Vec2(0.f));
  // The icon ends 6 + 110 = 116 units below the top; margins of 120 above and 4 below leave the
  // name 26 of the card's 150.
  name->GetComponent<UiRect>()->Stretch(Vec2(6.f, 4.f), Vec2(6.f, 120.f));
  name->GetComponent<Text>()->color = Color(0.95f, 0.93f, 0.88f, 1.f);
  SceneObject* badge = DefaultControls::CreateImage(&root, "WorkshopIcon", Color(0.91f, 0.49f, 0.16f, 1.f), Vec2(28.f));
  badge->GetComponent<UiRect>()->Place(Vec2(1.f, 1.f), Vec2(1.f, 1.f), Vec2(-10.f, -10.f), Vec2(28.f));
  badge->GetComponent<Image>()->raycastTarget = false;
  SceneObject* mark = DefaultControls::CreateText(badge, "W", "W", 16, TextAnchor::MiddleCenter, Vec2(28.f));
  mark->GetComponent<Text>()->color = Color(0.08f, 0.08f, 0.1f, 1.f);
  badge->SetActive(false);
  row->workshopIcon = badge;
}
