// Scene 0, the main menu: the two network managers, the persistent language
// manager and loading overlay, the on-screen log console, and the menu
// itself (backdrop, title, version, button groups, player name, notification
// window), the lobby room (creation menu, lobby view, loading image) with its
// match settings, the settings screen; and the templates of the player-name
// field and of a lobby room's player row.
#include <cmath>
#include <functional>
#include <string>

#include "content/actors/network_avatar.h"
#include "content/chat_box.h"
#include "content/content.h"
#include "content/maps/maps.h"
#include "content/match_settings.h"
#include "content/menu_style.h"
#include "netgame/lobby_player.h"
#include "netgame/lobby_settings.h"
#include "netgame/relay_manager.h"
#include "netgame/server_browser.h"
#include "netgame/server_lobby_ui.h"
#include "netgame/server_ui.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/render/texture.h"
#include "platform/scene/resources.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"
#include "platform/storage/png.h"
#include "platform/ui/button.h"
#include "platform/ui/default_controls.h"
#include "platform/ui/graphic.h"
#include "platform/ui/image.h"
#include "platform/ui/input_field.h"
#include "platform/ui/layout_group.h"
#include "platform/ui/text.h"
#include "platform/ui/toggle.h"
#include "platform/ui/ui_rect.h"
#include "shell/debug_console.h"
#include "shell/language_manager.h"
#include "shell/loading_screen.h"
#include "shell/localized_text.h"
#include "shell/main_menu.h"
#include "shell/main_menu_buttons.h"
#include "shell/player_name_field.h"
#include "world/map_creator.h"
#include "world/map_selection_screen.h"

namespace content {
namespace {
using namespace engine;
using namespace engine::ui;
using namespace content::menu_style;

// InstallMainMenu registers the builder under this path and BuildMainMenuScene loads it again, so
// both must use the same constant.
constexpr const char* kPlayerNameField = "Ui/PlayerNameField";

const Color kPlateLight{0.42f, 0.40f, 0.37f, 1.f};
const Color kPlateDark{0.30f, 0.29f, 0.27f, 1.f};
const Color kWindow{0.12f, 0.13f, 0.16f, 0.98f};

// Localized and MenuButton use the result unchecked, so what they pass in must have a text on it
// or below it.
Text* TextOf(SceneObject* o) {
  return o->GetComponentInChildren<Text>(true);
}

// The label (of the object or its first text below) is written in English
// and shown in the current language, again after every change of language.
SceneObject* Localized(SceneObject* o) {
  // The component goes on the text's own object, which for a button is a child and not `o` itself.
  TextOf(o)->gameObject().AddComponent<LocalizedText>();
  return o;
}

// Returns the object rather than the Text, so that callers can go on to place it. Those that call
// Place or Stretch afterwards pass a `box` of zero, since their rectangle replaces it.
SceneObject* Label(SceneObject* parent, const std::string& name, const std::string& text, int size, TextAnchor align,
                   const Color& color, Vec2 box) {
  SceneObject* o = DefaultControls::CreateText(parent, name, text, size, align, box);
  o->GetComponent<Text>()->color = color;
  return o;
}

// Creates the button in English, hooks it to the language and then styles it. The width of 360 is
// that of a ButtonGroup column; callers outside such a column set the whole rectangle again with
// Place or AtTopLeft.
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
  // Without a description this is a plain button 56 high; with one it grows to 76 to hold the
  // second line.
  SceneObject* b = MenuButton(parent, name, label, kButton, description.empty() ? 56.f : 76.f, std::move(onClick));
  if (description.empty()) return b;
  // The button's first child is its label. Stretch takes the left and bottom margins, then the
  // right and top ones: of the 76 units of height the name keeps 76 - 28 - 6 = 42, in the upper
  // part.
  RectOf(&b->transform().children().front()->gameObject()).Stretch(Vec2(0.f, 28.f), Vec2(0.f, 6.f));
  SceneObject* line =
      Localized(Label(b, "Description", std::string(description), 15, TextAnchor::MiddleCenter, kMuted, Vec2(0.f)));
  // The description gets 76 - 8 - 44 = 24 units of height near the bottom edge.
  RectOf(line).Stretch(Vec2(8.f, 8.f), Vec2(8.f, 44.f));
  return b;
}

// A column of buttons centred under the title; only one group shows at a time.
SceneObject* ButtonGroup(SceneObject* parent, const std::string& name, float height) {
  SceneObject* g = DefaultControls::CreateRect(parent, name);
  // The pivot is the middle of the top edge, so the column starts 110 above the screen's centre
  // and a larger `height` extends it downwards without moving its first button. The height must
  // hold the buttons and the 12 units between them.
  RectOf(g).Place(Vec2(0.5f, 0.5f), Vec2(0.5f, 1.f), Vec2(0.f, 110.f), Vec2(360.f, height));
  auto* column = g->AddComponent<VerticalLayoutGroup>();
  column->spacing = 12.f;
  return g;
}

// A wall of square plates, some split into quarters and some knocked out:
// what every building in the game is made of.
void PlateWall(SceneObject* parent) {
  // Lays the plates out from the pattern table below, in a rectangle at the screen's bottom-right
  // corner. The size of 420 by 300 is 7 columns by 5 rows of 60, so a change of the table's size
  // or of kCell needs a new size here too.
  SceneObject* wall = DefaultControls::CreateRect(parent, "Plates");
  RectOf(wall).Place(Vec2(1.f, 0.f), Vec2(1.f, 0.f), Vec2(0.f), Vec2(420.f, 300.f));
  constexpr float kCell = 60.f, kGap = 4.f;
  // Per cell: 0 gone, 1 whole, 2 quartered with one quarter gone.
  constexpr int kRows = 5, kColumns = 7;
  // Written as it looks on the screen: the first line is the top row, and the wall steps up
  // towards the right edge.
  constexpr int kPattern[kRows][kColumns] = {{0, 0, 0, 0, 2, 1, 1},
                                             {0, 0, 2, 1, 1, 1, 1},
                                             {0, 2, 1, 1, 2, 1, 1},
                                             {2, 1, 1, 1, 1, 1, 1},
                                             {1, 1, 1, 1, 1, 1, 1}};
  for (int row = 0; row < kRows; ++row)
    for (int col = 0; col < kColumns; ++col) {
      const int kind = kPattern[row][col];
      if (kind == 0) continue;
      // Positions count up from the bottom-left corner, so the row is flipped: row 0 lies at y = 4
      // * 60 = 240 and row 4 at y = 0.
      const Vec2 at(float(col) * kCell, float(kRows - 1 - row) * kCell);
      // Every third diagonal is dark: row 4 with column 2 gives 6, which divides by 3, while row 4
      // with column 3 gives 7 and stays light.
      const Color& c = (row + col) % 3 == 0 ? kPlateDark : kPlateLight;
      if (kind == 1) {
        // A whole plate is 60 - 4 = 56 wide, which leaves the gap on its right and upper sides.
        SceneObject* plate = DefaultControls::CreateImage(wall, "Plate", c, Vec2(kCell - kGap));
        RectOf(plate).Place(Vec2(0.f), Vec2(0.f), at, Vec2(kCell - kGap));
        continue;
      }
      const float half = kCell / 2.f;
      // Starts at 1 because quarter 0, the lower left one, is the missing one. q % 2 picks the
      // column and q / 2 the row: 1 lands at (30, 0), 2 at (0, 30) and 3 at (30, 30), with plates
      // of 30 - 4 = 26.
      for (int q = 1; q < 4; ++q) {
        SceneObject* plate = DefaultControls::CreateImage(wall, "Plate", c, Vec2(half - kGap));
        RectOf(plate).Place(Vec2(0.f), Vec2(0.f), at + Vec2(float(q % 2) * half, float(q / 2) * half),
                            Vec2(half - kGap));
      }
    }
  // The wall is decoration, so its images let presses through. This runs after the loops because
  // it changes the images that exist by then.
  for (Image* image : wall->GetComponentsInChildren<Image>(true)) image->raycastTarget = false;
}

// Builder of the player-name template. It stacks three lines in the root's 104 units: the label
// from 0 to 24, the input from 28 to 72 and the error line from 76 to 100, measured from the top.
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
  // The input's text is reached through a reference that may be empty, hence the test before the
  // font size is set.
  if (Text* shown = field->textComponent.get()) shown->fontSize = 20;
  SceneObject* error = Label(&root, "ErrorMsg", "", 15, TextAnchor::MiddleLeft, kError, Vec2(0.f));
  RectOf(error).Place(Vec2(0.f, 1.f), Vec2(0.f, 1.f), Vec2(0.f, -76.f), Vec2(300.f, 24.f));
  // PlayerNameField was added before these children existed, so it gets its references here, at
  // the end.
  nameField->field = field;
  nameField->ErrorMsg = error->GetComponent<Text>();
}

