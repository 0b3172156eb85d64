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
#include "platform/ui/input_field.h"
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

// Amber for the milder performance warning; the extreme one uses kError, so the two differ by
// colour as well as wording.
const Color kWarning{0.98f, 0.78f, 0.25f, 1.f};

// Anchored at the panel's top-left corner, `top` below its top edge.
void AtTopLeft(SceneObject* o, float x, float top, Vec2 size) {
  // Anchor and pivot are both the top-left corner and y grows upwards, so the distance down is
  // negated: a top of 24 becomes a y of -24.
  RectOf(o).Place(Vec2(0.f, 1.f), Vec2(0.f, 1.f), Vec2(x, -top), size);
}

// Makes a left-aligned text with no size of its own, so callers place it afterwards. Pass
// localized only for fixed captions; texts that start empty and are filled at run time pass false.
SceneObject* Label(SceneObject* parent, const std::string& name, const std::string& text, int size, const Color& color,
                   bool localized) {
  SceneObject* o = DefaultControls::CreateText(parent, name, text, size, TextAnchor::MiddleLeft, Vec2(0.f));
  o->GetComponent<Text>()->color = color;
  if (localized) o->AddComponent<LocalizedText>();
  return o;
}

// Builds a stock button, then recolours its image and caption. The caption gets a LocalizedText
// here, so label has to be a fixed phrase rather than run-time text.
SceneObject* MakeButton(SceneObject* parent, const std::string& name, const std::string& label, const Color& color,
                        int fontSize, std::function<void()> onClick) {
  SceneObject* b = DefaultControls::CreateButton(parent, name, label, std::move(onClick));
  b->GetComponent<Image>()->color = color;
  // Window buttons are made after their view has been switched off, so this lookup also has to
  // work below an inactive parent.
  Text* text = b->GetComponentInChildren<Text>(true);
  text->fontSize = fontSize;
  text->color = kInk;
  text->gameObject().AddComponent<LocalizedText>();
  return b;
}

// A card of square plates with a plus in the middle: the icon of a custom
// map that has no picture of its own.
std::shared_ptr<render::Texture> CustomMapIcon() {
  // The size equals that of the selected map's icon on the card, so the picture is shown there
  // without scaling. A width of 256 holds ten whole cells and a 16-pixel remainder; a height of
  // 144 holds exactly six.
  constexpr int kWidth = 256, kHeight = 144, kCell = 24;
  storage::Image image;
  image.width = kWidth;
  image.height = kHeight;
  // Four bytes a pixel, 147456 in all; the buffer must have its full size before pixel() hands out
  // pointers into it.
  image.rgba.resize(size_t(kWidth * kHeight * 4));
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // The first two columns and rows of each cell form the gap, which leaves plates of 22 by 22
      // pixels.
      const bool gap = x % kCell < 2 || y % kCell < 2;
      // The comparisons are strict, so each bar is 11 pixels thick and 59 long: the upright one
      // covers x 123 to 133 and y 43 to 101.
      const bool plus = (std::abs(x - kWidth / 2) < 6 && std::abs(y - kHeight / 2) < 30) ||
                        (std::abs(y - kHeight / 2) < 6 && std::abs(x - kWidth / 2) < 30);
      // Plates cycle through three greys along the diagonals: cell (0,0) gets 96, (1,0) gets 110,
      // (1,1) gets 124 and (2,1) is back at 96. The darkest blue below is 86, so the subtractions
      // can't wrap around.
      const uint8_t shade = uint8_t(96 + ((x / kCell + y / kCell) % 3) * 14);
      uint8_t* p = image.pixel(x, y);
      // The plus takes precedence over the gaps, so the grid lines don't cut through it.
      p[0] = plus ? 233 : gap ? 30 : shade;
      p[1] = plus ? 125 : gap ? 33 : uint8_t(shade - 4);
      p[2] = plus ? 41 : gap ? 40 : uint8_t(shade - 10);
      p[3] = 255;
    }
  return render::Texture::FromImage(image);
}

const Color kWindow{0.12f, 0.13f, 0.16f, 0.98f};

// A window of the map creator over a darkened screen: its title at the top,
// its buttons along the bottom; hidden until opened.
SceneObject* CreatorWindow(SceneObject* root, const std::string& name, const std::string& title, Vec2 size,
                           SceneObject*& window) {
  // The full-screen panel is the parent of the window, so switching the returned view on or off
  // takes the window and its controls along. Callers keep the view for opening and closing, and
  // fill the window they get through the reference.
  SceneObject* view = DefaultControls::CreatePanel(root, name, Color(0.f, 0.f, 0.f, 0.6f));
  window = DefaultControls::CreateImage(view, "Window", kWindow, size);
  AtTopLeft(Label(window, "Title", title, 30, kInk, true), 32.f, 24.f, Vec2(size.x - 64.f, 44.f));
  view->SetActive(false);
  return view;
}

