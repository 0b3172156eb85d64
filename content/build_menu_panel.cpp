/*
 * Builds the build menu's widgets in code and wires them to the BuildMenu component already in the
 * scene. BuildBuildMenuPanel moves that object under the canvas and gives it two hidden windows,
 * one for blocks and map settings and one for materials. Control runs both ways: the builders
 * store tabs, lists, value labels and lighting sliders in the menu's fields, and the widgets'
 * callbacks call its methods. Those callbacks hold a Ref to the menu and test it before use, so a
 * widget that outlives the menu does nothing. The lists start empty; their rows are separate
 * templates, registered by InstallBuildMenuRows.
 */
#include "content/build_menu_panel.h"

#include <string>

#include "platform/render/light.h"
#include "platform/render/render_settings.h"
#include "platform/scene/resources.h"
#include "platform/scene/scene_object.h"
#include "platform/ui/button.h"
#include "platform/ui/default_controls.h"
#include "platform/ui/event_trigger.h"
#include "platform/ui/image.h"
#include "platform/ui/layout_group.h"
#include "platform/ui/slider.h"
#include "platform/ui/text.h"
#include "platform/ui/toggle.h"
#include "platform/ui/ui_rect.h"
#include "shell/localized_text.h"
#include "world/build_menu.h"
#include "world/build_menu_item.h"

using namespace engine;
using namespace engine::ui;

