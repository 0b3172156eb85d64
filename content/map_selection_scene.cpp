// The map selection screen of scene 0 with room for the single-player match
// settings, the workshop panel and the map creator; the template of a map
// row, "Ui/Map"; and the calls the screen makes into the menu, the central
// object and the match settings.
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "content/content.h"
#include "content/figures/ui_controller.h"
#include "content/menu_style.h"
#include "netgame/lobby_settings.h"
#include "netgame/networking.h"
#include "netgame/server_lobby_ui.h"
#include "platform/anim/animator.h"
#include "platform/render/texture.h"
#include "platform/scene/resources.h"
#include "platform/scene/scene.h"
#include "platform/scene/scene_object.h"
#include "platform/storage/png.h"
#include "platform/ui/button.h"
#include "platform/ui/default_controls.h"
#include "platform/ui/image.h"
#include "platform/ui/layout_group.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_rect.h"
#include "shell/loading_screen.h"
#include "shell/localized_text.h"
#include "shell/main_menu.h"
#include "world/map_creator.h"
#include "world/map_icon_selection.h"
#include "world/map_selection_screen.h"
#include "world/workshop_ui.h"
#include "world/world_seams.h"

namespace content {
namespace {
using namespace engine;
using namespace engine::ui;

using namespace content::menu_style;

const Color kWarning{0.98f, 0.78f, 0.25f, 1.f};

// Anchored at the panel's top-left corner, `top` below its top edge.
void AtTopLeft(SceneObject* o, float x, float top, Vec2 size) {
  RectOf(o).Place(Vec2(0.f, 1.f), Vec2(0.f, 1.f), Vec2(x, -top), size);
}

SceneObject* Label(SceneObject* parent, const std::string& name, const std::string& text, int size, const Color& color,
                   bool localized) {
  SceneObject* o = DefaultControls::CreateText(parent, name, text, size, TextAnchor::MiddleLeft, Vec2(0.f));
  o->GetComponent<Text>()->color = color;
  if (localized) o->AddComponent<LocalizedText>();
  return o;
}

SceneObject* MakeButton(SceneObject* parent, const std::string& name, const std::string& label, const Color& color,
                        int fontSize, std::function<void()> onClick) {
  SceneObject* b = DefaultControls::CreateButton(parent, name, label, std::move(onClick));
  b->GetComponent<Image>()->color = color;
  Text* text = b->GetComponentInChildren<Text>(true);
  text->fontSize = fontSize;
  text->color = kInk;
  text->gameObject().AddComponent<LocalizedText>();
  return b;
}

// A card of square plates with a plus in the middle: the icon of a custom
// map that has no picture of its own.
std::shared_ptr<render::Texture> CustomMapIcon() {
  constexpr int kWidth = 256, kHeight = 144, kCell = 24;
  storage::Image image;
  image.width = kWidth;
  image.height = kHeight;
  image.rgba.resize(size_t(kWidth * kHeight * 4));
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool gap = x % kCell < 2 || y % kCell < 2;
      const bool plus = (std::abs(x - kWidth / 2) < 6 && std::abs(y - kHeight / 2) < 30) ||
                        (std::abs(y - kHeight / 2) < 6 && std::abs(x - kWidth / 2) < 30);
      const uint8_t shade = uint8_t(96 + ((x / kCell + y / kCell) % 3) * 14);
      uint8_t* p = image.pixel(x, y);
      p[0] = plus ? 233 : gap ? 30 : shade;
      p[1] = plus ? 125 : gap ? 33 : uint8_t(shade - 4);
      p[2] = plus ? 41 : gap ? 40 : uint8_t(shade - 10);
      p[3] = 255;
    }
  return render::Texture::FromImage(image);
}

void BuildWorkshopPanel() {
  SceneObject* root = DefaultControls::CreateCanvas("Workshop", 20, kReference);
  root->AddComponent<WorkshopUi>();
  Ref<WorkshopUi> self(root->GetComponent<WorkshopUi>());
  SceneObject* panel = DefaultControls::CreatePanel(root, "Panel", kBackdrop);
  SceneObject* title = Label(panel, "Title", "Workshop", 40, kInk, true);
  AtTopLeft(title, 40.f, 30.f, Vec2(600.f, 60.f));
  SceneObject* back = MakeButton(panel, "Back", "Back", kButton, 22, [self] {
    if (self) self->ToggleUi();
    if (MainMenu* menu = MainMenu::instance.get()) menu->ShowMenu();
  });
  RectOf(back).Place(Vec2(0.f), Vec2(0.f), Vec2(40.f, 24.f), Vec2(180.f, 56.f));
  panel->SetActive(false);
}

}  // namespace