// The canvas number decides what lies over what: the menu has 0, the lobby room 10, the server
// browser 15, the debug console 900 and this overlay 1000, so that loading covers them all.
void BuildLoadingOverlay() {
  SceneObject* root = DefaultControls::CreateCanvas("LoadingScreen", 1000, kReference);
  root->AddComponent<LoadingScreen>();
  // The overlay is the first child.
  SceneObject* overlay = DefaultControls::CreatePanel(root, "Overlay", Color(0.04f, 0.045f, 0.055f, 1.f));
  Localized(Label(overlay, "Text", "Loading", 36, TextAnchor::MiddleCenter, kInk, Vec2(600.f, 80.f)));
  // The overlay is switched off and not the root, so the object that carries LoadingScreen stays
  // active.
  overlay->SetActive(false);
}

// Builds the console hidden and returns its root, which BuildMainMenuScene later hands to the
// menu.
SceneObject* BuildDebugConsole() {
  SceneObject* root = DefaultControls::CreateCanvas("DebugConsole", 900, kReference);
  SceneObject* panel = DefaultControls::CreateImage(root, "Panel", Color(0.f, 0.f, 0.f, 0.6f));
  RectOf(panel).Place(Vec2(0.f, 1.f), Vec2(0.f, 1.f), Vec2(8.f, -8.f), Vec2(720.f, 420.f));
  // The panel lies over the screen's upper left part; with this off, presses go through it to what
  // is below.
  panel->GetComponent<Image>()->raycastTarget = false;
  SceneObject* lines = Label(panel, "Lines", "", 12, TextAnchor::UpperLeft, Color(0.8f, 1.f, 0.8f, 1.f), Vec2(0.f));
  RectOf(lines).Stretch(Vec2(8.f), Vec2(8.f));
  // The component and the canvas share the root, so switching the root off below turns off the
  // console as a whole.
  root->AddComponent<DebugConsole>()->output = lines->GetComponent<Text>();
  root->SetActive(false);
  return root;
}

// Returns the full-screen view and gives the text through `message`, as the menu needs both: the
// view to show or hide, the text to fill. The view starts hidden.
SceneObject* BuildNotificationView(SceneObject* canvas, const Ref<MainMenu>& menu, Text*& message) {
  // Covers the screen so that nothing under the window takes a press.
  SceneObject* view = DefaultControls::CreatePanel(canvas, "NotificationView", Color(0.f, 0.f, 0.f, 0.55f));
  SceneObject* window = DefaultControls::CreateImage(view, "Window", kWindow, Vec2(640.f, 280.f));
  SceneObject* bar = DefaultControls::CreateImage(window, "Accent", kAccent);
  // Anchored to the window's whole top edge. The width of 0 set below therefore means no wider
  // than the window, and the bar hangs 6 units down from that edge.
  RectOf(bar).SetAnchors(Vec2(0.f, 1.f), Vec2(1.f, 1.f));
  RectOf(bar).pivot = Vec2(0.5f, 1.f);
  RectOf(bar).anchoredPosition = Vec2(0.f);
  RectOf(bar).sizeDelta = Vec2(0.f, 6.f);
  SceneObject* text = Label(window, "Message", "", 22, TextAnchor::MiddleCenter, kInk, Vec2(0.f));
  // The 96 units left free at the bottom make room for the OK button, which takes 28 to 80. Of the
  // window's 280 the message keeps 280 - 96 - 28 = 156.
  RectOf(text).Stretch(Vec2(32.f, 96.f), Vec2(32.f, 28.f));
  message = text->GetComponent<Text>();
  // The handler keeps its own copy of the Ref and tests it at the press, so a press with no menu
  // behind it does nothing. The other handlers of this scene follow the same pattern.
  SceneObject* ok = MenuButton(window, "OK", "OK", kAccent, 52.f, [menu] {
    if (menu) menu->CloseNotification();
  });
  RectOf(ok).Place(Vec2(0.5f, 0.f), Vec2(0.5f, 0.f), Vec2(0.f, 28.f), Vec2(200.f, 52.f));
  view->SetActive(false);
  return view;
}