// Makes an empty input field on a pale ground and returns its component, which the creator keeps
// to get at what was typed.
InputField* Field(SceneObject* window, const std::string& name, float top, float width) {
  SceneObject* input = DefaultControls::CreateInputField(window, name, "");
  AtTopLeft(input, 32.f, top, Vec2(width, 48.f));
  input->GetComponent<Image>()->color = Color(0.93f, 0.93f, 0.95f, 1.f);
  auto* field = input->GetComponent<InputField>();
  // The font size is set only if the field has a text component.
  if (Text* shown = field->textComponent.get()) shown->fontSize = 22;
  return field;
}

// Starts empty and isn't localized, because the message is put in later through the returned Text.
Text* ErrorLine(SceneObject* window, float top, float width) {
  SceneObject* error = Label(window, "ErrorMsg", "", 17, kError, false);
  AtTopLeft(error, 32.f, top, Vec2(width, 28.f));
  return error->GetComponent<Text>();
}

// The two buttons of a window: cancel at the bottom-left, confirm (if any) at the bottom-right.
void WindowButtons(SceneObject* window, const std::string& confirm, std::function<void()> onConfirm,
                   std::function<void()> onCancel) {
  SceneObject* cancel = MakeButton(window, "Cancel", "Cancel", kButton, 22, std::move(onCancel));
  RectOf(cancel).Place(Vec2(0.f), Vec2(0.f), Vec2(32.f, 28.f), Vec2(200.f, 56.f));
  // An empty confirm caption leaves the window with Cancel alone and drops onConfirm, which may
  // then be empty too. The publish and update windows use this.
  if (confirm.empty()) return;
  SceneObject* ok = MakeButton(window, "Confirm", confirm, kAccent, 22, std::move(onConfirm));
  // Anchored bottom-right, so the x offset is negative. In a window 680 wide it covers 408 to 648,
  // clear of Cancel, which ends at 232.
  RectOf(ok).Place(Vec2(1.f, 0.f), Vec2(1.f, 0.f), Vec2(-32.f, 28.f), Vec2(240.f, 56.f));
}

// The map creator with its windows; the create window is its first child.
MapCreator* BuildMapCreator() {
  SceneObject* root = DefaultControls::CreateCanvas("MapCreator", 15, kReference);
  auto* creator = root->AddComponent<MapCreator>();
  Ref<MapCreator> self(creator);
  auto call = [self](void (MapCreator::*action)()) {
    // The handle is copied into each callback and resolved at the click, so a button that outlives
    // the creator does nothing instead of using a dangling pointer.
    return [self, action] {
      if (MapCreator* c = self.get()) (c->*action)();
    };
  };
  const Vec2 size(680.f, 420.f);
  // Leaves a margin of 32 on both sides, 616 for a width of 680. The delete window is lower but
  // equally wide, so the value holds there too.
  const float inner = size.x - 64.f;
  // Each CreatorWindow call points this at its new window. Add all controls of one window before
  // making the next, or they end up in the wrong one.
  SceneObject* window = nullptr;

  // Unlike the other four views this one isn't stored in a field, so its position among the
  // children matters: create it before the others.
  CreatorWindow(root, "CreateMapWindow", "Create map", size, window);
  AtTopLeft(Label(window, "NameLabel", "Map name", 16, kMuted, true), 32.f, 88.f, Vec2(inner, 24.f));
  creator->MapName = Field(window, "MapName", 116.f, inner);
  creator->ErrorText = ErrorLine(window, 176.f, inner);
  SceneObject* folder = Label(window, "MapsFolder", "", 14, kMuted, false);
  AtTopLeft(folder, 32.f, 220.f, Vec2(inner, 60.f));
  // Label centres text vertically; a folder path that takes several lines should start at the top
  // of its box instead.
  folder->GetComponent<Text>()->alignment = TextAnchor::UpperLeft;
  creator->MapsFolderText = folder->GetComponent<Text>();
  WindowButtons(window, "Create map", call(&MapCreator::Create), call(&MapCreator::Cancel));

  creator->RenameMapWindow = CreatorWindow(root, "RenameMapWindow", "Rename", size, window);
  AtTopLeft(Label(window, "NameLabel", "Map name", 16, kMuted, true), 32.f, 88.f, Vec2(inner, 24.f));
  creator->RenameMapNewName = Field(window, "NewName", 116.f, inner);
  creator->RenameMapErrorMsg = ErrorLine(window, 176.f, inner);
  WindowButtons(window, "Rename", call(&MapCreator::RenameSelected), call(&MapCreator::CancelRename));

  creator->DeleteMapWindow = CreatorWindow(root, "DeleteMapWindow", "Delete", Vec2(size.x, 300.f), window);
  SceneObject* question = Label(window, "Question", "", 22, kInk, false);
  AtTopLeft(question, 32.f, 96.f, Vec2(inner, 80.f));
  creator->DeleteMapText = question->GetComponent<Text>();
  WindowButtons(window, "Delete", call(&MapCreator::DeleteSelected), call(&MapCreator::CancelDeletion));

  // Publishing and updating workshop items only open and close.
  creator->PublishMapWindow = CreatorWindow(root, "PublishMapWindow", "Publish", size, window);
  creator->PublishMapName = Field(window, "Name", 96.f, inner);
  creator->PublishMapDescription = Field(window, "Description", 156.f, inner);
  creator->PublishMapError = ErrorLine(window, 216.f, inner);
  WindowButtons(window, {}, {}, call(&MapCreator::CancelPublish));
  creator->UpdateMapWindow = CreatorWindow(root, "UpdateMapWindow", "Update", size, window);
  creator->UpdateMapName = Field(window, "Name", 96.f, inner);
  creator->UpdateMapDescription = Field(window, "Description", 156.f, inner);
  creator->UpdateMapError = ErrorLine(window, 216.f, inner);
  WindowButtons(window, {}, {}, call(&MapCreator::CancelUpdate));

  // Looked up by name once, at this point, so that object must already exist when the map
  // selection screen is built.
  creator->BuildingModeSelectionButtons = SceneObject::Find("BuildingModeSelection", true);
  return creator;
}