namespace content {
namespace {

const Color kInk{0.95f, 0.93f, 0.88f, 1.f};
const Color kWindow{0.08f, 0.09f, 0.11f, 0.9f};
const Color kButton{0.2f, 0.22f, 0.26f, 0.95f};
const Color kRow{0.15f, 0.16f, 0.19f, 0.95f};
const Color kOutline{0.91f, 0.49f, 0.16f, 1.f};
// The lists are sized from the row width: 480 plus 6 of padding on each side makes the 492 that
// RowList is given.
constexpr float kRowWidth = 480.f, kRowHeight = 56.f;

// The object must already have a UiRect, since the result is dereferenced unchecked.
UiRect& RectOf(SceneObject* o) {
  return *o->GetComponent<UiRect>();
}

// Top-left placement inside the parent, in its units.
void At(SceneObject* o, Vec2 topLeft, Vec2 size) {
  // Callers count y downwards from the top edge while the rect counts it upwards, hence the minus:
  // (12, 10) is placed at (12, -10).
  RectOf(o).Place(Vec2(0.f, 1.f), Vec2(0.f, 1.f), Vec2(topLeft.x, -topLeft.y), size);
}

// Pass localized = false for text that is filled in at run time, such as row names and slider
// values, so that no translation component is attached to it.
Text* Label(SceneObject* parent, const std::string& name, const std::string& text, Vec2 topLeft, Vec2 size,
            bool localized = true, TextAnchor align = TextAnchor::MiddleLeft) {
  SceneObject* o = DefaultControls::CreateText(parent, name, text, 18, align, size);
  At(o, topLeft, size);
  auto* label = o->GetComponent<Text>();
  label->color = kInk;
  // Lets a click on the words reach the row or panel behind them.
  label->raycastTarget = false;
  if (localized) o->AddComponent<LocalizedText>();
  return label;
}

// Takes any callable as the click handler. In this namespace the name hides the engine's Button
// component, which is why BuildRow has to write ui::Button.
template <class F>
SceneObject* Button(SceneObject* parent, const std::string& name, const std::string& label, Vec2 topLeft, Vec2 size,
                    F onClick) {
  SceneObject* o = DefaultControls::CreateButton(parent, name, label, onClick);
  At(o, topLeft, size);
  o->GetComponent<Image>()->color = kButton;
  auto* text = o->GetComponentInChildren<Text>(true);
  text->color = kInk;
  text->fontSize = 16;
  text->gameObject().AddComponent<LocalizedText>();
  return o;
}

// A frame of four strips around the row, shown while the row is selected.
SceneObject* Outline(SceneObject& row) {
  SceneObject* outline = DefaultControls::CreateRect(&row, "Outline");
  RectOf(outline).Stretch();
  const float w = 3.f;
  struct Strip {
    Vec2 min, max, pivot, size;
  };
  // Each strip is anchored along one edge, with size 0 on that axis so that it follows the row's
  // length and its pivot on the edge so that it grows inwards. The first one spans the row's full
  // 480 and covers the top 3 of its 56 units.
  const Strip strips[] = {
      {Vec2(0.f, 1.f), Vec2(1.f, 1.f), Vec2(0.5f, 1.f), Vec2(0.f, w)},
      {Vec2(0.f, 0.f), Vec2(1.f, 0.f), Vec2(0.5f, 0.f), Vec2(0.f, w)},
      {Vec2(0.f, 0.f), Vec2(0.f, 1.f), Vec2(0.f, 0.5f), Vec2(w, 0.f)},
      {Vec2(1.f, 0.f), Vec2(1.f, 1.f), Vec2(1.f, 0.5f), Vec2(w, 0.f)},
  };
  for (const Strip& s : strips) {
    SceneObject* strip = DefaultControls::CreateImage(outline, "Strip", kOutline);
    UiRect& r = RectOf(strip);
    r.SetAnchors(s.min, s.max);
    r.pivot = s.pivot;
    r.sizeDelta = s.size;
    r.anchoredPosition = Vec2(0.f);
    // The frame lies over the row and must not take its clicks.
    strip->GetComponent<Image>()->raycastTarget = false;
  }
  outline->SetActive(false);
  return outline;
}

// One row: the picture (first child), the name and the outline; a click
// selects the row's entry as the block or the material.
void BuildRow(SceneObject& root, bool material) {
  root.layer = kUiLayer;
  root.AddComponent<UiRect>()->sizeDelta = Vec2(kRowWidth, kRowHeight);
  // This background is also the surface that takes the click, as the name and the outline strips
  // ignore the pointer.
  root.AddComponent<Image>()->color = kRow;
  auto* item = root.AddComponent<BuildMenuItem>();
  SceneObject* picture = DefaultControls::CreateRect(&root, "Picture");
  // A square of 56 - 12 = 44, with 6 left free around it. The name then starts at 62 and is 412
  // wide, ending 6 short of the row's right edge.
  RectOf(picture).Place(Vec2(0.f, 0.5f), Vec2(0.f, 0.5f), Vec2(6.f, 0.f), Vec2(kRowHeight - 12.f));
  item->Name =
      Label(&root, "Name", "", Vec2(kRowHeight + 6.f, 0.f), Vec2(kRowWidth - kRowHeight - 12.f, kRowHeight), false);
  item->Outline = Outline(root);
  Ref<BuildMenuItem> self(item);
  // The flag is captured when the row is built, so a row keeps its kind for life and one handler
  // serves both templates.
  root.AddComponent<ui::Button>()->onClick += [self, material] {
    if (!self) return;
    if (material)
      self->OnClickedMaterial();
    else
      self->OnClicked();
  };
}

// A list of rows; its "Viewport/Content" is returned.
SceneObject* RowList(SceneObject* parent, const std::string& name, Vec2 topLeft, Vec2 size) {
  SceneObject* list = DefaultControls::CreateScrollView(parent, name, size);
  At(list, topLeft, size);
  list->GetComponent<Image>()->color = Color(1.f, 1.f, 1.f, 0.05f);
  // Relies on the scroll view's own child names and on its content having a vertical layout group;
  // neither is checked.
  SceneObject* rows = &list->transform().Find("Viewport/Content")->gameObject();
  auto* layout = rows->GetComponent<VerticalLayoutGroup>();
  layout->spacing = 6.f;
  layout->padding = Padding{6.f, 6.f, 6.f, 6.f};
  return rows;
}

// Stacks the caption over the slider, with an optional value label 10 units to the slider's right.
// That label starts blank and is returned through valueLabel; with null none is made.
Slider* LabelledSlider(SceneObject* parent, const std::string& name, const std::string& caption, Vec2 topLeft,
                       float min, float max, float value, bool whole, Text** valueLabel = nullptr) {
  Label(parent, name + "Caption", caption, topLeft, Vec2(200.f, 26.f));
  SceneObject* o = DefaultControls::CreateSlider(parent, name, min, max, value);
  At(o, topLeft + Vec2(0.f, 30.f), Vec2(180.f, 24.f));
  auto* slider = o->GetComponent<Slider>();
  slider->wholeNumbers = whole;
  // Given again because the slider was created before wholeNumbers was set. Callers add their
  // handlers to the returned slider, so this start value doesn't reach the menu.
  slider->SetValue(value, false);
  if (valueLabel)
    *valueLabel =
        Label(parent, name + "Value", "", topLeft + Vec2(190.f, 27.f), Vec2(60.f, 30.f), false, TextAnchor::MiddleLeft);
  return slider;
}

Toggle* LabelledToggle(SceneObject* parent, const std::string& name, const std::string& caption, Vec2 topLeft,
                       bool on) {
  SceneObject* o = DefaultControls::CreateToggle(parent, name, caption, on);
  At(o, topLeft, Vec2(230.f, 28.f));
  // The toggle's "Label" child must exist; it is used without a check.
  auto* label = o->transform().Find("Label")->gameObject().GetComponent<Text>();
  label->color = kInk;
  label->fontSize = 16;
  label->gameObject().AddComponent<LocalizedText>();
  auto* toggle = o->GetComponent<Toggle>();
  toggle->SetIsOn(on, false);
  return toggle;
}

// The anchor serves as the pivot too, so the position is a margin from that screen edge: (0, 0.5)
// with x 16 sits 16 inside the left edge, (1, 0.5) with x -16 as far inside the right one. The
// window stays hidden until something activates it.
SceneObject* Window(SceneObject* parent, const std::string& name, Vec2 anchor, Vec2 position, Vec2 size) {
  SceneObject* w = DefaultControls::CreateImage(parent, name, kWindow, size);
  RectOf(w).Place(anchor, anchor, position, size);
  w->SetActive(false);
  return w;
}

// Sliders and toggles take their start values from the menu's current fields, so those must be set
// before this runs.
void BuildBlockPanel(SceneObject* menuObject, BuildMenu& menu) {
  Ref<BuildMenu> m(&menu);
  SceneObject* panel = Window(menuObject, "BuildPanel", Vec2(0.f, 0.5f), Vec2(16.f, 0.f), Vec2(780.f, 640.f));
  Button(panel, "BuildingTabButton", "Building", Vec2(12.f, 10.f), Vec2(150.f, 40.f), [m] {
    if (m) m->OpenBuildingTab();
  });
  Button(panel, "MapSettingsTabButton", "Map settings", Vec2(170.f, 10.f), Vec2(170.f, 40.f), [m] {
    if (m) m->OpenMapSettingsTab();
  });
  Button(panel, "Close", "X", Vec2(728.f, 10.f), Vec2(40.f, 40.f), [m] {
    if (m) m->ToggleMenu();
  });

  SceneObject* tab = DefaultControls::CreateRect(panel, "BuildingTab");
  // Keeps the top 60 units clear for the tab and close buttons, which end at 50.
  RectOf(tab).Stretch(Vec2(0.f), Vec2(0.f, 60.f));
  menu.BuildingTab = tab;
  // Only the position in this array reaches SortBlocks, so reordering the names would make the
  // buttons sort by the wrong category.
  const char* categories[] = {"Blocks", "Props", "Other", "Vehicles", "Road"};
  for (int i = 0; i < 5; ++i)
    Button(tab, std::string("Category") + categories[i], categories[i], Vec2(12.f + 98.f * float(i), 0.f),
           Vec2(92.f, 36.f), [m, i] {
             if (m) m->SortBlocks(i);
           });
  menu.Content = RowList(tab, "Blocks", Vec2(12.f, 44.f), Vec2(kRowWidth + 12.f, 520.f));

  SceneObject* side = DefaultControls::CreateRect(tab, "Settings");
  // The list ends at 12 + 492 = 504, so starting at 520 leaves a gap of 16.
  RectOf(side).Stretch(Vec2(kRowWidth + 40.f, 0.f), Vec2(0.f));
  Text* thicknessValue = nullptr;
  // The slider works in whole tenths of the thickness: a BlockThickness of 1 starts it at 10, and
  // its range of 1 to 30 matches 0.1 to 3.
  Slider* thickness = LabelledSlider(side, "ThicknessSlider", "Thickness", Vec2(0.f, 0.f), 1.f, 30.f,
                                     menu.BlockThickness * 10.f, true, &thicknessValue);
  menu.BlockThicknessText = thicknessValue;
  Ref<Slider> thicknessRef(thickness);
  // The menu wants the slider itself and not the new value, so the handler needs a second Ref and
  // tests both.
  thickness->onValueChanged += [m, thicknessRef](float) {
    if (m && thicknessRef) m->SetThickness(*thicknessRef);
  };
  Text* rotationValue = nullptr;
  // The slider shows twice rotationValue: a stored 45 starts it at 90.
  Slider* rotation = LabelledSlider(side, "RotationSlider", "Rotation step", Vec2(0.f, 64.f), 1.f, 180.f,
                                    menu.rotationValue * 2.f, true, &rotationValue);
  menu.RotationText = rotationValue;
  Ref<Slider> rotationRef(rotation);
  rotation->onValueChanged += [m, rotationRef](float) {
    if (m && rotationRef) m->SetRotationValue(*rotationRef);
  };
  // The start values were set before the handlers existed and the value labels are still blank, so
  // both setters are called once by hand. This has to follow the assignment of the two text fields
  // above.
  if (m) {
    m->SetThickness(*thickness);
    m->SetRotationValue(*rotation);
  }

  LabelledToggle(side, "SnappingToggle", "Snapping", Vec2(0.f, 132.f), menu.Snapping)->onValueChanged += [m](bool on) {
    if (m) m->ToggleSnapping(on);
  };
  LabelledToggle(side, "RotateWithPlayerToggle", "Rotate with player", Vec2(0.f, 164.f), menu.RotateWithPlayer)
      ->onValueChanged += [m](bool on) {
    if (m) m->ToggleRotateWithPlayer(on);
  };
  LabelledToggle(side, "AlwaysFaceUpToggle", "Always face up", Vec2(0.f, 196.f), menu.AlwaysFaceUp)->onValueChanged +=
      [m](bool on) {
        if (m) m->ToggleAlwaysFaceUp(on);
      };

  Button(side, "RotateLeft", "<", Vec2(0.f, 236.f), Vec2(52.f, 40.f), [m] {
    if (m) m->Rotate(false);
  });
  Button(side, "RotateRight", ">", Vec2(58.f, 236.f), Vec2(52.f, 40.f), [m] {
    if (m) m->Rotate(true);
  });
  Button(side, "RotationAxis", "Axis", Vec2(116.f, 236.f), Vec2(70.f, 40.f), [m] {
    if (m) m->SwitchRotationAxis();
  });
  Button(side, "Reset", "Reset", Vec2(192.f, 236.f), Vec2(60.f, 40.f), [m] {
    if (m) m->ResetTranslationAndRotation();
  });

  // Held while pressed, by touch or mouse: the ghost moves while they are down.
  using Key = void (BuildMenu::*)(bool);
  const struct {
    const char* label;
    Key key;
  } keys[] = {{"T", &BuildMenu::TouchKeyT}, {"Y", &BuildMenu::TouchKeyY}, {"U", &BuildMenu::TouchKeyU},
              {"G", &BuildMenu::TouchKeyG}, {"H", &BuildMenu::TouchKeyH}, {"J", &BuildMenu::TouchKeyJ}};
  for (int i = 0; i < 6; ++i) {
    // A plain image with an event trigger, because a button reports only the finished click and
    // these keys need press and release separately.
    SceneObject* b = DefaultControls::CreateImage(side, std::string("TouchKey") + keys[i].label, kButton);
    At(b, Vec2(42.f * float(i % 3), 288.f + 44.f * float(i / 3)), Vec2(38.f, 38.f));
    SceneObject* t = DefaultControls::CreateText(b, "Text", keys[i].label, 16, TextAnchor::MiddleCenter);
    RectOf(t).Stretch();
    t->GetComponent<Text>()->color = kInk;
    t->GetComponent<Text>()->raycastTarget = false;
    auto* trigger = b->AddComponent<EventTrigger>();
    // Copied into the handlers by value, as the table is gone once this function returns.
    const Key key = keys[i].key;
    trigger->onPointerDown += [m, key](const PointerEventData&) {
      if (m) (m.get()->*key)(true);
    };
    // Must mirror the press handler: without the false the menu would go on treating the key as
    // held.
    trigger->onPointerUp += [m, key](const PointerEventData&) {
      if (m) (m.get()->*key)(false);
    };
  }

  Button(side, "PaintLookingAt", "Paint", Vec2(0.f, 388.f), Vec2(80.f, 44.f), [m] {
    if (m) m->PaintLookingAt();
  });
  Button(side, "DestroyLookingAt", "Destroy", Vec2(86.f, 388.f), Vec2(86.f, 44.f), [m] {
    if (m) m->DestroylookingAt();
  });
  Button(side, "Undo", "Undo", Vec2(178.f, 388.f), Vec2(76.f, 44.f), [m] {
    if (m) m->Undo();
  });

  // The map's lighting, the host's alone (the tab does not open for clients).
  SceneObject* settings = DefaultControls::CreateRect(panel, "MapSettingsTab");
  RectOf(settings).Stretch(Vec2(0.f), Vec2(0.f, 60.f));
  // Hidden at first, so the building tab is the one showing when the window opens.
  settings->SetActive(false);
  menu.MapSettingsTab = settings;
  const render::RenderSettings& scene = render::RenderSettings::Current();
  Slider* env = LabelledSlider(settings, "EnvLightingIntensitySlider", "Ambient light", Vec2(24.f, 20.f), 0.f, 2.f,
                               scene.ambientIntensity, false);
  const render::Light* sun = scene.sun.get();
  // A scene without a sun starts the slider at 1.
  Slider* sunSlider = LabelledSlider(settings, "SunIntensitySlider", "Sun", Vec2(24.f, 90.f), 0.f, 3.f,
                                     sun ? sun->intensity : 1.f, false);
  menu.EnvLightingIntensitySlider = env;
  menu.SunIntensitySlider = sunSlider;
  // Attached after the sliders took the scene's own values and with no first call, unlike
  // thickness and rotation, so building the panel leaves the lighting as it is.
  env->onValueChanged += [m](float value) {
    if (m) m->EnvIntensitySliderMoved(value);
  };
  sunSlider->onValueChanged += [m](float value) {
    if (m) m->SunIntensitySliderMoved(value);
  };
}

void BuildMaterialPanel(SceneObject* menuObject, BuildMenu& menu) {
  Ref<BuildMenu> m(&menu);
  SceneObject* panel = Window(menuObject, "MaterialPanel", Vec2(1.f, 0.5f), Vec2(-16.f, 0.f), Vec2(520.f, 640.f));
  Label(panel, "Title", "Materials", Vec2(16.f, 10.f), Vec2(300.f, 40.f));
  Button(panel, "Close", "X", Vec2(468.f, 10.f), Vec2(40.f, 40.f), [m] {
    if (m) m->ToggleMaterialMenu();
  });
  // The list fills the window below the title: 60 + 566 leaves 14 at the bottom, the same margin
  // as at the sides.
  menu.MaterialContent = RowList(panel, "Materials", Vec2(14.f, 60.f), Vec2(kRowWidth + 12.f, 566.f));
}

}  // namespace

// Has to run before rows are loaded by these paths. Both templates share one builder and differ
// only in which click method they call.
void InstallBuildMenuRows() {
  Resources::Register(std::string(BuildMenuItem::kBlockTemplate), [](SceneObject& root) { BuildRow(root, false); });
  Resources::Register(std::string(BuildMenuItem::kMaterialTemplate), [](SceneObject& root) { BuildRow(root, true); });
}

// Does nothing when the scene has no "BuildMenu" object or it lacks the component. Call it once
// per menu, since each call adds another pair of windows.
void BuildBuildMenuPanel(SceneObject& canvas) {
  SceneObject* menuObject = SceneObject::Find("BuildMenu");
  BuildMenu* menu = menuObject ? menuObject->GetComponent<BuildMenu>() : nullptr;
  if (!menu) return;
  // Parented before the rect is stretched, so that the canvas is the area it fills and the
  // windows' edge anchors refer to the canvas edges.
  menuObject->transform().SetParent(&canvas.transform(), false);
  menuObject->layer = kUiLayer;
  menuObject->AddComponent<UiRect>()->Stretch();
  // First child the block panel, second the material panel.
  BuildBlockPanel(menuObject, *menu);
  BuildMaterialPanel(menuObject, *menu);
}

}  // namespace content