// The lobby room's object with its match settings, whose window lists a row
// per setting offered.
LobbySettings* BuildMatchSettingsWindow(SceneObject* room) {
  // The component sits on the room and not on the window, so hiding the window leaves it active.
  // Its `Settings` must already point to a list at this point, as the next statement writes
  // through the pointer. MatchSettings() is also what VersionString hashes.
  auto* settings = room->AddComponent<LobbySettings>();
  *settings->Settings = MatchSettings();
  Ref<LobbySettings> self(settings);
  SceneObject* view = DefaultControls::CreatePanel(room, "SettingsWindow", Color(0.f, 0.f, 0.f, 0.55f));
  SceneObject* window = DefaultControls::CreateImage(view, "Window", kWindow, Vec2(700.f, 620.f));
  SceneObject* title =
      Localized(Label(window, "Title", "Lobby settings", 28, TextAnchor::MiddleCenter, kInk, Vec2(0.f)));
  // From the window's top the title takes 16 to 60 and the rows 72 to 532. The back button starts
  // at 620 - 20 - 52 = 548, so the list ends 16 units above it.
  RectOf(title).Place(Vec2(0.5f, 1.f), Vec2(0.5f, 1.f), Vec2(0.f, -16.f), Vec2(640.f, 44.f));
  SceneObject* rows = DefaultControls::CreateScrollView(window, "Rows", Vec2(660.f, 460.f));
  RectOf(rows).Place(Vec2(0.5f, 1.f), Vec2(0.5f, 1.f), Vec2(0.f, -72.f), Vec2(660.f, 460.f));
  SceneObject* back = MenuButton(window, "Back", "Back", kButton, 52.f, [self] {
    if (self) self->CloseSettings();
  });
  RectOf(back).Place(Vec2(0.5f, 0.f), Vec2(0.5f, 0.f), Vec2(0.f, 20.f), Vec2(220.f, 52.f));
  settings->SettingsWindow = view;
  // The rows belong under the scroll view's content object, not under the view itself. The result
  // of Find is used unchecked, so this path must match the children that CreateScrollView makes.
  settings->List = &rows->transform().Find("Viewport/Content")->gameObject();
  // The map selection screen gives its own list of rows (SinglePlayerList).
  view->SetActive(false);
  return settings;
}

// Anchored at the parent's top-left corner, `top` below its top edge.
void AtTopLeft(SceneObject* o, float x, float top, Vec2 size) {
  // y counts upwards, hence the minus sign: a `top` of 88 becomes a y of -88.
  RectOf(o).Place(Vec2(0.f, 1.f), Vec2(0.f, 1.f), Vec2(x, -top), size);
}

// The creation menu: the lobby's name, whether it is private, the error line
// and the create and back buttons. No password field: nothing would read it.
SceneObject* BuildLobbyCreationMenu(SceneObject* room, ServerLobbyUi* lobby) {
  // The button handlers outlive this function, so they capture this Ref and not the bare `lobby`
  // pointer.
  Ref<ServerLobbyUi> self(lobby);
  // The dimming panel is the menu itself and the window is its child. ServerLobbyUi gets the
  // panel, so that hiding the menu takes the dimming with it.
  SceneObject* menu = DefaultControls::CreatePanel(room, "LobbyCreationMenu", Color(0.f, 0.f, 0.f, 0.6f));
  SceneObject* window = DefaultControls::CreateImage(menu, "Window", kWindow, Vec2(640.f, 400.f));
  SceneObject* title = Localized(Label(window, "Title", "Create lobby", 30, TextAnchor::MiddleLeft, kInk, Vec2(0.f)));
  // The window's lines, measured from its top: title 24 to 68, label 88 to 112, input 116 to 164,
  // toggle 180 to 216 and error 228 to 256. The buttons start at 400 - 28 - 56 = 316.
  AtTopLeft(title, 32.f, 24.f, Vec2(576.f, 44.f));
  SceneObject* label =
      Localized(Label(window, "NameLabel", "Lobby name", 16, TextAnchor::MiddleLeft, kMuted, Vec2(0.f)));
  AtTopLeft(label, 32.f, 88.f, Vec2(576.f, 24.f));
  SceneObject* input = DefaultControls::CreateInputField(window, "LobbyNameField", "");
  AtTopLeft(input, 32.f, 116.f, Vec2(576.f, 48.f));
  input->GetComponent<Image>()->color = Color(0.93f, 0.93f, 0.95f, 1.f);
  auto* field = input->GetComponent<InputField>();
  if (Text* shown = field->textComponent.get()) shown->fontSize = 22;
  SceneObject* toggle = DefaultControls::CreateToggle(window, "PrivateLobby", "Private lobby", false);
  AtTopLeft(toggle, 32.f, 180.f, Vec2(300.f, 36.f));
  // The toggle's label takes its LocalizedText here, inside the test, because Localized would use
  // the text without checking that there is one.
  if (Text* t = TextOf(toggle)) {
    t->color = kInk;
    t->fontSize = 18;
    t->gameObject().AddComponent<LocalizedText>();
  }
  // Starts empty and so has no English text to translate, which is why it does not go through
  // Localized.
  SceneObject* error = Label(window, "ErrorMsg", "", 17, TextAnchor::MiddleLeft, kError, Vec2(0.f));
  AtTopLeft(error, 32.f, 228.f, Vec2(576.f, 28.f));
  // Going back closes this menu and opens the map screen again. The screen's instance is looked up
  // at the press, because BuildMainMenuScene builds the map selection screen after the lobby room.
  SceneObject* back = MenuButton(window, "Back", "Back", kButton, 56.f, [self] {
    if (!self) return;
    if (self->LobbyCreationMenu) self->LobbyCreationMenu->SetActive(false);
    if (MapSelectionScreen* screen = MapSelectionScreen::instance.get()) screen->OpenMapScreen();
  });
  RectOf(back).Place(Vec2(0.f, 0.f), Vec2(0.f, 0.f), Vec2(32.f, 28.f), Vec2(200.f, 56.f));
  SceneObject* create = MenuButton(window, "CreateLobby", "Create lobby", kAccent, 56.f, [self] {
    if (self) self->StartLobby();
  });
  RectOf(create).Place(Vec2(1.f, 0.f), Vec2(1.f, 0.f), Vec2(-32.f, 28.f), Vec2(260.f, 56.f));
  // Hands the finished controls to ServerLobbyUi, which reaches them through these fields.
  lobby->LobbyCreationMenu = menu;
  lobby->lobbyNameField = field;
  lobby->PrivateLobby = toggle->GetComponent<Toggle>();
  lobby->ErrorMsg = error->GetComponent<Text>();
  return menu;
}