void BuildWorkshopPanel() {
  SceneObject* root = DefaultControls::CreateCanvas("Workshop", 20, kReference);
  root->AddComponent<WorkshopUi>();
  Ref<WorkshopUi> self(root->GetComponent<WorkshopUi>());
  SceneObject* panel = DefaultControls::CreatePanel(root, "Panel", kBackdrop);
  SceneObject* title = Label(panel, "Title", "Workshop", 40, kInk, true);
  AtTopLeft(title, 40.f, 30.f, Vec2(600.f, 60.f));
  // Closes the workshop first and then brings back the menu. Both are resolved at the click, and
  // either step is skipped if its object is gone.
  SceneObject* back = MakeButton(panel, "Back", "Back", kButton, 22, [self] {
    if (self) self->ToggleUi();
    if (MainMenu* menu = MainMenu::instance.get()) menu->ShowMenu();
  });
  RectOf(back).Place(Vec2(0.f), Vec2(0.f), Vec2(40.f, 24.f), Vec2(180.f, 56.f));
  // Only the panel is hidden; the root that carries WorkshopUi stays active.
  panel->SetActive(false);
}

}  // namespace

// Builds the screen, the map creator and the workshop panel, and returns the content object of the
// settings list, not the screen, so that the caller can add the match setting rows. The catalogue
// must not be null, and its maps without an icon are given one.
SceneObject* BuildMapSelectionScreen(std::shared_ptr<Maps> catalogue) {
  // One texture is shared by the maps without a picture and by the screen's own CustomMapIcon.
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
  // The scroll view's content comes with a vertical layout. It has to go, since two layout groups
  // would both try to position the same rows.
  Destroy(content->GetComponent<VerticalLayoutGroup>());
  auto* grid = content->AddComponent<GridLayoutGroup>();
  // Two cards fill the list exactly: 2 * 208 plus 12 spacing plus 2 * 12 padding is 452. Change
  // these together with the list's width.
  grid->cellSize = Vec2(208.f, 150.f);
  grid->spacing = Vec2(12.f);
  grid->padding = Padding{12.f, 12.f, 12.f, 12.f};
  grid->constraintCount = 2;
  grid->fitHeight = true;

  // Right: the selection, its warnings and the match settings.
  const float right = 516.f;
  // The right column starts 24 past the list, which ends at 40 + 452 = 492.
  AtTopLeft(Label(panel, "SelectedMapLabel", "Selected map", 18, kMuted, true), right, 100.f, Vec2(300.f, 28.f));
  // The selection's panel pulses about its centre on every selection.
  const Vec2 cardSize(740.f, 160.f);
  SceneObject* card = DefaultControls::CreateImage(panel, "SelectedMap", Color(1.f, 1.f, 1.f, 0.06f), cardSize);
  // The pivot is the centre, so the position is that of the middle: x = 508 + 370 = 878 and y =
  // -124 - 80 = -204. The card thus spans 508 to 1248 across and 124 to 284 down.
  RectOf(card).Place(Vec2(0.f, 1.f), Vec2(0.5f), Vec2(right - 8.f + cardSize.x * 0.5f, -124.f - cardSize.y * 0.5f),
                     cardSize);
  // The card is mere background and shouldn't catch pointer events.
  card->GetComponent<Image>()->raycastTarget = false;
  auto* pulse = card->AddComponent<anim::Animator>(SelectionPulseController());
  SceneObject* icon = DefaultControls::CreateImage(card, "SelectedMapIcon", Color::White(), Vec2(256.f, 144.f));
  AtTopLeft(icon, 8.f, 8.f, Vec2(256.f, 144.f));
  SceneObject* name = Label(card, "SelectedMapName", "", 30, kInk, false);
  AtTopLeft(name, 284.f, 8.f, Vec2(448.f, 44.f));
  SceneObject* perf = Label(card, "PerformanceWarning", "Performance heavy", 18, kWarning, true);
  AtTopLeft(perf, 284.f, 58.f, Vec2(448.f, 28.f));
  // Has the same position as the milder warning, so showing both at once would print one over the
  // other.
  SceneObject* extreme = Label(card, "ExtremePerformanceWarning", "Extremely performance heavy!", 18, kError, true);
  AtTopLeft(extreme, 284.f, 58.f, Vec2(448.f, 28.f));

  // Managing custom maps; the workshop buttons do nothing.
  MapCreator* creator = BuildMapCreator();
  Ref<MapCreator> maker(creator);
  auto make = [maker](void (MapCreator::*action)()) -> std::function<void()> {
    return [maker, action] {
      if (MapCreator* c = maker.get()) (c->*action)();
    };
  };
  SceneObject* manage = DefaultControls::CreateRect(panel, "ManageButtons");
  AtTopLeft(manage, right, 292.f, Vec2(724.f, 40.f));
  auto* row = manage->AddComponent<GridLayoutGroup>();
  // Five buttons take 5 * 136 + 4 * 10 = 720 of the 724 available; a sixth would need narrower
  // cells.
  row->cellSize = Vec2(136.f, 40.f);
  row->spacing = Vec2(10.f);
  SceneObject* duplicate =
      MakeButton(manage, "Duplicate", "Duplicate", kButton, 16, make(&MapCreator::DuplicateButtonPressed));
  SceneObject* rename = MakeButton(manage, "Rename", "Rename", kButton, 16, make(&MapCreator::RenameButtonPressed));
  SceneObject* remove = MakeButton(manage, "Delete", "Delete", kButton, 16, make(&MapCreator::DeleteButtonPressed));
  SceneObject* publish =
      MakeButton(manage, "Publish", "Publish", kButton, 16, make(&MapCreator::OnPublishMapButtonPressed));
  SceneObject* update =
      MakeButton(manage, "Update", "Update", kButton, 16, make(&MapCreator::OnUpdateMapButtonPressed));

  SceneObject* settings = DefaultControls::CreateScrollView(panel, "Settings", Vec2(724.f, 280.f));
  // Ends at 344 + 276 = 620, level with the bottom of the map list at 100 + 520.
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
  // Play covers 40 to 270 from the right edge, so an offset of 290 leaves 20 between the two
  // buttons.
  RectOf(host).Place(Vec2(1.f, 0.f), Vec2(1.f, 0.f), Vec2(-290.f, 24.f), Vec2(240.f, 56.f));
  SceneObject* play = MakeButton(panel, "Play", "Play", kAccent, 26, call(&MapSelectionScreen::OnPlayButtonPressed));
  RectOf(play).Place(Vec2(1.f, 0.f), Vec2(1.f, 0.f), Vec2(-40.f, 24.f), Vec2(230.f, 56.f));

  screen->MaplistParent = content;
  // The catalogue is moved away here, so anything that reads the parameter must come before this
  // line.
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
  // Play is handed over as its Button component, whereas the other buttons are handed over as
  // scene objects.
  screen->PlayButton = play->GetComponent<ui::Button>();

  BuildWorkshopPanel();
  return settingRows;
}

void InstallMapSelection() {
  // Registers the function that builds the row, not a finished row, so this has to run before the
  // template is first requested.
  Resources::Register(MapSelectionScreen::kRowTemplate, MapIconSelection::BuildTemplate);
  // The map screen's single-player start reaches the central object.
  WorldSeams::Get().startSingleplayer.Install([] {
    // A failed start returns false to the map screen and leaves GameStarted as it was; the flag is
    // set only once the start has succeeded.
    if (!Networking::StartSingleplayer()) return false;
    ServerLobbyUi::GameStarted = true;
    return true;
  });
}

}  // namespace content
