// Scene 0, the main menu: the two network managers, the persistent language
// manager and loading overlay, the on-screen log console, and the menu
// itself (backdrop, title, version, button groups, player name, notification
// window), the lobby room with its match settings, the settings screen; and
// the template of the player-name field.
#include <functional>
#include <string>

#include "content/actors/network_avatar.h"
#include "content/content.h"
#include "content/maps/maps.h"
#include "content/match_settings.h"
#include "content/menu_style.h"
#include "netgame/lobby_settings.h"
#include "netgame/relay_manager.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/scene/resources.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"
#include "platform/ui/button.h"
#include "platform/ui/default_controls.h"
#include "platform/ui/image.h"
#include "platform/ui/input_field.h"
#include "platform/ui/layout_group.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_rect.h"
#include "shell/debug_console.h"
#include "shell/language_manager.h"
#include "shell/loading_screen.h"
#include "shell/localized_text.h"
#include "shell/main_menu.h"
#include "shell/main_menu_buttons.h"
#include "shell/player_name_field.h"

namespace content {
namespace {
using namespace engine;
using namespace engine::ui;
using namespace content::menu_style;

constexpr const char* kPlayerNameField = "Ui/PlayerNameField";

const Color kPlateLight{0.42f, 0.40f, 0.37f, 1.f};
const Color kPlateDark{0.30f, 0.29f, 0.27f, 1.f};
const Color kWindow{0.12f, 0.13f, 0.16f, 0.98f};

Text* TextOf(SceneObject* o) {
  return o->GetComponentInChildren<Text>(true);
}

// The label (of the object or its first text below) is written in English
// and shown in the current language, again after every change of language.
SceneObject* Localized(SceneObject* o) {
  TextOf(o)->gameObject().AddComponent<LocalizedText>();
  return o;
}

SceneObject* Label(SceneObject* parent, const std::string& name, const std::string& text, int size, TextAnchor align,
                   const Color& color, Vec2 box) {
  SceneObject* o = DefaultControls::CreateText(parent, name, text, size, align, box);
  o->GetComponent<Text>()->color = color;
  return o;
}

SceneObject* MenuButton(SceneObject* parent, const std::string& name, std::string_view label, const Color& color,
                        float height, std::function<void()> onClick) {
  SceneObject* b = Localized(DefaultControls::CreateButton(parent, name, std::string(label), std::move(onClick)));
  RectOf(b).sizeDelta = Vec2(360.f, height);
  b->GetComponent<Image>()->color = color;
  Text* t = TextOf(b);
  t->fontSize = 24;
  t->color = kInk;
  return b;
}

// A mode button: its name above a line that says what the mode is.
SceneObject* ModeButton(SceneObject* parent, const std::string& name, std::string_view label,
                        std::string_view description, std::function<void()> onClick) {
  SceneObject* b = MenuButton(parent, name, label, kButton, description.empty() ? 56.f : 76.f, std::move(onClick));
  if (description.empty()) return b;
  RectOf(&b->transform().children().front()->gameObject()).Stretch(Vec2(0.f, 28.f), Vec2(0.f, 6.f));
  SceneObject* line =
      Localized(Label(b, "Description", std::string(description), 15, TextAnchor::MiddleCenter, kMuted, Vec2(0.f)));
  RectOf(line).Stretch(Vec2(8.f, 8.f), Vec2(8.f, 44.f));
  return b;
}

// A column of buttons centred under the title; only one group shows at a time.
SceneObject* ButtonGroup(SceneObject* parent, const std::string& name, float height) {
  SceneObject* g = DefaultControls::CreateRect(parent, name);
  RectOf(g).Place(Vec2(0.5f, 0.5f), Vec2(0.5f, 1.f), Vec2(0.f, 110.f), Vec2(360.f, height));
  auto* column = g->AddComponent<VerticalLayoutGroup>();
  column->spacing = 12.f;
  return g;
}

// A wall of square plates, some split into quarters and some knocked out:
// what every building in the game is made of.
void PlateWall(SceneObject* parent) {
  SceneObject* wall = DefaultControls::CreateRect(parent, "Plates");
  RectOf(wall).Place(Vec2(1.f, 0.f), Vec2(1.f, 0.f), Vec2(0.f), Vec2(420.f, 300.f));
  constexpr float kCell = 60.f, kGap = 4.f;
  // Per cell: 0 gone, 1 whole, 2 quartered with one quarter gone.
  constexpr int kRows = 5, kColumns = 7;
  constexpr int kPattern[kRows][kColumns] = {{0, 0, 0, 0, 2, 1, 1},
                                             {0, 0, 2, 1, 1, 1, 1},
                                             {0, 2, 1, 1, 2, 1, 1},
                                             {2, 1, 1, 1, 1, 1, 1},
                                             {1, 1, 1, 1, 1, 1, 1}};
  for (int row = 0; row < kRows; ++row)
    for (int col = 0; col < kColumns; ++col) {
      const int kind = kPattern[row][col];
      if (kind == 0) continue;
      const Vec2 at(float(col) * kCell, float(kRows - 1 - row) * kCell);
      const Color& c = (row + col) % 3 == 0 ? kPlateDark : kPlateLight;
      if (kind == 1) {
        SceneObject* plate = DefaultControls::CreateImage(wall, "Plate", c, Vec2(kCell - kGap));
        RectOf(plate).Place(Vec2(0.f), Vec2(0.f), at, Vec2(kCell - kGap));
        continue;
      }
      const float half = kCell / 2.f;
      for (int q = 1; q < 4; ++q) {
        SceneObject* plate = DefaultControls::CreateImage(wall, "Plate", c, Vec2(half - kGap));
        RectOf(plate).Place(Vec2(0.f), Vec2(0.f), at + Vec2(float(q % 2) * half, float(q / 2) * half),
                            Vec2(half - kGap));
      }
    }
  for (Image* image : wall->GetComponentsInChildren<Image>(true)) image->raycastTarget = false;
}

void BuildPlayerNameField(SceneObject& root) {
  root.layer = kUiLayer;
  root.AddComponent<UiRect>()->sizeDelta = Vec2(300.f, 104.f);
  auto* nameField = root.AddComponent<PlayerNameField>();
  SceneObject* label = Localized(Label(&root, "Label", "Player name", 16, TextAnchor::MiddleLeft, kMuted, Vec2(0.f)));
  RectOf(label).Place(Vec2(0.f, 1.f), Vec2(0.f, 1.f), Vec2(0.f), Vec2(300.f, 24.f));
  SceneObject* input = DefaultControls::CreateInputField(&root, "InputField", "");
  RectOf(input).Place(Vec2(0.f, 1.f), Vec2(0.f, 1.f), Vec2(0.f, -28.f), Vec2(300.f, 44.f));
  input->GetComponent<Image>()->color = Color(0.93f, 0.93f, 0.95f, 1.f);
  auto* field = input->GetComponent<InputField>();
  if (Text* shown = field->textComponent.get()) shown->fontSize = 20;
  SceneObject* error = Label(&root, "ErrorMsg", "", 15, TextAnchor::MiddleLeft, kError, Vec2(0.f));
  RectOf(error).Place(Vec2(0.f, 1.f), Vec2(0.f, 1.f), Vec2(0.f, -76.f), Vec2(300.f, 24.f));
  nameField->field = field;
  nameField->ErrorMsg = error->GetComponent<Text>();
}

void BuildLoadingOverlay() {
  SceneObject* root = DefaultControls::CreateCanvas("LoadingScreen", 1000, kReference);
  root->AddComponent<LoadingScreen>();
  // The overlay is the first child.
  SceneObject* overlay = DefaultControls::CreatePanel(root, "Overlay", Color(0.04f, 0.045f, 0.055f, 1.f));
  Localized(Label(overlay, "Text", "Loading", 36, TextAnchor::MiddleCenter, kInk, Vec2(600.f, 80.f)));
  overlay->SetActive(false);
}

SceneObject* BuildDebugConsole() {
  SceneObject* root = DefaultControls::CreateCanvas("DebugConsole", 900, kReference);
  SceneObject* panel = DefaultControls::CreateImage(root, "Panel", Color(0.f, 0.f, 0.f, 0.6f));
  RectOf(panel).Place(Vec2(0.f, 1.f), Vec2(0.f, 1.f), Vec2(8.f, -8.f), Vec2(720.f, 420.f));
  panel->GetComponent<Image>()->raycastTarget = false;
  SceneObject* lines = Label(panel, "Lines", "", 12, TextAnchor::UpperLeft, Color(0.8f, 1.f, 0.8f, 1.f), Vec2(0.f));
  RectOf(lines).Stretch(Vec2(8.f), Vec2(8.f));
  root->AddComponent<DebugConsole>()->output = lines->GetComponent<Text>();
  root->SetActive(false);
  return root;
}

SceneObject* BuildNotificationView(SceneObject* canvas, const Ref<MainMenu>& menu, Text*& message) {
  // Covers the screen so that nothing under the window takes a press.
  SceneObject* view = DefaultControls::CreatePanel(canvas, "NotificationView", Color(0.f, 0.f, 0.f, 0.55f));
  SceneObject* window = DefaultControls::CreateImage(view, "Window", kWindow, Vec2(640.f, 280.f));
  SceneObject* bar = DefaultControls::CreateImage(window, "Accent", kAccent);
  RectOf(bar).SetAnchors(Vec2(0.f, 1.f), Vec2(1.f, 1.f));
  RectOf(bar).pivot = Vec2(0.5f, 1.f);
  RectOf(bar).anchoredPosition = Vec2(0.f);
  RectOf(bar).sizeDelta = Vec2(0.f, 6.f);
  SceneObject* text = Label(window, "Message", "", 22, TextAnchor::MiddleCenter, kInk, Vec2(0.f));
  RectOf(text).Stretch(Vec2(32.f, 96.f), Vec2(32.f, 28.f));
  message = text->GetComponent<Text>();
  SceneObject* ok = MenuButton(window, "OK", "OK", kAccent, 52.f, [menu] {
    if (menu) menu->CloseNotification();
  });
  RectOf(ok).Place(Vec2(0.5f, 0.f), Vec2(0.5f, 0.f), Vec2(0.f, 28.f), Vec2(200.f, 52.f));
  view->SetActive(false);
  return view;
}

// The lobby room's object with its match settings, whose window lists a row
// per setting offered.
LobbySettings* BuildLobbyRoom() {
  SceneObject* room = DefaultControls::CreateCanvas("ServerLobby", 10, kReference);
  room->AddComponent<net::NetworkObject>();
  auto* settings = room->AddComponent<LobbySettings>();
  *settings->Settings = MatchSettings();
  Ref<LobbySettings> self(settings);
  SceneObject* view = DefaultControls::CreatePanel(room, "SettingsWindow", Color(0.f, 0.f, 0.f, 0.55f));
  SceneObject* window = DefaultControls::CreateImage(view, "Window", kWindow, Vec2(700.f, 620.f));
  SceneObject* title =
      Localized(Label(window, "Title", "Lobby settings", 28, TextAnchor::MiddleCenter, kInk, Vec2(0.f)));
  RectOf(title).Place(Vec2(0.5f, 1.f), Vec2(0.5f, 1.f), Vec2(0.f, -16.f), Vec2(640.f, 44.f));
  SceneObject* rows = DefaultControls::CreateScrollView(window, "Rows", Vec2(660.f, 460.f));
  RectOf(rows).Place(Vec2(0.5f, 1.f), Vec2(0.5f, 1.f), Vec2(0.f, -72.f), Vec2(660.f, 460.f));
  SceneObject* back = MenuButton(window, "Back", "Back", kButton, 52.f, [self] {
    if (self) self->CloseSettings();
  });
  RectOf(back).Place(Vec2(0.5f, 0.f), Vec2(0.5f, 0.f), Vec2(0.f, 20.f), Vec2(220.f, 52.f));
  settings->SettingsWindow = view;
  settings->List = &rows->transform().Find("Viewport/Content")->gameObject();
  // The map selection screen gives its own list of rows (SinglePlayerList).
  view->SetActive(false);
  return settings;
}

void BuildMainMenuScene() {
  SceneObject::Create("LanguageManager")->AddComponent<LanguageManager>();
  // Multiplayer (its relay transport and the online services come with its
  // RelayManager) and the local single-player host.
  SceneObject* multiplayer = SceneObject::Create("NetworkManager");
  // Both give every client, the single-player host included, an avatar.
  const Template* avatar = Resources::FindByHash(Resources::HashPath(kPlayerTemplatePath));
  multiplayer->AddComponent<net::NetworkManager>()->playerTemplate = avatar;
  multiplayer->AddComponent<RelayManager>();
  SceneObject::Create("NetworkManagerSinglePlayer")->AddComponent<net::NetworkManager>()->playerTemplate = avatar;
  BuildLoadingOverlay();
  SceneObject* console = BuildDebugConsole();

  SceneObject* canvas = DefaultControls::CreateCanvas("Main Menu", 0, kReference);
  auto* menu = canvas->AddComponent<MainMenu>();
  Ref<MainMenu> self(menu);
  DefaultControls::CreatePanel(canvas, "Background", kBackdrop)->GetComponent<Image>()->raycastTarget = false;
  PlateWall(canvas);
  SceneObject* darkening = DefaultControls::CreatePanel(canvas, "BgDarkening", Color(0.f, 0.f, 0.f, 0.25f));
  darkening->GetComponent<Image>()->raycastTarget = false;

  SceneObject* title = Label(canvas, "Title", "RUBBLE", 120, TextAnchor::MiddleCenter, kInk, Vec2(900.f, 150.f));
  RectOf(title).Place(Vec2(0.5f, 1.f), Vec2(0.5f, 1.f), Vec2(0.f, -40.f), Vec2(900.f, 150.f));
  Text* titleText = title->GetComponent<Text>();
  titleText->shadow = true;
  titleText->shadowDistance = Vec2(4.f, -4.f);
  titleText->shadowColor = Color(kAccent.r, kAccent.g, kAccent.b, 0.85f);
  SceneObject* underline = DefaultControls::CreateImage(title, "Underline", kAccent, Vec2(220.f, 6.f));
  RectOf(underline).Place(Vec2(0.5f, 0.f), Vec2(0.5f, 0.f), Vec2(0.f, -4.f), Vec2(220.f, 6.f));

  SceneObject* version = Label(canvas, "Version", "", 16, TextAnchor::LowerLeft, kMuted, Vec2(0.f));
  RectOf(version).Place(Vec2(0.f), Vec2(0.f), Vec2(18.f, 14.f), Vec2(420.f, 24.f));

  SceneObject* buttons = DefaultControls::CreateRect(canvas, "Buttons");
  RectOf(buttons).Stretch();
  auto* groups = buttons->AddComponent<MainMenuButtons>();
  Ref<MainMenuButtons> group(groups);

  SceneObject* main = ButtonGroup(buttons, "MainButtons", 340.f);
  MenuButton(main, "Play", "Play", kAccent, 60.f, [group] {
    if (group) group->OpenModeSelection();
  });
  MenuButton(main, "Multiplayer", "Multiplayer", kButton, 56.f, [self] {
    if (self) self->OpenServerBrowser();
  });
  MenuButton(main, "Settings", "Settings", kButton, 56.f, [self] {
    if (self) self->OpenSettings();
  });
  MenuButton(main, "Quit", "Quit", kButton, 56.f, [self] {
    if (self) self->Quit();
  });

  SceneObject* modes = ButtonGroup(buttons, "GamemodeSelectionButtons", 420.f);
  ModeButton(modes, "Demolition", "Demolition", "Sandbox with infinite supply", [self] {
    if (self) self->OpenDemolitionMode();
  });
  ModeButton(modes, "Siege", "Siege", "Defend supply against enemies", [self] {
    if (self) self->OpenSiegeMode();
  });
  ModeButton(modes, "Deathmatch", "Deathmatch", "Fight against other players", [self] {
    if (self) self->OpenDeathmatchMode();
  });
  ModeButton(modes, "Building", "Building", "Build your own map", [group] {
    if (group) group->OpenBuildingModeSelection();
  });
  MenuButton(modes, "Back", "Back", kButton, 48.f, [group] {
    if (group) group->ToMainButtons();
  });

  SceneObject* building = ButtonGroup(buttons, "BuildingModeSelection", 200.f);
  MenuButton(building, "CreateNewMap", "Create new map", kAccent, 60.f, [self] {
    if (self) self->OpenBuildingMode();
  });
  SceneObject* edit = MenuButton(building, "EditMap", "Edit", kButton, 56.f, [self] {
    if (self) self->OpenBuildingModeEdit();
  });
  MenuButton(building, "Back", "Back", kButton, 48.f, [group] {
    if (group) group->OpenModeSelection();
  });

  SceneObject* nameField = Instantiate(*Resources::Load(kPlayerNameField), &buttons->transform());
  RectOf(nameField).Place(Vec2(1.f, 1.f), Vec2(1.f, 1.f), Vec2(-28.f, -28.f), Vec2(300.f, 104.f));

  // The row of web links along the bottom-right edge.
  SceneObject* web = DefaultControls::CreateRect(canvas, "WebButtons");
  RectOf(web).Place(Vec2(1.f, 0.f), Vec2(1.f, 0.f), Vec2(-18.f, 14.f), Vec2(420.f, 40.f));

  Text* message = nullptr;
  SceneObject* notification = BuildNotificationView(canvas, self, message);

  groups->MainButtons = main;
  groups->GamemodeSelectionButtons = modes;
  groups->BuildingModeSelection = building;
  groups->BuildingModeEditButton = edit;
  menu->Title = title;
  menu->Version = version->GetComponent<Text>();
  menu->Buttons = buttons;
  menu->BgDarkening = darkening;
  menu->webButtons = web;
  menu->NotificationView = notification;
  menu->NotificationMessage = message;
  menu->BuildDebugConsole = console;

  LobbySettings* settings = BuildLobbyRoom();
  settings->SinglePlayerList = BuildMapSelectionScreen(std::make_shared<Maps>(BuiltInMaps()));
  BuildSettingsScreen(nullptr, nullptr);
}
}  // namespace

void InstallMainMenu() {
  Resources::Register(kPlayerNameField, BuildPlayerNameField);
  SceneManager::Register(0, "MainMenu", BuildMainMenuScene);
}

}  // namespace content