// The lobby view: the lobby's name, the map and mode with the settings
// button, the players and their chat, and leave and start along the bottom.
SceneObject* BuildLobbyView(SceneObject* room, ServerLobbyUi* lobby) {
  // Shared by the handlers of the settings, leave and start buttons below.
  Ref<ServerLobbyUi> self(lobby);
  SceneObject* view = DefaultControls::CreatePanel(room, "LobbyView", kBackdrop);
  SceneObject* name = Label(view, "LobbyName", "", 34, TextAnchor::MiddleLeft, kInk, Vec2(0.f));
  AtTopLeft(name, 40.f, 24.f, Vec2(1200.f, 56.f));

  SceneObject* info = DefaultControls::CreateRect(view, "MapInfo");
  // The block holds the icon from 0 to 216, the map from 228 to 260, the mode from 264 to 296 and
  // the settings button from 316 to 368. These offsets count from the block's own corner, so the
  // block can move without touching them.
  AtTopLeft(info, 40.f, 100.f, Vec2(420.f, 420.f));
  SceneObject* icon = DefaultControls::CreateImage(info, "MapIcon", Color::White(), Vec2(384.f, 216.f));
  AtTopLeft(icon, 0.f, 0.f, Vec2(384.f, 216.f));
  // The map's picture is there to be looked at and takes no presses.
  icon->GetComponent<Image>()->raycastTarget = false;
  SceneObject* map = Label(info, "SelectedMap", "", 22, TextAnchor::MiddleLeft, kInk, Vec2(0.f));
  AtTopLeft(map, 0.f, 228.f, Vec2(420.f, 32.f));
  SceneObject* mode = Label(info, "SelectedGamemode", "", 22, TextAnchor::MiddleLeft, kInk, Vec2(0.f));
  AtTopLeft(mode, 0.f, 264.f, Vec2(420.f, 32.f));
  SceneObject* settings = MenuButton(info, "LobbySettings", "Lobby settings", kButton, 52.f, [self] {
    if (self) self->OpenLobbySettings();
  });
  // Replaces the width of 360 that MenuButton gives.
  AtTopLeft(settings, 0.f, 316.f, Vec2(260.f, 52.f));

  SceneObject* players =
      Localized(Label(view, "PlayersLabel", "Players", 18, TextAnchor::MiddleLeft, kMuted, Vec2(0.f)));
  AtTopLeft(players, 500.f, 100.f, Vec2(600.f, 28.f));
  SceneObject* list = DefaultControls::CreateScrollView(view, "PlayerList", Vec2(740.f, 250.f));
  // The player list takes 132 to 382 from the top. The chat below starts at 394, so a change of
  // the list's height must move the chat as well.
  AtTopLeft(list, 500.f, 132.f, Vec2(740.f, 250.f));
  list->GetComponent<Image>()->color = Color(1.f, 1.f, 1.f, 0.05f);
  // The content object becomes LobbyPlayerList below. Its layout group stacks the rows, and a row
  // of 720 from BuildLobbyPlayerRow fits into the list's 740.
  SceneObject* rows = &list->transform().Find("Viewport/Content")->gameObject();
  rows->GetComponent<VerticalLayoutGroup>()->spacing = 8.f;

  // The players' chat under their list: always open, newest line at the bottom, lines stay.
  ChatBoxLook chat;
  // This position does not pass through AtTopLeft, so y is given already negative.
  chat.position = Vec2(500.f, -394.f);
  chat.size = Vec2(740.f, 236.f);
  BuildChatBox(view, chat);

  SceneObject* leave = MenuButton(view, "LeaveLobby", "Leave lobby", kButton, 56.f, [self] {
    if (self) self->OnLobbyQuit();
  });
  // The bottom buttons hang on opposite corners, leave at the left and start at the right, so they
  // stay at the edges whatever the screen's width.
  RectOf(leave).Place(Vec2(0.f), Vec2(0.f), Vec2(40.f, 24.f), Vec2(240.f, 56.f));
  SceneObject* start = MenuButton(view, "StartServer", "Start game", kAccent, 56.f, [self] {
    if (self) self->StartServer();
  });
  RectOf(start).Place(Vec2(1.f, 0.f), Vec2(1.f, 0.f), Vec2(-40.f, 24.f), Vec2(260.f, 56.f));

  // The texts and the icon go over as components, while the view, the map block, the row parent
  // and the start button go over as whole objects.
  lobby->LobbyView = view;
  lobby->LobbyNameText = name->GetComponent<Text>();
  lobby->MapInfo = info;
  lobby->mapicon = icon->GetComponent<Image>();
  lobby->selectedMap = map->GetComponent<Text>();
  lobby->selectedGamemode = mode->GetComponent<Text>();
  lobby->LobbyPlayerList = rows;
  lobby->StartServerButton = start;
  return view;
}

// Over the lobby screens while a lobby is made or joined: a mark (child 1),
// "Connecting to host..." (child 2) and the patience line (child 3) for a joiner.
SceneObject* BuildLobbyLoadingImage(SceneObject* room) {
  SceneObject* image = DefaultControls::CreatePanel(room, "LoadingImage", Color(0.04f, 0.045f, 0.055f, 0.96f));
  // The title is child 0. The order in which these four elements are created gives the child
  // numbers named above, so a new element belongs after the patience line.
  SceneObject* title = Localized(Label(image, "Title", "Lobby", 40, TextAnchor::MiddleCenter, kInk, Vec2(0.f)));
  RectOf(title).Place(Vec2(0.5f, 0.5f), Vec2(0.5f, 0.5f), Vec2(0.f, 150.f), Vec2(800.f, 60.f));
  SceneObject* mark = DefaultControls::CreateImage(image, "Mark", kAccent, Vec2(48.f));
  RectOf(mark).Place(Vec2(0.5f, 0.5f), Vec2(0.5f, 0.5f), Vec2(0.f, 60.f), Vec2(48.f));
  SceneObject* connecting = Label(image, "Connecting", "", 26, TextAnchor::MiddleCenter, kInk, Vec2(0.f));
  RectOf(connecting).Place(Vec2(0.5f, 0.5f), Vec2(0.5f, 0.5f), Vec2(0.f, -10.f), Vec2(900.f, 40.f));
  SceneObject* patience = Label(image, "Patience", "", 17, TextAnchor::MiddleCenter, kMuted, Vec2(0.f));
  RectOf(patience).Place(Vec2(0.5f, 0.5f), Vec2(0.5f, 0.5f), Vec2(0.f, -70.f), Vec2(900.f, 60.f));
  // Leaves the full-screen panel as the one image that catches presses, which keeps the screens
  // below from being used. The panel is told apart by its name, so renaming it means changing this
  // comparison too.
  for (Image* i : image->GetComponentsInChildren<Image>(true))
    i->raycastTarget = i->gameObject().name == "LoadingImage";
  image->SetActive(false);
  return image;
}

// Builds the room's canvas with its NetworkObject and ServerLobbyUi, then the screens from bottom
// to top. The two lobby builders fill in the fields of `lobby` themselves. The LobbySettings is
// returned because BuildMainMenuScene still has to give it the map screen's list.
LobbySettings* BuildLobbyRoom() {
  SceneObject* room = DefaultControls::CreateCanvas("ServerLobby", 10, kReference);
  room->AddComponent<net::NetworkObject>();
  auto* lobby = room->AddComponent<ServerLobbyUi>();
  BuildLobbyCreationMenu(room, lobby);
  BuildLobbyView(room, lobby);
  // The settings window opens over the lobby view, the loading image over everything.
  LobbySettings* settings = BuildMatchSettingsWindow(room);
  // Built last so that it lies over the menu, the view and the settings window.
  lobby->LoadingImage = BuildLobbyLoadingImage(room);
  return settings;
}