SceneObject* BuildMapSelectionScreen(std::shared_ptr<Maps> catalogue) {
  std::shared_ptr<render::Texture> customIcon = CustomMapIcon();
  // Until the built-in maps have pictures of their own, they show the plain card.
  for (const auto& map : catalogue->AllMaps)
    if (!map->MapIcon) map->MapIcon = customIcon;

  SceneObject* root = DefaultControls::CreateCanvas("MapSelectionScreen", 10, kReference);
  auto* screen = root->AddComponent<MapSelectionScreen>();
  Ref<MapSelectionScreen> self(screen);
  auto call = [self](void (MapSelectionScreen::*action)()) {
    return [self, action] {
      if (MapSelectionScreen* s = self.get()) (s->*action)();
    };
  };

  // The panel is the first child.
  SceneObject* panel = DefaultControls::CreatePanel(root, "Panel", kBackdrop);
  AtTopLeft(Label(panel, "Title", "Map selection", 40, kInk, true), 40.f, 24.f, Vec2(600.f, 60.f));

  // Left: the maps, two cards a row.
  SceneObject* list = DefaultControls::CreateScrollView(panel, "Maps", Vec2(452.f, 520.f));
  AtTopLeft(list, 40.f, 100.f, Vec2(452.f, 520.f));
  list->GetComponent<Image>()->color = Color(1.f, 1.f, 1.f, 0.05f);
  SceneObject* content = &list->transform().Find("Viewport/Content")->gameObject();
  Destroy(content->GetComponent<VerticalLayoutGroup>());
  auto* grid = content->AddComponent<GridLayoutGroup>();
  grid->cellSize = Vec2(208.f, 150.f);
  grid->spacing = Vec2(12.f);
  grid->padding = Padding{12.f, 12.f, 12.f, 12.f};
  grid->constraintCount = 2;
  grid->fitHeight = true;

  // Right: the selection, its warnings and the match settings.
  const float right = 516.f;
  AtTopLeft(Label(panel, "SelectedMapLabel", "Selected map", 18, kMuted, true), right, 100.f, Vec2(300.f, 28.f));
  // The selection's panel pulses about its centre on every selection.
  const Vec2 cardSize(740.f, 160.f);
  SceneObject* card = DefaultControls::CreateImage(panel, "SelectedMap", Color(1.f, 1.f, 1.f, 0.06f), cardSize);
  RectOf(card).Place(Vec2(0.f, 1.f), Vec2(0.5f), Vec2(right - 8.f + cardSize.x * 0.5f, -124.f - cardSize.y * 0.5f),
                     cardSize);
  card->GetComponent<Image>()->raycastTarget = false;
  auto* pulse = card->AddComponent<anim::Animator>(SelectionPulseController());
  SceneObject* icon = DefaultControls::CreateImage(card, "SelectedMapIcon", Color::White(), Vec2(256.f, 144.f));
  AtTopLeft(icon, 8.f, 8.f, Vec2(256.f, 144.f));
  SceneObject* name = Label(card, "SelectedMapName", "", 30, kInk, false);
  AtTopLeft(name, 284.f, 8.f, Vec2(448.f, 44.f));
  SceneObject* perf = Label(card, "PerformanceWarning", "Performance heavy", 18, kWarning, true);
  AtTopLeft(perf, 284.f, 58.f, Vec2(448.f, 28.f));
  SceneObject* extreme = Label(card, "ExtremePerformanceWarning", "Extremely performance heavy!", 18, kError, true);
  AtTopLeft(extreme, 284.f, 58.f, Vec2(448.f, 28.f));

  // Managing custom maps and the workshop come with the map creator; until
  // then these buttons only show which maps they apply to.
  SceneObject* manage = DefaultControls::CreateRect(panel, "ManageButtons");
  AtTopLeft(manage, right, 292.f, Vec2(724.f, 40.f));
  auto* row = manage->AddComponent<GridLayoutGroup>();
  row->cellSize = Vec2(136.f, 40.f);
  row->spacing = Vec2(10.f);
  SceneObject* duplicate = MakeButton(manage, "Duplicate", "Duplicate", kButton, 16, {});
  SceneObject* rename = MakeButton(manage, "Rename", "Rename", kButton, 16, {});
  SceneObject* remove = MakeButton(manage, "Delete", "Delete", kButton, 16, {});
  SceneObject* publish = MakeButton(manage, "Publish", "Publish", kButton, 16, {});
  SceneObject* update = MakeButton(manage, "Update", "Update", kButton, 16, {});

  SceneObject* settings = DefaultControls::CreateScrollView(panel, "Settings", Vec2(724.f, 280.f));
  AtTopLeft(settings, right, 344.f, Vec2(724.f, 276.f));
  // The setting rows are dark text on a pale card.
  settings->GetComponent<Image>()->color = Color(0.86f, 0.86f, 0.88f, 1.f);
  SceneObject* settingRows = &settings->transform().Find("Viewport/Content")->gameObject();
  settingRows->GetComponent<VerticalLayoutGroup>()->spacing = 6.f;

  // Along the bottom: back, host a lobby, play.
  SceneObject* back = MakeButton(panel, "Back", "Back", kButton, 22, call(&MapSelectionScreen::ReturnToMenu));
  RectOf(back).Place(Vec2(0.f), Vec2(0.f), Vec2(40.f, 24.f), Vec2(180.f, 56.f));
  SceneObject* host = MakeButton(panel, "HostServer", "Host server", kButton, 22, [] {
    if (ServerLobbyUi* lobby = ServerLobbyUi::instance.get()) lobby->StartCreatingLobby();
  });
  RectOf(host).Place(Vec2(1.f, 0.f), Vec2(1.f, 0.f), Vec2(-290.f, 24.f), Vec2(240.f, 56.f));
  SceneObject* play = MakeButton(panel, "Play", "Play", kAccent, 26, call(&MapSelectionScreen::OnPlayButtonPressed));
  RectOf(play).Place(Vec2(1.f, 0.f), Vec2(1.f, 0.f), Vec2(-40.f, 24.f), Vec2(230.f, 56.f));

  screen->MaplistParent = content;
  screen->Maps = std::move(catalogue);
  screen->selectedmapAnim = pulse;
  screen->SelectedMapNameText = name->GetComponent<Text>();
  screen->SelectedMapIcon = icon->GetComponent<Image>();
  screen->CustomMapIcon = customIcon;
  screen->PerformanceWarning = perf;
  screen->ExtremePerformanceWarning = extreme;
  screen->HostServerButton = host;
  screen->DuplicateMapButton = duplicate;
  screen->RenameMapButton = rename;
  screen->DeleteMapButton = remove;
  screen->PublishButton = publish;
  screen->UpdateButton = update;
  screen->PlayButton = play->GetComponent<ui::Button>();

  BuildWorkshopPanel();
  SceneObject::Create("MapCreator")->AddComponent<MapCreator>();
  return settingRows;
}

void InstallMapSelection() {
  Resources::Register(MapSelectionScreen::kRowTemplate, MapIconSelection::BuildTemplate);
  // The map screen's single-player start reaches the central object.
  WorldSeams::Get().startSingleplayer.Install([] {
    if (!Networking::StartSingleplayer()) return false;
    ServerLobbyUi::GameStarted = true;
    return true;
  });
}

}  // namespace content
