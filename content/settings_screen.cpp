// The settings screen of scene 0 and of every map scene: a window with the
// title (tapped for the hidden debug sequence), the master volume, the
// scroll view of setting rows and the close button; and the templates of its
// rows: a setting, a section label and a volume slider.
#include <functional>
#include <string>

#include "content/content.h"
#include "content/menu_style.h"
#include "platform/scene/resources.h"
#include "platform/scene/scene_object.h"
#include "platform/ui/button.h"
#include "platform/ui/default_controls.h"
#include "platform/ui/image.h"
#include "platform/ui/layout_group.h"
#include "platform/ui/slider.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_rect.h"
#include "shell/localized_text.h"
#include "shell/settings_manager.h"
#include "shell/ui_setting_instance.h"
#include "shell/volume_slider.h"

namespace content {
namespace {
using namespace engine;
using namespace engine::ui;
using namespace content::menu_style;

// Above the menu's screens and the game's controls, under the loading overlay and the log console.
constexpr int kSortingOrder = 50;
// The scroll view is made 20 units wider than this, 700, and its column pads 10 on each side, so a
// row fills the 680 left between; change the three together.
constexpr float kRowWidth = 680.f;

const Color kWindow{0.12f, 0.13f, 0.16f, 0.98f};
const Color kRow{1.f, 1.f, 1.f, 0.06f};
const Color kBox{0.23f, 0.25f, 0.30f, 1.f};

// Callers use the result at once without a test, so the object must already hold a Text, even when
// its label is empty, as the tick box's is.
Text* TextOf(SceneObject* o) {
  return o->GetComponentInChildren<Text>(true);
}

// The text is created with zero size, so the caller must stretch its rect afterwards, as each use
// below does.
SceneObject* Label(SceneObject* parent, const std::string& name, const std::string& text, int size, TextAnchor align,
                   const Color& color) {
  SceneObject* o = DefaultControls::CreateText(parent, name, text, size, align, Vec2(0.f));
  o->GetComponent<Text>()->color = color;
  return o;
}

// The button has no place or size of its own until the caller calls Place on its rect. The box
// colour is a default that a caller may override afterwards, as the close button does.
SceneObject* SmallButton(SceneObject* parent, const std::string& name, const std::string& label,
                         std::function<void()> onClick) {
  SceneObject* b = DefaultControls::CreateButton(parent, name, label, std::move(onClick));
  b->GetComponent<Image>()->color = kBox;
  Text* text = TextOf(b);
  text->fontSize = 24;
  text->color = kInk;
  return b;
}

// A row: its name on the left; on the right either a tick box or the chosen
// option between previous and next.
void BuildSettingRow(SceneObject& root) {
  root.layer = kUiLayer;
  root.AddComponent<UiRect>()->sizeDelta = Vec2(kRowWidth, 56.f);
  root.AddComponent<Image>()->color = kRow;
  auto* row = root.AddComponent<UiSettingInstance>();
  // The press handlers keep this Ref rather than the raw pointer and test it at each press, so a
  // press does nothing once the row is gone.
  Ref<UiSettingInstance> self(row);

  SceneObject* name = Label(&root, "OptionName", "", 20, TextAnchor::MiddleLeft, kInk);
  // The insets leave 680 - 16 - 340 = 324 units for the name. The 340 on the right clears the
  // 300-wide option list and its 16 margin, with 24 to spare.
  RectOf(name).Stretch(Vec2(16.f, 0.f), Vec2(340.f, 0.f));
  row->OptionName = name->GetComponent<Text>();

  SceneObject* box = SmallButton(&root, "Checkbox", "", [self] {
    if (self) self->OnTicked();
  });
  // The tick box and the option list are anchored to the same spot on the right edge, so they
  // overlap. Both are built for every row and neither is hidden here; the row component receives
  // both.
  RectOf(box).Place(Vec2(1.f, 0.5f), Vec2(1.f, 0.5f), Vec2(-16.f, 0.f), Vec2(40.f, 40.f));
  SceneObject* tick = DefaultControls::CreateImage(box, "Tick", kAccent, Vec2(24.f));
  // The tick lies over the middle of its box and would otherwise take the press meant for the
  // button below it.
  tick->GetComponent<Image>()->raycastTarget = false;
  row->Checkbox = box;
  row->Tick = tick;

  SceneObject* list = DefaultControls::CreateRect(&root, "OptionList");
  RectOf(list).Place(Vec2(1.f, 0.5f), Vec2(1.f, 0.5f), Vec2(-16.f, 0.f), Vec2(300.f, 40.f));
  SceneObject* previous = SmallButton(list, "Previous", "<", [self] {
    if (self) self->SelectPreviousOption();
  });
  RectOf(previous).Place(Vec2(0.f, 0.5f), Vec2(0.f, 0.5f), Vec2(0.f), Vec2(40.f, 40.f));
  SceneObject* selected = Label(list, "SelectedOption", "", 20, TextAnchor::MiddleCenter, kInk);
  // The 44 on each side clears the 40-wide arrow buttons with a gap of 4, leaving 300 - 88 = 212
  // units for the option's text.
  RectOf(selected).Stretch(Vec2(44.f, 0.f), Vec2(44.f, 0.f));
  row->SelectedOptionLabel = selected->GetComponent<Text>();
  SceneObject* next = SmallButton(list, "Next", ">", [self] {
    if (self) self->SelectNextOption();
  });
  RectOf(next).Place(Vec2(1.f, 0.5f), Vec2(1.f, 0.5f), Vec2(0.f), Vec2(40.f, 40.f));
  row->OptionList = list;
}

// A section heading between the rows.
void BuildLabelRow(SceneObject& root) {
  root.layer = kUiLayer;
  root.AddComponent<UiRect>()->sizeDelta = Vec2(kRowWidth, 44.f);
  SceneObject* text = Label(&root, "Text", "", 22, TextAnchor::LowerLeft, kAccent);
  RectOf(text).Stretch(Vec2(8.f, 4.f), Vec2(8.f, 0.f));
}

// "Volume" and the master-volume slider.
void BuildAudioSlider(SceneObject& root) {
  root.layer = kUiLayer;
  root.AddComponent<UiRect>()->sizeDelta = Vec2(kRowWidth, 56.f);
  SceneObject* name = Label(&root, "Label", "Volume", 20, TextAnchor::MiddleLeft, kInk);
  RectOf(name).Stretch(Vec2(16.f, 0.f), Vec2(340.f, 0.f));
  name->AddComponent<LocalizedText>();
  SceneObject* slider = DefaultControls::CreateSlider(&root, "Slider", 0.f, 1.f, 1.f);
  RectOf(slider).Place(Vec2(1.f, 0.5f), Vec2(1.f, 0.5f), Vec2(-16.f, 0.f), Vec2(300.f, 32.f));
  // These three lookups go by the child paths that CreateSlider gives its parts and use the result
  // untested, so renaming a part there breaks this builder.
  slider->transform().Find("Background")->gameObject().GetComponent<Image>()->color = kBox;
  slider->transform().Find("Fill Area/Fill")->gameObject().GetComponent<Image>()->color = kAccent;
  slider->transform().Find("Handle")->gameObject().GetComponent<Image>()->color = kInk;
  root.AddComponent<VolumeSlider>();
}

}  // namespace

// Must run before BuildSettingsScreen, which instantiates the volume slider's template while it
// builds the window and does not test whether it was found. The other two templates are only
// registered here, and no row is made from them in this builder.
void InstallSettingsScreen() {
  Resources::Register(SettingsManager::kSettingTemplate, BuildSettingRow);
  Resources::Register(SettingsManager::kLabelTemplate, BuildLabelRow);
  Resources::Register(SettingsManager::kAudioSliderTemplate, BuildAudioSlider);
}

// Builds the whole canvas in one go and returns the manager that sits on its root, so the pointer
// lives as long as that object. The two effect objects are just handed on to the manager.
SettingsManager* BuildSettingsScreen(SceneObject* colorAdjPp, SceneObject* bloomPp) {
  SceneObject* root = DefaultControls::CreateCanvas("Settings", kSortingOrder, kReference);
  auto* settings = root->AddComponent<SettingsManager>();
  Ref<SettingsManager> self(settings);
  settings->ColorAdjPp = colorAdjPp;
  settings->BloomPp = bloomPp;

  // The panel is the first child; it covers the screen so nothing under it takes a press.
  SceneObject* panel = DefaultControls::CreatePanel(root, "SettingsPanel", Color(0.f, 0.f, 0.f, 0.6f));
  SceneObject* window = DefaultControls::CreateImage(panel, "Window", kWindow, Vec2(760.f, 680.f));
  SceneObject* bar = DefaultControls::CreateImage(window, "Accent", kAccent);
  // Anchored to both top corners with its pivot on the top edge, the bar takes its width from the
  // window: a sizeDelta of 0 across means exactly as wide, and 6 is its height.
  RectOf(bar).SetAnchors(Vec2(0.f, 1.f), Vec2(1.f, 1.f));
  RectOf(bar).pivot = Vec2(0.5f, 1.f);
  RectOf(bar).anchoredPosition = Vec2(0.f);
  RectOf(bar).sizeDelta = Vec2(0.f, 6.f);

  SceneObject* title = DefaultControls::CreateButton(window, "Title", "Settings", [self] {
    if (self) self->Estr();
  });
  RectOf(title).Place(Vec2(0.5f, 1.f), Vec2(0.5f, 1.f), Vec2(0.f, -16.f), Vec2(400.f, 48.f));
  // The clear background makes the title look like plain text although it is a button.
  title->GetComponent<Image>()->color = Color::Clear();
  Text* titleText = TextOf(title);
  titleText->fontSize = 32;
  titleText->color = kInk;
  // LocalizedText goes on the object that holds the Text, not on the button around it; the same
  // holds for the close button.
  titleText->gameObject().AddComponent<LocalizedText>();

  // The slider is placed in the window itself, above the scroll view, so it stays put while the
  // rows scroll. It spans 72 to 128 below the top, the scroll view 136 to 576, and the close
  // button starts at 680 - 20 - 52 = 608.
  SceneObject* volume = Instantiate(*Resources::Load(SettingsManager::kAudioSliderTemplate), &window->transform());
  RectOf(volume).Place(Vec2(0.5f, 1.f), Vec2(0.5f, 1.f), Vec2(0.f, -72.f), Vec2(kRowWidth, 56.f));

  SceneObject* scroll = DefaultControls::CreateScrollView(window, "Rows", Vec2(kRowWidth + 20.f, 440.f));
  RectOf(scroll).Place(Vec2(0.5f, 1.f), Vec2(0.5f, 1.f), Vec2(0.f, -136.f), Vec2(kRowWidth + 20.f, 440.f));
  scroll->GetComponent<Image>()->color = Color(0.f, 0.f, 0.f, 0.25f);
  SceneObject* content = &scroll->transform().Find("Viewport/Content")->gameObject();
  auto* column = content->GetComponent<VerticalLayoutGroup>();
  column->spacing = 6.f;
  column->padding = Padding{10.f, 10.f, 10.f, 10.f};
  // Whatever is put under this object is stacked by its VerticalLayoutGroup, so rows need a size
  // but no position.
  settings->SettingsParent = content;

  SceneObject* close = SmallButton(window, "Close", "Back", [self] {
    if (self) self->CloseSettings();
  });
  RectOf(close).Place(Vec2(0.5f, 0.f), Vec2(0.5f, 0.f), Vec2(0.f, 20.f), Vec2(220.f, 52.f));
  close->GetComponent<Image>()->color = kAccent;
  TextOf(close)->gameObject().AddComponent<LocalizedText>();
  return settings;
}

}  // namespace content