// A picture drawn from filled rectangles on a transparent square.
struct Box {
  // x0 and y0 are inside the box, x1 and y1 just outside it: {20, 4, 44, 60} fills 24 by 56
  // pixels. y counts down from the picture's top.
  int x0, y0, x1, y1;
  Color color;
};
// Paints the boxes in order, a later one replacing what an earlier one left, with no blending.
// Nothing is clipped, so the boxes must lie within 0 to `side`.
std::shared_ptr<render::Texture> DrawnPicture(int side, const std::vector<Box>& boxes) {
  storage::Image image;
  image.width = side;
  image.height = side;
  // Four bytes per pixel, all zero, so whatever no box covers stays fully transparent.
  image.rgba.assign(size_t(side * side * 4), 0);
  for (const Box& b : boxes)
    for (int y = b.y0; y < b.y1; ++y)
      for (int x = b.x0; x < b.x1; ++x) {
        uint8_t* p = image.pixel(x, y);
        const Vec4 c = b.color.vec();
        // Turns a channel from 0 to 1 into a byte with rounding: 0.92 * 255 = 234.6 becomes 235.
        // Channels outside 0 to 1 would not fit the byte.
        for (int i = 0; i < 4; ++i) p[i] = uint8_t(std::lround(c[i] * 255.f));
      }
  return render::Texture::FromImage(image);
}

// A platform's picture: 1 a phone, 2 a desktop screen on its stand.
std::shared_ptr<render::Texture> PlatformIcon(int platform) {
  // Draws a new texture at each call. A number other than 1 gives the desktop screen.
  const Color frame(0.92f, 0.92f, 0.92f, 1.f), screen(0.24f, 0.24f, 0.24f, 1.f);
  // The frame comes first and the darker screen is painted over it, which leaves a border of 3
  // pixels at the sides, 6 at the top and 8 at the bottom.
  if (platform == 1) return DrawnPicture(64, {{20, 4, 44, 60, frame}, {23, 10, 41, 52, screen}});
  return DrawnPicture(
      64, {{4, 12, 60, 48, frame}, {8, 16, 56, 44, screen}, {28, 48, 36, 56, frame}, {18, 56, 46, 60, frame}});
}

// One player of the lobby: platform icon, name (a shadow marks the special
// colour), and the row's button.
void BuildLobbyPlayerRow(SceneObject& root) {
  // The root does not come from DefaultControls, so the template sets its layer, rectangle and
  // background itself.
  root.layer = kUiLayer;
  root.AddComponent<UiRect>()->sizeDelta = Vec2(720.f, 60.f);
  root.AddComponent<Image>()->color = kButton;
  auto* row = root.AddComponent<LobbyPlayer>();
  Ref<LobbyPlayer> self(row);
  SceneObject* platform = DefaultControls::CreateImage(&root, "Platform", Color::White(), Vec2(40.f));
  RectOf(platform).Place(Vec2(0.f, 0.5f), Vec2(0.f, 0.5f), Vec2(12.f, 0.f), Vec2(40.f));
  // Leaves presses to the row's button.
  platform->GetComponent<Image>()->raycastTarget = false;
  // Shown once the player list gives the platform.
  platform->SetActive(false);
  SceneObject* name = Label(&root, "PlayerName", "", 24, TextAnchor::MiddleLeft, kInk, Vec2(0.f));
  // The left margin of 64 clears the icon, which ends at 12 + 40 = 52. The right margin of 190
  // clears the button, which takes 160 + 10 = 170. That leaves the name 720 - 64 - 190 = 466.
  RectOf(name).Stretch(Vec2(64.f, 6.f), Vec2(190.f, 6.f));
  Text* nameText = name->GetComponent<Text>();
  // Sets how the shadow looks but does not switch it on; the menu's title, by contrast, also sets
  // `shadow` to true.
  nameText->shadowColor = Color(0.f, 0.f, 0.f, 0.85f);
  nameText->shadowDistance = Vec2(2.f, -2.f);
  // Made directly and not with MenuButton, as its label starts empty and has nothing to translate.
  // ButtonText below gives LobbyPlayer access to that label.
  SceneObject* button = DefaultControls::CreateButton(&root, "Button", "", [self] {
    if (self) self->OnButtonPressed();
  });
  RectOf(button).Place(Vec2(1.f, 0.5f), Vec2(1.f, 0.5f), Vec2(-10.f, 0.f), Vec2(160.f, 44.f));
  button->GetComponent<Image>()->color = Color(0.24f, 0.26f, 0.31f, 1.f);
  Text* label = TextOf(button);
  label->fontSize = 20;
  label->color = kInk;
  row->PlayerName = nameText;
  row->ButtonText = label;
  row->platformImg = platform->GetComponent<Image>();
  // The phone comes first and the desktop second, the same order as in PlatformIcons().
  row->platformIcons = {PlatformIcon(1), PlatformIcon(2)};
}

// A lock: a shackle over a body.
std::shared_ptr<render::Texture> LockPicture() {
  // The two posts span 9 to 13 and 19 to 23, and the last box joins them on top from 9 to 23. The
  // posts end at 14, where the body begins.
  return DrawnPicture(
      32, {{6, 14, 26, 30, kAccent}, {9, 4, 13, 14, kAccent}, {19, 4, 23, 14, kAccent}, {9, 2, 23, 6, kAccent}});
}

// One lobby of the browser: name, owner, map, mode, players, version, with
// the lock and in-progress marks and the platform icon; pressing it opens its details.
void BuildServerRow(SceneObject& root) {
  // Builder of the browser's row template. The root carries the Button itself, so the whole row
  // can be pressed, and the ServerUi that fills in its texts and marks.
  root.layer = kUiLayer;
  root.AddComponent<UiRect>()->sizeDelta = Vec2(1180.f, 52.f);
  root.AddComponent<Image>()->color = kButton;
  auto* button = root.AddComponent<Button>();
  auto* row = root.AddComponent<ServerUi>();
  Ref<ServerUi> self(row);
  button->onClick += [self] {
    if (self) self->OnClicked();
  };
  // Makes one text cell, centred on the row's height, at `x` from the left edge. It captures by
  // reference, which is fine as it is used within this function alone.
  auto column = [&](const char* name, float x, float width, TextAnchor align) {
    SceneObject* o = Label(&root, name, "", 20, align, kInk, Vec2(0.f));
    RectOf(o).Place(Vec2(0.f, 0.5f), Vec2(0.f, 0.5f), Vec2(x, 0.f), Vec2(width, 44.f));
    // Without wrapping, a long name stays on one line instead of breaking into a second one in a
    // row 52 high.
    o->GetComponent<Text>()->wrap = false;
    return o->GetComponent<Text>();
  };
  SceneObject* platform = DefaultControls::CreateImage(&root, "Platform", Color::White(), Vec2(36.f));
  RectOf(platform).Place(Vec2(0.f, 0.5f), Vec2(0.f, 0.5f), Vec2(10.f, 0.f), Vec2(36.f));
  SceneObject* lock = DefaultControls::CreateImage(&root, "Lock", Color::White(), Vec2(28.f));
  RectOf(lock).Place(Vec2(0.f, 0.5f), Vec2(0.f, 0.5f), Vec2(54.f, 0.f), Vec2(28.f));
  lock->GetComponent<Image>()->sprite = LockPicture();
  // The cells must not overlap: each one ends at or before the start of the next. The lobby's name
  // ends at 90 + 330 = 420 with the owner at 430, the mode ends at 945 where the players begin,
  // and the version ends at 1170 in a row of 1180.
  row->LobbyName = column("LobbyName", 90.f, 330.f, TextAnchor::MiddleLeft);
  row->OwnerName = column("OwnerName", 430.f, 200.f, TextAnchor::MiddleLeft);
  row->Map = column("Map", 640.f, 170.f, TextAnchor::MiddleLeft);
  row->Gamemode = column("Gamemode", 820.f, 125.f, TextAnchor::MiddleLeft);
  row->Players = column("Players", 945.f, 70.f, TextAnchor::MiddleCenter);
  row->Version = column("Version", 1020.f, 150.f, TextAnchor::MiddleRight);
  SceneObject* live = DefaultControls::CreateImage(&root, "InProgress", kAccent, Vec2(10.f, 40.f));
  // Place sets the final size: a strip 6 wide over the row's full height of 52, at its left edge.
  RectOf(live).Place(Vec2(0.f, 0.5f), Vec2(0.f, 0.5f), Vec2(0.f, 0.f), Vec2(6.f, 52.f));
  // Runs after the icon, the lock and the strip exist. Their images let presses through, so that a
  // press on a mark still reaches the row's own image and its button.
  for (Image* i : root.GetComponentsInChildren<Image>(true))
    if (&i->gameObject() != &root) i->raycastTarget = false;
  row->PlatformIcon = platform->GetComponent<Image>();
  row->PlatformIcons = {PlatformIcon(1), PlatformIcon(2)};
  // The lock and the strip go over as whole objects, the platform icon as its Image.
  row->lockImg = lock;
  row->InProgressIMG = live;
}

// A window centred on the screen under a dimming panel.
SceneObject* Window(SceneObject* parent, const std::string& name, Vec2 size, SceneObject** window) {
  // Returns the dimming panel, which is what gets shown or hidden, and writes the inner window to
  // `*window`, which is where the caller puts the contents. `window` must not be null.
  SceneObject* view = DefaultControls::CreatePanel(parent, name, Color(0.f, 0.f, 0.f, 0.6f));
  *window = DefaultControls::CreateImage(view, "Window", kWindow, size);
  return view;
}

// The server browser: the list panel (first child), the details window, the
// code window and the connection screen over them.
void BuildServerBrowser() {
  // Builds the browser's canvas bottom to top: the list panel, the lobby's details, the code
  // window and the connection screen. The controls are collected in local variables, and most are
  // handed to ServerBrowser in one block at the end.
  SceneObject* root = DefaultControls::CreateCanvas("ServerBrowser", 15, kReference);
  auto* browser = root->AddComponent<ServerBrowser>();
  Ref<ServerBrowser> self(browser);
  // Turns a ServerBrowser method without arguments into a button handler that does nothing when
  // the browser is gone.
  auto call = [self](void (ServerBrowser::*action)()) {
    // Copies the Ref and the method pointer into the handler, since it runs long after `call`
    // itself has gone out of scope.
    return [self, action] {
      if (ServerBrowser* b = self.get()) (b->*action)();
    };
  };

  SceneObject* panel = DefaultControls::CreatePanel(root, "Panel", kBackdrop);
  SceneObject* title = Localized(Label(panel, "Title", "Server browser", 40, TextAnchor::MiddleLeft, kInk, Vec2(0.f)));
  AtTopLeft(title, 40.f, 20.f, Vec2(600.f, 60.f));
  SceneObject* search = DefaultControls::CreateInputField(panel, "SearchField", "Search");
  AtTopLeft(search, 40.f, 92.f, Vec2(420.f, 44.f));
  search->GetComponent<Image>()->color = Color(0.93f, 0.93f, 0.95f, 1.f);
  auto* searchField = search->GetComponent<InputField>();
  // The hint "Search" is a text of its own, apart from what the player types, so it needs its own
  // LocalizedText.
  if (Graphic* placeholder = searchField->placeholder.get()) placeholder->gameObject().AddComponent<LocalizedText>();
  // The new text is not passed on: ReSort takes no argument. The toggle below calls the same
  // method, so both filters lead to one place.
  searchField->onValueChanged += [self](const std::string&) {
    if (self) self->ReSort();
  };
  SceneObject* hide = DefaultControls::CreateToggle(panel, "HideLocked", "Hide locked", false);
  AtTopLeft(hide, 480.f, 96.f, Vec2(240.f, 36.f));
  // The same steps as for the private lobby toggle: the label is styled and translated if there is
  // one.
  if (Text* t = TextOf(hide)) {
    t->color = kInk;
    t->fontSize = 18;
    t->gameObject().AddComponent<LocalizedText>();
  }
  auto* hideToggle = hide->GetComponent<Toggle>();
  hideToggle->onValueChanged += [self](bool) {
    if (self) self->ReSort();
  };
  SceneObject* refresh =
      MenuButton(panel, "Refresh", "Refresh", kButton, 44.f, call(&ServerBrowser::RefreshButtonPressed));
  AtTopLeft(refresh, 780.f, 92.f, Vec2(200.f, 44.f));
  SceneObject* byCode =
      MenuButton(panel, "JoinByCode", "Join by code", kButton, 44.f, call(&ServerBrowser::OpenJoinByCodeWindow));
  AtTopLeft(byCode, 1000.f, 92.f, Vec2(240.f, 44.f));
  SceneObject* list = DefaultControls::CreateScrollView(panel, "Servers", Vec2(1200.f, 470.f));
  AtTopLeft(list, 40.f, 152.f, Vec2(1200.f, 470.f));
  list->GetComponent<Image>()->color = Color(1.f, 1.f, 1.f, 0.05f);
  // The rows' parent, given to the browser below. Its layout group stacks them, and a row of 1180
  // fits into the list's 1200.
  SceneObject* rows = &list->transform().Find("Viewport/Content")->gameObject();
  rows->GetComponent<VerticalLayoutGroup>()->spacing = 6.f;
  SceneObject* unavailable = Localized(
      Label(panel, "ServersUnavailable", "Servers are unavailable", 24, TextAnchor::MiddleCenter, kError, Vec2(0.f)));
  // Lies across the middle of the list, which spans 152 to 622, and is created after it so that it
  // shows on top.
  AtTopLeft(unavailable, 40.f, 360.f, Vec2(1200.f, 40.f));
  SceneObject* back = MenuButton(panel, "Back", "Back", kButton, 52.f, call(&ServerBrowser::CloseServerBrowser));
  RectOf(back).Place(Vec2(0.f), Vec2(0.f), Vec2(40.f, 24.f), Vec2(200.f, 52.f));

  // The details of one lobby.
  SceneObject* window = nullptr;
  // `details` is the dimming panel and `window` the inner window. The `detail` helper below reads
  // `window` when it is called, so the variable must keep pointing at this one until the helper
  // has done its work.
  SceneObject* details = Window(root, "ServerInfo", Vec2(760.f, 520.f), &window);
  SceneObject* icon = DefaultControls::CreateImage(window, "MapIcon", Color::White(), Vec2(320.f, 180.f));
  AtTopLeft(icon, 32.f, 32.f, Vec2(320.f, 180.f));
  icon->GetComponent<Image>()->raycastTarget = false;
  // Makes one line of the right-hand column. The x of 372 is the icon's right edge, 32 + 320 =
  // 352, and a gap of 20; the line ends at 732 in a window 760 wide.
  auto detail = [&](const char* name, float top, int size) {
    SceneObject* o = Label(window, name, "", size, TextAnchor::MiddleLeft, kInk, Vec2(0.f));
    AtTopLeft(o, 372.f, top, Vec2(360.f, 34.f));
    o->GetComponent<Text>()->wrap = false;
    return o->GetComponent<Text>();
  };
  browser->LobbyName = detail("LobbyName", 32.f, 26);
  browser->OwnerName = detail("OwnerName", 76.f, 19);
  browser->Gamemode = detail("Gamemode", 112.f, 19);
  browser->MapName = detail("MapName", 148.f, 19);
  browser->PlayerCount = detail("PlayerCount", 184.f, 19);
  SceneObject* badge =
      Localized(Label(window, "InProgress", "In progress", 18, TextAnchor::MiddleLeft, kAccent, Vec2(0.f)));
  // The badge stands under the icon, which ends at 32 + 180 = 212, and the lock line is level with
  // it in the right-hand column.
  AtTopLeft(badge, 32.f, 228.f, Vec2(300.f, 30.f));
  SceneObject* locked =
      Localized(Label(window, "Locked", "Locked lobby", 18, TextAnchor::MiddleLeft, kMuted, Vec2(0.f)));
  AtTopLeft(locked, 372.f, 228.f, Vec2(300.f, 30.f));
  SceneObject* message = Label(window, "DisconnectionMessage", "", 18, TextAnchor::MiddleLeft, kError, Vec2(0.f));
  AtTopLeft(message, 32.f, 280.f, Vec2(696.f, 60.f));
  // Written out because `call` takes methods without arguments, while this one needs a value.
  SceneObject* detailsBack = MenuButton(window, "Back", "Back", kButton, 56.f, [self] {
    if (self) self->CloseChosenServerWindow(true);
  });
  RectOf(detailsBack).Place(Vec2(0.f), Vec2(0.f), Vec2(32.f, 28.f), Vec2(200.f, 56.f));
  SceneObject* connect =
      MenuButton(window, "Connect", "Connect", kAccent, 56.f, call(&ServerBrowser::OnConnectToChosenServer));
  RectOf(connect).Place(Vec2(1.f, 0.f), Vec2(1.f, 0.f), Vec2(-32.f, 28.f), Vec2(240.f, 56.f));

  // Joining by code.
  SceneObject* codeWindow = nullptr;
  // A second pointer is used for the inner window, so that `window` still means the details.
  SceneObject* code = Window(root, "JoinByCodeWindow", Vec2(560.f, 320.f), &codeWindow);
  SceneObject* codeTitle =
      Localized(Label(codeWindow, "Title", "Join by code", 28, TextAnchor::MiddleLeft, kInk, Vec2(0.f)));
  AtTopLeft(codeTitle, 32.f, 24.f, Vec2(496.f, 44.f));
  SceneObject* codeField = DefaultControls::CreateInputField(codeWindow, "JoinCode", "");
  AtTopLeft(codeField, 32.f, 90.f, Vec2(496.f, 48.f));
  codeField->GetComponent<Image>()->color = Color(0.93f, 0.93f, 0.95f, 1.f);
  SceneObject* codeError = Label(codeWindow, "JoinByCodeError", "", 18, TextAnchor::MiddleLeft, kError, Vec2(0.f));
  AtTopLeft(codeError, 32.f, 152.f, Vec2(496.f, 30.f));
  SceneObject* codeCancel =
      MenuButton(codeWindow, "Cancel", "Cancel", kButton, 56.f, call(&ServerBrowser::JoinByCodeCancel));
  RectOf(codeCancel).Place(Vec2(0.f), Vec2(0.f), Vec2(32.f, 28.f), Vec2(200.f, 56.f));
  // The object is named "Join" but its label reads "Connect", the same English text as on the
  // details window, so one translation serves both.
  SceneObject* join = MenuButton(codeWindow, "Join", "Connect", kAccent, 56.f, call(&ServerBrowser::JoinByCode));
  RectOf(join).Place(Vec2(1.f, 0.f), Vec2(1.f, 0.f), Vec2(-32.f, 28.f), Vec2(200.f, 56.f));

  // Over everything while a join runs: the cancel button first, then the message.
  SceneObject* connecting = DefaultControls::CreatePanel(root, "ConnectigScreen", Color(0.04f, 0.045f, 0.055f, 0.96f));
  SceneObject* cancel =
      MenuButton(connecting, "Cancel", "Cancel", kButton, 56.f, call(&ServerBrowser::CancelConnection));
  RectOf(cancel).Place(Vec2(0.5f, 0.5f), Vec2(0.5f, 0.5f), Vec2(0.f, -80.f), Vec2(220.f, 56.f));
  // No field of the browser receives this label, so its place as the second child, after the
  // cancel button, has to stay as it is.
  Label(connecting, "Message", "", 30, TextAnchor::MiddleCenter, kInk, Vec2(900.f, 60.f));

  browser->ServerListParent = rows;
  // The dimming panel goes over and not the inner window, so showing or hiding the details takes
  // the dimming along. JoinByCodeWindow below is set the same way.
  browser->ServerInfo = details;
  browser->MapIcon = icon->GetComponent<Image>();
  browser->InProgressBadge = badge;
  browser->hasPasswordText = locked;
  browser->hideLocked = hideToggle;
  browser->SearchField = searchField;
  browser->ConnectigScreen = connecting;
  browser->DisconnectionMessage = message->GetComponent<Text>();
  browser->ServersUnavailableMsg = unavailable;
  browser->JoinByCodeError = codeError->GetComponent<Text>();
  browser->JoinCode = codeField->GetComponent<InputField>();
  browser->JoinByCodeWindow = code;
}

// Creates the managers and overlays first, then the menu's canvas from back to front, then hands
// the parts to MainMenu and MainMenuButtons. The lobby room, map selection, settings and browser
// come last, each from its own builder. The handlers made here look up their targets at the press,
// so screens built later can still be reached.
void BuildMainMenuScene() {
  SceneObject::Create("LanguageManager")->AddComponent<LanguageManager>();
  // Multiplayer (its relay transport and the online services come with its
  // RelayManager) and the local single-player host.
  SceneObject* multiplayer = SceneObject::Create("NetworkManager");
  // Both give every client, the single-player host included, an avatar.
  const Template* avatar = Resources::FindByHash(Resources::HashPath(kPlayerTemplatePath));
  // The avatar was looked up by the hash of its path, so its template must be registered before
  // this scene is built. Both network managers share the one template pointer.
  multiplayer->AddComponent<net::NetworkManager>()->playerTemplate = avatar;
  multiplayer->AddComponent<RelayManager>();
  SceneObject::Create("NetworkManagerSinglePlayer")->AddComponent<net::NetworkManager>()->playerTemplate = avatar;
  BuildLoadingOverlay();
  // Kept until the menu's fields are filled in below, since MainMenu does not exist yet.
  SceneObject* console = BuildDebugConsole();

  SceneObject* canvas = DefaultControls::CreateCanvas("Main Menu", 0, kReference);
  auto* menu = canvas->AddComponent<MainMenu>();
  Ref<MainMenu> self(menu);
  // The backdrop, the plate wall and the darkening go in back to front, so the darkening tints
  // both, while the title and buttons created afterwards keep their full colour. None of the three
  // takes presses.
  DefaultControls::CreatePanel(canvas, "Background", kBackdrop)->GetComponent<Image>()->raycastTarget = false;
  PlateWall(canvas);
  SceneObject* darkening = DefaultControls::CreatePanel(canvas, "BgDarkening", Color(0.f, 0.f, 0.f, 0.25f));
  darkening->GetComponent<Image>()->raycastTarget = false;

  SceneObject* title = Label(canvas, "Title", "RUBBLE", 120, TextAnchor::MiddleCenter, kInk, Vec2(900.f, 150.f));
  RectOf(title).Place(Vec2(0.5f, 1.f), Vec2(0.5f, 1.f), Vec2(0.f, -40.f), Vec2(900.f, 150.f));
  Text* titleText = title->GetComponent<Text>();
  // The shadow is the accent colour at 85 percent opacity, shifted 4 units to the right and 4
  // down.
  titleText->shadow = true;
  titleText->shadowDistance = Vec2(4.f, -4.f);
  titleText->shadowColor = Color(kAccent.r, kAccent.g, kAccent.b, 0.85f);
  // A child of the title, so it moves and hides together with it.
  SceneObject* underline = DefaultControls::CreateImage(title, "Underline", kAccent, Vec2(220.f, 6.f));
  RectOf(underline).Place(Vec2(0.5f, 0.f), Vec2(0.5f, 0.f), Vec2(0.f, -4.f), Vec2(220.f, 6.f));

  SceneObject* version = Label(canvas, "Version", "", 16, TextAnchor::LowerLeft, kMuted, Vec2(0.f));
  RectOf(version).Place(Vec2(0.f), Vec2(0.f), Vec2(18.f, 14.f), Vec2(420.f, 24.f));

  SceneObject* buttons = DefaultControls::CreateRect(canvas, "Buttons");
  RectOf(buttons).Stretch();
  // Two components share the work: MainMenuButtons changes between the groups of buttons, and
  // MainMenu opens the other screens. The handlers below capture `group` for the first and `self`
  // for the second.
  auto* groups = buttons->AddComponent<MainMenuButtons>();
  Ref<MainMenuButtons> group(groups);

  // The buttons take 60 + 3 * 56 = 228 and the three gaps 36, together 264 of the group's 340. The
  // layout group arranges them, so they are not placed one by one.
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

  // Four mode buttons of 76, the back button of 48 and four gaps of 12 make 400 of the 420. A
  // further mode needs a taller group.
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
  // Leads to another group of buttons and not to a screen, so it goes through `group`, unlike the
  // three modes above.
  ModeButton(modes, "Building", "Building", "Build your own map", [group] {
    if (group) group->OpenBuildingModeSelection();
  });
  MenuButton(modes, "Back", "Back", kButton, 48.f, [group] {
    if (group) group->ToMainButtons();
  });

  // 60 + 56 + 48 and two gaps of 12 make 188 of the 200.
  SceneObject* building = ButtonGroup(buttons, "BuildingModeSelection", 200.f);
  // The map creator is searched for at the press, because it need not exist while the menu is
  // being built. If there is none, the press does nothing.
  MenuButton(building, "CreateNewMap", "Create new map", kAccent, 60.f, [] {
    if (MapCreator* creator = FindObjectOfType<MapCreator>(true)) creator->StartCreating();
  });
  // Kept in a variable because MainMenuButtons gets this button as a field of its own.
  SceneObject* edit = MenuButton(building, "EditMap", "Edit", kButton, 56.f, [self] {
    if (self) self->OpenBuildingModeEdit();
  });
  MenuButton(building, "Back", "Back", kButton, 48.f, [group] {
    if (group) group->OpenModeSelection();
  });

  // Load's result is used unchecked, so InstallMainMenu must have registered the template first.
  // The copy hangs under "Buttons" and therefore hides along with them.
  SceneObject* nameField = Instantiate(*Resources::Load(kPlayerNameField), &buttons->transform());
  RectOf(nameField).Place(Vec2(1.f, 1.f), Vec2(1.f, 1.f), Vec2(-28.f, -28.f), Vec2(300.f, 104.f));

  // The row of web links along the bottom-right edge.
  SceneObject* web = DefaultControls::CreateRect(canvas, "WebButtons");
  RectOf(web).Place(Vec2(1.f, 0.f), Vec2(1.f, 0.f), Vec2(-18.f, 14.f), Vec2(420.f, 40.f));

  Text* message = nullptr;
  // Created after the buttons, so its panel covers them. It fills in `message`, which is why the
  // menu's fields are set after this call.
  SceneObject* notification = BuildNotificationView(canvas, self, message);

  // The groups exist by now, so the component that was added before them can get its references.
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

  // The room comes first because it yields the LobbySettings, whose SinglePlayerList is then set
  // to what the map selection screen returns. That screen gets its own shared copy of the built-in
  // maps, the same maps that VersionString hashes.
  LobbySettings* settings = BuildLobbyRoom();
  settings->SinglePlayerList = BuildMapSelectionScreen(std::make_shared<Maps>(BuiltInMaps()));
  BuildSettingsScreen(nullptr, nullptr);
  BuildServerBrowser();
}
}  // namespace

// Gives the two pictures to code outside this file, the phone at index 0 and the desktop at index
// 1. They are drawn anew at each call, so a caller that needs them often should keep them.
std::vector<std::shared_ptr<render::Texture>> PlatformIcons() {
  return {PlatformIcon(1), PlatformIcon(2)};
}

// Registers builders and builds nothing itself. It has to run before scene 0 is loaded, as that
// scene loads the player-name template while it is being built. The two row templates are
// registered under the paths that ServerLobbyUi and ServerBrowser name themselves.
void InstallMainMenu() {
  Resources::Register(kPlayerNameField, BuildPlayerNameField);
  Resources::Register(ServerLobbyUi::kRowTemplate, BuildLobbyPlayerRow);
  Resources::Register(ServerBrowser::kRowTemplate, BuildServerRow);
  SceneManager::Register(0, "MainMenu", BuildMainMenuScene);
}

}  // namespace content
