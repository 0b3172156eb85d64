/*
 * Builds the on-screen controls in code and wires them to one UiButtons component on the canvas.
 * PanelBuilder makes a control, places it by anchor and offset, and binds its press and release to
 * UiButtons methods; BuildButtonPanel and its Build helpers call it and store the results in
 * UiButtons fields. Siblings created later are drawn over earlier ones, so the order of calls is
 * also the stacking order. What hangs under PlayerInterface hides with it, while direct children
 * of the canvas stay. Windows and situational buttons are built completely and then switched off.
 */
#include "content/maps/button_panel.h"

#include <algorithm>
#include <string>
#include <vector>

#include "actors/desktop_keys.h"
#include "actors/fixed_touch_field.h"
#include "actors/gps.h"
#include "actors/touch_field_passtrough.h"
#include "actors/ui_buttons.h"
#include "actors/vehicle_ui.h"
#include "content/weapon_picker.h"
#include "platform/render/texture.h"
#include "platform/scene/scene_object.h"
#include "platform/ui/default_controls.h"
#include "platform/ui/event_trigger.h"
#include "platform/ui/image.h"
#include "platform/ui/input_field.h"
#include "platform/ui/text.h"
#include "platform/ui/toggle.h"
#include "platform/ui/ui_rect.h"
#include "shell/language_manager.h"
#include "shell/localized_text.h"

using namespace engine;
using namespace engine::ui;

namespace content::maps {

// Opacity comes from two one-pixel ramps over the distance d from the centre. With size 128, rim 5
// and fill 0.22 the radius is 64: near the middle alpha is 0.22, stored as 56; from d = 60 to 63
// it is 1; at 63.5 it is 0.5; from 64 outwards it is 0.
std::shared_ptr<render::Texture> RoundTexture(int size, float rim, float fill) {
  auto texture = std::make_shared<render::Texture>(size, size);
  std::vector<uint8_t>& pixels = texture->pixels();
  const float r = float(size) * 0.5f;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Distances are taken from pixel centres, hence the added halves; without them the circle
      // would sit half a pixel off the middle of the texture.
      const float d = glm::length(Vec2(float(x) + 0.5f, float(y) + 0.5f) - Vec2(r));
      const float inside = Clamp01(r - d);
      // A rim of 0 keeps this at 0 throughout the circle, which leaves a plain disc of `fill`; a
      // fill of 0 leaves only the ring.
      const float onRim = Clamp01(d - (r - rim));
      const float alpha = inside * (fill + (1.f - fill) * onRim);
      uint8_t* p = &pixels[size_t(y * size + x) * 4];
      // White even where the pixel is clear, so the colour comes from the image's tint alone and
      // the smoothed edge has no dark fringe.
      p[0] = p[1] = p[2] = 255;
      p[3] = uint8_t(RoundToInt(alpha * 255.f));
    }
  // The pixels were changed in place through the reference above, so the texture has to be told
  // about it.
  texture->MarkDirty();
  return texture;
}

namespace {

using Handler = void (UiButtons::*)();

// Screen corners and edges as anchors (the pivot is the rectangle's centre).
constexpr Vec2 kBottomLeft{0.f, 0.f}, kBottomRight{1.f, 0.f}, kTopLeft{0.f, 1.f}, kTopRight{1.f, 1.f};
constexpr Vec2 kTop{0.5f, 1.f}, kBottom{0.5f, 0.f}, kCentre{0.5f, 0.5f}, kRight{1.f, 0.5f}, kLeft{0.f, 0.5f};

const Color kInk{1.f, 1.f, 1.f, 0.92f};
// The tint's alpha multiplies the picture's: a button's rim shows at 0.6, its middle at 0.6 x
// 0.22, about 0.13, so the scene stays visible through it.
const Color kButtonTint{1.f, 1.f, 1.f, 0.6f};
const Color kFireTint{1.f, 0.45f, 0.35f, 0.75f};
const Color kPanel{0.08f, 0.09f, 0.11f, 0.82f};
const Color kHealth{0.25f, 0.86f, 0.35f, 1.f};

// The object must already have a UiRect, since the pointer is dereferenced unchecked.
UiRect& RectOf(SceneObject* o) {
  return *o->GetComponent<UiRect>();
}

// A red rim that fades towards the middle of the screen: the blood overlay.
std::shared_ptr<render::Texture> Vignette(int width, int height) {
  auto texture = std::make_shared<render::Texture>(width, height);
  std::vector<uint8_t>& pixels = texture->pixels();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Both axes run from -1 to 1 whatever the picture's proportions, so the clear area is an
      // ellipse that follows the screen's shape once stretched over it.
      const Vec2 p((float(x) + 0.5f) / float(width) * 2.f - 1.f, (float(y) + 0.5f) / float(height) * 2.f - 1.f);
      // Clear up to a length of 0.55 and full from 1.3. The middle of a screen edge, at about 1,
      // gives 0.6 and an alpha near 138; a corner, at about 1.41, is clamped to 1 and gets 230.
      const float edge = Clamp01((glm::length(p) - 0.55f) / 0.75f);
      uint8_t* px = &pixels[size_t(y * width + x) * 4];
      px[0] = 200;
      px[1] = px[2] = 0;
      px[3] = uint8_t(RoundToInt(edge * 230.f));
    }
  texture->MarkDirty();
  return texture;
}

// Lives only while the panel is being built, so plain pointers to the panel and the look area are
// enough here; the bound handlers keep a reference of their own. Positions run from the anchor to
// the control's centre with y upwards, so a control at the right or top edge has a negative offset
// there.
class PanelBuilder {
 public:
  PanelBuilder(UiButtons& panel, FixedTouchField& field) : panel_(&panel), field_(&field) {}

  // An empty rectangle as large as its parent. Children can use the same edge anchors as on the
  // parent, and switching the group off hides them together.
  SceneObject* Group(SceneObject* parent, const std::string& name) {
    SceneObject* o = DefaultControls::CreateRect(parent, name);
    RectOf(o).Stretch();
    return o;
  }

  // Pass `localized` as false for text that is written at run time, such as counters and messages;
  // those labels get no LocalizedText component, which is meant for fixed captions.
  Text* Label(SceneObject* parent, const std::string& name, const std::string& text, int fontSize, Vec2 anchor,
              Vec2 position, Vec2 size, TextAnchor align = TextAnchor::MiddleCenter, bool localized = true) {
    SceneObject* o = DefaultControls::CreateText(parent, name, text, fontSize, align, size);
    RectOf(o).Place(anchor, Vec2(0.5f), position, size);
    auto* label = o->GetComponent<Text>();
    label->color = kInk;
    label->shadow = true;
    if (localized) o->AddComponent<LocalizedText>();
    return label;
  }

  // A round button with a short label, bound by press and, when given, by release.
  SceneObject* Round(SceneObject* parent, const std::string& name, const std::string& label, Vec2 anchor, Vec2 position,
                     float diameter, Handler down, Handler up = nullptr, const Color& tint = kButtonTint) {
    SceneObject* o = DefaultControls::CreateImage(parent, name, tint, Vec2(diameter));
    RectOf(o).Place(anchor, Vec2(0.5f), position, Vec2(diameter));
    o->GetComponent<Image>()->sprite = disc_;
    // A fifth of the diameter, but at least 14 to stay readable: 150 gives 30, while 56 would give
    // 11 and is raised to 14. An empty label creates no text child, which leaves room for a
    // caption added by the caller, as the heal button does.
    if (!label.empty()) Caption(o, label, std::max(14, int(diameter * 0.2f)));
    Bind(o, down, up);
    return o;
  }

  // A square-cornered button (windows, menus).
  SceneObject* Box(SceneObject* parent, const std::string& name, const std::string& label, Vec2 anchor, Vec2 position,
                   Vec2 size, Handler down, Handler up = nullptr) {
    SceneObject* o = DefaultControls::CreateImage(parent, name, Color(0.2f, 0.22f, 0.26f, 0.9f), size);
    RectOf(o).Place(anchor, Vec2(0.5f), position, size);
    Caption(o, label, 18);
    Bind(o, down, up);
    return o;
  }

  // The text is stretched over the button, so it stays centred whatever the button's size.
  void Caption(SceneObject* button, const std::string& label, int fontSize, bool localized = true) {
    SceneObject* t = DefaultControls::CreateText(button, "Text", label, fontSize, TextAnchor::MiddleCenter);
    RectOf(t).Stretch();
    t->GetComponent<Text>()->color = kInk;
    if (localized) t->AddComponent<LocalizedText>();
  }

  // The fire buttons also look: a drag that starts on them turns the view.
  void PassLook(SceneObject* button) { button->AddComponent<TouchFieldPasstrough>()->touchfield = field_; }

  const std::shared_ptr<render::Texture>& disc() const { return disc_; }

 private:
  // With neither handler given, no trigger is added at all. The chat, destroy and paint buttons
  // rely on this: they are created unbound, for other code to attach its own behaviour.
  void Bind(SceneObject* o, Handler down, Handler up) {
    if (!down && !up) return;
    auto* trigger = o->AddComponent<EventTrigger>();
    // Each handler captures this reference by value and checks it on every event, so a press that
    // arrives after the panel is gone does nothing. Capturing the builder itself would leave a
    // dangling pointer once BuildButtonPanel returns.
    const Ref<UiButtons> panel(panel_);
    if (down)
      trigger->onPointerDown += [panel, down](const PointerEventData&) {
        if (UiButtons* p = panel.get()) (p->*down)();
      };
    if (up)
      trigger->onPointerUp += [panel, up](const PointerEventData&) {
        if (UiButtons* p = panel.get()) (p->*up)();
      };
  }

  UiButtons* panel_;
  FixedTouchField* field_;
  // One picture shared by all the round buttons and scaled to each diameter; a button differs only
  // in its tint.
  std::shared_ptr<render::Texture> disc_ = RoundTexture(128, 5.f, 0.22f);
};

// The driving controls, grouped under the living player's interface so that they also disappear
// with it. UiButtons receives the group, crosshair and health fill, while VehicleUi receives the
// individual controls that it has to reach separately.
void BuildVehicleUi(PanelBuilder& b, UiButtons& p, SceneObject* hud) {
  SceneObject* car = b.Group(hud, "CarUi");
  auto* buttons = car->AddComponent<VehicleUi>();
  p.CarUi = car;
  b.Round(car, "AccelerateButton", "▲", kBottomRight, Vec2(-120.f, 250.f), 110.f, &UiButtons::CarAccelerateDown,
          &UiButtons::CarAccelerateUp);
  b.Round(car, "DecelerateButton", "▼", kBottomRight, Vec2(-120.f, 110.f), 110.f, &UiButtons::CarDecelerateDown,
          &UiButtons::CarDecelerateUp);
  // The two steering buttons get a parent of their own so that they can be switched as one. In its
  // width of 260 they cover 5 to 95 and 165 to 255, which leaves a gap of 70 between them.
  SceneObject* rotate = DefaultControls::CreateRect(car, "RotateButtons", Vec2(260.f, 100.f));
  RectOf(rotate).Place(kBottom, Vec2(0.5f), Vec2(0.f, 150.f), Vec2(260.f, 100.f));
  b.Round(rotate, "RotateLeftButton", "◄", kLeft, Vec2(50.f, 0.f), 90.f, &UiButtons::CarDeaccelerateSideDown,
          &UiButtons::CarDeaccelerateSideUp);
  b.Round(rotate, "RotateRightButton", "►", kRight, Vec2(-50.f, 0.f), 90.f, &UiButtons::CarAccelerateSideDown,
          &UiButtons::CarAccelerateSideUp);
  SceneObject* shoot = b.Round(car, "VehicleShootButton", "Fire", kBottomRight, Vec2(-270.f, 180.f), 120.f,
                               &UiButtons::VehicleShootDown, &UiButtons::VehicleShootUp, kFireTint);
  b.PassLook(shoot);
  // A second fire button at the left edge, bound to the same handlers as the right one, so either
  // thumb can shoot.
  SceneObject* leftShoot = b.Round(car, "VehicleLeftShootButton", "Fire", kLeft, Vec2(110.f, 60.f), 110.f,
                                   &UiButtons::VehicleShootDown, &UiButtons::VehicleShootUp, kFireTint);
  b.PassLook(leftShoot);
  SceneObject* brake = b.Round(car, "BrakeButton", "Brake", kBottomRight, Vec2(-270.f, 60.f), 90.f,
                               &UiButtons::CarBrakeDown, &UiButtons::CarBrakeUp);
  SceneObject* resupply =
      b.Round(car, "VehicleResupplyButton", "Ammo", kRight, Vec2(-80.f, 60.f), 80.f, &UiButtons::VehicleResupply);
  // Where the flashlight button is on foot.
  b.Round(car, "ExitVehicleButton", "Exit", kTopRight, Vec2(-60.f, -60.f), 80.f, &UiButtons::ExitVehicleButton);
  SceneObject* aim = DefaultControls::CreateImage(car, "VehicleCrosshair", Color(1.f, 1.f, 1.f, 0.9f), Vec2(36.f));
  RectOf(aim).Place(kCentre, Vec2(0.5f), Vec2(0.f), Vec2(36.f));
  auto* aimImage = aim->GetComponent<Image>();
  aimImage->sprite = RoundTexture(64, 6.f, 0.f);
  // The crosshair covers the middle of the screen; as a touch target it would swallow drags meant
  // for the look area underneath.
  aimImage->raycastTarget = false;
  p.VehicleCrosshair = aim;
  SceneObject* healthBar = DefaultControls::CreateImage(car, "VehicleHealthBar", kPanel, Vec2(260.f, 16.f));
  RectOf(healthBar).Place(kTop, Vec2(0.5f), Vec2(0.f, -40.f), Vec2(260.f, 16.f));
  healthBar->GetComponent<Image>()->raycastTarget = false;
  SceneObject* healthFill = DefaultControls::CreateImage(healthBar, "Fill", Color(0.95f, 0.7f, 0.2f, 1.f));
  // Inset by two units on each side, so the dark panel behind shows as a border.
  RectOf(healthFill).Stretch(Vec2(2.f), Vec2(2.f));
  auto* fill = healthFill->GetComponent<Image>();
  // A filled image shows part of itself by an amount, so the bar can shrink without its rectangle
  // being resized.
  fill->type = ImageType::Filled;
  fill->raycastTarget = false;
  p.VehicleHealth = fill;

  buttons->ResupplyButton = resupply;
  buttons->Crosshair = aim;
  buttons->RotateButtons = rotate;
  buttons->ShootButton = shoot;
  buttons->LeftShootButton = leftShoot;
  buttons->BrakeButton = brake;
  // Switched off only after every control has been created and handed over, ready to be shown as a
  // whole.
  car->SetActive(false);
}

// The targeting window: two coordinates, a timer, a launch option and two buttons. Its inputs are
// stored in UiButtons, whose handlers for Launch and Set target can then read them. It hangs on
// the canvas, not on the player's interface, and starts hidden.
void BuildRocketTruckWindow(PanelBuilder& b, UiButtons& p, SceneObject* canvas) {
  SceneObject* window = DefaultControls::CreateImage(canvas, "MLRSWindow", kPanel, Vec2(420.f, 300.f));
  RectOf(window).Place(kCentre, Vec2(0.5f), Vec2(0.f), Vec2(420.f, 300.f));
  b.Label(window, "Title", "Target", 22, kTop, Vec2(0.f, -26.f), Vec2(380.f, 30.f));
  // One row: a caption from the left edge and an input from the right edge at the same height. In
  // the window's 420 units the caption spans 20 to 160 and the input 190 to 390. Rows are 42
  // apart, a step the toggle below continues at -196.
  auto field = [&](const std::string& name, const std::string& caption, float y, const std::string& value) {
    b.Label(window, name + "Label", caption, 18, kTopLeft, Vec2(90.f, y), Vec2(140.f, 30.f), TextAnchor::MiddleLeft);
    SceneObject* f = DefaultControls::CreateInputField(window, name);
    RectOf(f).Place(kTopRight, Vec2(0.5f), Vec2(-130.f, y), Vec2(200.f, 34.f));
    auto* input = f->GetComponent<InputField>();
    input->SetText(value, false);
    return input;
  };
  p.MLRSx = field("MLRSx", "X", -70.f, "0");
  p.MLRSY = field("MLRSY", "Z", -112.f, "0");
  p.MLRSTimer = field("MLRSTimer", "Timer", -154.f, "0");
  SceneObject* remote = DefaultControls::CreateToggle(window, "MLRSremoteLaunch", "Remote launch");
  RectOf(remote).Place(kTop, Vec2(0.5f), Vec2(0.f, -196.f), Vec2(300.f, 30.f));
  p.MLRSremoteLaunch = remote->GetComponent<Toggle>();
  // The toggle creates its own label, so it is looked up by name to get the panel's ink colour;
  // without such a child the colour is left alone.
  if (Transform* label = remote->transform().Find("Label")) label->gameObject().GetComponent<Text>()->color = kInk;
  // The two buttons sit 100 either side of the middle and are 170 wide, so a gap of 30 separates
  // them.
  b.Box(window, "LaunchButton", "Launch", kBottom, Vec2(-100.f, 36.f), Vec2(170.f, 46.f),
        &UiButtons::MLRSLaunchButtonPressed);
  b.Box(window, "SendButton", "Set target", kBottom, Vec2(100.f, 36.f), Vec2(170.f, 46.f), &UiButtons::SendMLRSData);
  p.MLRSWindow = window;
  window->SetActive(false);
}

// The parents are chosen by when a display is needed. The siege text, respawn message and loss
// screen hang on the canvas and stay visible when the living player's interface is hidden; the
// money, heal and shop controls go with that interface.
void BuildSiegeDisplays(PanelBuilder& b, UiButtons& p, SceneObject* canvas, SceneObject* hud) {
  p.SiegeText =
      b.Label(canvas, "SiegeText", "", 24, kTop, Vec2(0.f, -100.f), Vec2(600.f, 34.f), TextAnchor::MiddleCenter, false);
  p.CurrencyText = b.Label(hud, "CurrencyText", "$0", 24, kTopRight, Vec2(-100.f, -130.f), Vec2(160.f, 34.f),
                           TextAnchor::MiddleRight, false);
  // The label is left empty because Round would localize it; the caption added next is a count,
  // which must stay as written.
  SceneObject* heal = b.Round(hud, "HealButton", "", kRight, Vec2(-80.f, 160.f), 80.f, &UiButtons::Heal);
  b.Caption(heal, "x0", 18, false);
  p.HealButton = heal;
  SceneObject* shop = b.Round(hud, "ShopButton", "Shop", kRight, Vec2(-170.f, 160.f), 80.f, &UiButtons::OpenShop);
  // The Siege rules show it when the shop may open.
  shop->SetActive(false);
  p.ShopButton = shop;
  p.SiegeRespawnMessage = b.Label(canvas, "SiegeRespawnMessage", "", 22, kCentre, Vec2(0.f, -60.f), Vec2(700.f, 34.f),
                                  TextAnchor::MiddleCenter, false);
  p.SiegeRespawnMessage->gameObject().SetActive(false);
  // Covers the canvas with a dark sheet. The pause and chat buttons are created later, so they are
  // drawn above it and remain within reach.
  SceneObject* loss = DefaultControls::CreatePanel(canvas, "SiegeLossScreen", Color(0.f, 0.f, 0.f, 0.75f));
  p.SiegeLossScreen = loss;
  b.Label(loss, "Title", "Defeat", 44, kCentre, Vec2(0.f, 90.f), Vec2(600.f, 60.f));
  p.SiegeLossReason = b.Label(loss, "SiegeLossReason", "", 24, kCentre, Vec2(0.f, 20.f), Vec2(800.f, 34.f),
                              TextAnchor::MiddleCenter, false);
  p.SiegeLossWave = b.Label(loss, "SiegeLossWave", "", 24, kCentre, Vec2(0.f, -24.f), Vec2(800.f, 34.f),
                            TextAnchor::MiddleCenter, false);
  loss->SetActive(false);
}

// The building controls on foot. The material, destroy and paint buttons share one group, so
// UiButtons can show or hide them together.
void BuildBuildingControls(PanelBuilder& b, UiButtons& p, SceneObject* hud) {
  p.BuildingMenuButton =
      b.Round(hud, "BuildingMenuButton", "Build", kTopRight, Vec2(-150.f, -60.f), 80.f, &UiButtons::ToggleBuildMenu);
  p.ScreenshotButton = b.Round(hud, "ScreenshotButton", "Icon", kTopRight, Vec2(-330.f, -60.f), 80.f,
                               &UiButtons::ScreenshotButtonPressed);
  SceneObject* group = DefaultControls::CreateRect(hud, "BuildingButtons", Vec2(200.f, 100.f));
  RectOf(group).Place(kRight, Vec2(0.5f), Vec2(-130.f, 150.f), Vec2(200.f, 100.f));
  p.BuildingButtons = group;
  b.Round(group, "MaterialButton", "Material", kLeft, Vec2(45.f, 0.f), 80.f, &UiButtons::ToggleMaterialMenu);
  // The building hammer takes these two (it switches between building, destroying and painting).
  p.DestroyButton = b.Round(group, "DestroyButton", "Destroy", kRight, Vec2(-45.f, 0.f), 80.f, nullptr);
  // Placed exactly where the destroy button is, so that swapping one for the other keeps the
  // control in the same spot. Both start hidden.
  p.PaintButton = b.Round(group, "PaintButton", "Paint", kRight, Vec2(-45.f, 0.f), 80.f, nullptr);
  p.DestroyButton->SetActive(false);
  p.PaintButton->SetActive(false);
  Text* pcText = b.Label(hud, "BuildingControlsTextPc", "[LMB]Build  [R]Rotate  [CTRL]Snap", 16, kBottom,
                         Vec2(0.f, 62.f), Vec2(600.f, 24.f));
  // UiButtons keeps the object, not the text, because this line is only shown or hidden and its
  // wording is fixed.
  p.BuildingControlsTextPc = &pcText->gameObject();
  pcText->gameObject().SetActive(false);
}

}  // namespace

// Fills the canvas from back to front: the blood overlay, the living player's interface, the
// permanent displays, then the windows. The canvas must already hold the look area and the
// joystick, which therefore stay beneath all of it. Returns the panel, so that the caller can
// attach what it builds later.
UiButtons* BuildButtonPanel(SceneObject& canvasObject, FixedTouchField& field, SceneObject& stick) {
  SceneObject* canvas = &canvasObject;
  // Created ahead of every control, so that each control's binding can name it.
  auto* p = canvas->AddComponent<UiButtons>();
  canvas->AddComponent<DesktopKeys>();
  PanelBuilder b(*p, field);
  // This is the joystick's visible base, not the object that carries the joystick component.
  p->Joystick = &stick;

  // Drawn over the scene and under every control; it takes no touch.
  SceneObject* blood = DefaultControls::CreatePanel(canvas, "BloodScreen", Color(1.f, 1.f, 1.f, 0.f));
  auto* bloodImage = blood->GetComponent<Image>();
  // Small on purpose: a smooth gradient can be stretched over the screen without showing its
  // pixels. The image itself starts with an alpha of 0, so nothing is seen until the panel raises
  // it.
  bloodImage->sprite = Vignette(128, 72);
  bloodImage->raycastTarget = false;
  p->BloodScreen = bloodImage;

  // Everything shown while alive.
  SceneObject* hud = b.Group(canvas, "PlayerInterface");
  p->PlayerInterface = hud;

  SceneObject* cross = DefaultControls::CreateImage(hud, "Crosshair", Color(1.f, 1.f, 1.f, 0.95f), Vec2(10.f));
  RectOf(cross).Place(kCentre, Vec2(0.5f), Vec2(0.f), Vec2(10.f));
  auto* crossImage = cross->GetComponent<Image>();
  // No rim and full fill give a solid dot; the hit marker below uses the opposite, a rim without
  // fill, to make a ring that leaves the dot visible.
  crossImage->sprite = RoundTexture(32, 0.f, 1.f);
  crossImage->raycastTarget = false;
  p->crosshair = crossImage;
  SceneObject* hit = DefaultControls::CreateImage(hud, "HitMarker", Color(1.f, 0.25f, 0.2f, 0.9f), Vec2(40.f));
  RectOf(hit).Place(kCentre, Vec2(0.5f), Vec2(0.f), Vec2(40.f));
  hit->GetComponent<Image>()->sprite = RoundTexture(64, 5.f, 0.f);
  hit->GetComponent<Image>()->raycastTarget = false;
  hit->SetActive(false);
  p->HitMarker = hit;

  SceneObject* fire = b.Round(hud, "RightShootButton", "Fire", kBottomRight, Vec2(-170.f, 200.f), 150.f,
                              &UiButtons::ShootDown, &UiButtons::ShootUp, kFireTint);
  // The button lies over the look area and takes the touch first, so without this a thumb held on
  // Fire could not aim.
  b.PassLook(fire);
  p->RightShootButton = fire;
  SceneObject* leftFire = b.Round(hud, "LeftShootButton", "Fire", kLeft, Vec2(110.f, 60.f), 110.f,
                                  &UiButtons::ShootDown, &UiButtons::ShootUp, kFireTint);
  b.PassLook(leftFire);
  p->LeftShootButton = leftFire;
  p->JumpButton = b.Round(hud, "JumpButton", "Jump", kBottomRight, Vec2(-340.f, 90.f), 100.f, &UiButtons::Jump);
  p->ThrowButton =
      b.Round(hud, "ThrowButton", "Throw", kBottomRight, Vec2(-90.f, 360.f), 80.f, &UiButtons::ThrowButtonPressed);
  p->ResupplyButton = b.Round(hud, "ResupplyButton", "Ammo", kBottomRight, Vec2(-200.f, 380.f), 80.f,
                              &UiButtons::OnResupplyButtonClicked);
  p->DropWeaponButton =
      b.Round(hud, "DropWeaponButton", "Drop", kRight, Vec2(-80.f, 60.f), 70.f, &UiButtons::DropButtonPressed);
  SceneObject* interact =
      b.Box(hud, "InteractButton", "Use", kBottom, Vec2(220.f, 250.f), Vec2(180.f, 54.f), &UiButtons::OnInteract);
  // Hidden until there is something to use; the pick-up button 70 units lower follows the same
  // rule, and both can be shown at once without overlapping.
  interact->SetActive(false);
  p->InteractButton = interact;
  SceneObject* pickup = b.Box(hud, "PickupButton", "Pick up", kBottom, Vec2(220.f, 180.f), Vec2(180.f, 54.f),
                              &UiButtons::PickupButtonPressed);
  pickup->SetActive(false);
  p->PickupButton = pickup;
  p->FlashlightButton =
      b.Round(hud, "FlashlightButton", "Light", kTopRight, Vec2(-60.f, -60.f), 80.f, &UiButtons::ToggleFlashlight);
  p->SpawnMenuButton =
      b.Round(hud, "SpawnMenuButton", "Spawn", kTopRight, Vec2(-150.f, -60.f), 80.f, &UiButtons::OpenSpawnMenu);
  BuildBuildingControls(b, *p, hud);

  // The weapon strip: the inventory puts the images under `weaponsUi`, between the switching buttons.
  SceneObject* weapons = DefaultControls::CreateRect(hud, "WeaponsList", Vec2(420.f, 80.f));
  RectOf(weapons).Place(kBottomRight, Vec2(0.5f), Vec2(-330.f, 340.f), Vec2(300.f, 70.f));
  p->WeaponsList = weapons;
  b.Round(weapons, "PreviousWeaponButton", "<", kLeft, Vec2(30.f, 0.f), 56.f, &UiButtons::SelectPreviousWeapon);
  b.Round(weapons, "NextWeaponButton", ">", kRight, Vec2(-30.f, 0.f), 56.f, &UiButtons::SelectNextWeapon);
  SceneObject* strip = DefaultControls::CreateRect(weapons, "weaponsUi");
  // Leaves 64 units free at each end. The switching buttons cover 2 to 58 from their edges, so the
  // weapon images get the remaining 172 of the 300 without touching them.
  RectOf(strip).Stretch(Vec2(64.f, 0.f), Vec2(64.f, 0.f));
  p->weaponsUi = strip;
  SceneObject* ammo = DefaultControls::CreateRect(hud, "AmmunitionHud", Vec2(200.f, 40.f));
  // The reload button is placed relative to this display: with its offset of (-200, -80) its
  // centre lands 350 left of and 230 above the bottom-right corner, beside the fire button.
  RectOf(ammo).Place(kBottomRight, Vec2(0.5f), Vec2(-150.f, 310.f), Vec2(200.f, 40.f));
  p->AmmunitionHud = ammo;
  p->ammotext =
      b.Label(ammo, "AmmoText", "", 26, kCentre, Vec2(0.f), Vec2(200.f, 40.f), TextAnchor::MiddleRight, false);
  // With the ammunition display, so that it goes when the display does (in vehicles).
  b.Round(ammo, "ReloadButton", "Reload", kCentre, Vec2(-200.f, -80.f), 80.f, &UiButtons::Reload);

  // The health bar (the fill's grandparent) at the bottom centre.
  SceneObject* bar = DefaultControls::CreateRect(hud, "HealthBar", Vec2(360.f, 22.f));
  // Three levels are needed: this bare rectangle sets the size, the background fills it, and the
  // coloured fill lies three units inside the background.
  RectOf(bar).Place(kBottom, Vec2(0.5f), Vec2(0.f, 32.f), Vec2(360.f, 22.f));
  SceneObject* back = DefaultControls::CreatePanel(bar, "Background", kPanel);
  back->GetComponent<Image>()->raycastTarget = false;
  SceneObject* fillObject = DefaultControls::CreateImage(back, "Fill", kHealth);
  RectOf(fillObject).Stretch(Vec2(3.f), Vec2(3.f));
  auto* fill = fillObject->GetComponent<Image>();
  fill->type = ImageType::Filled;
  fill->raycastTarget = false;
  p->HealthFill = fill;

  // Both calls need the player's interface created above, as they hang controls on it.
  BuildVehicleUi(b, *p, hud);
  BuildSiegeDisplays(b, *p, canvas, hud);

  // Beside the living player's controls: the pause and chat buttons, the
  // displays, the notification and the windows.
  b.Round(canvas, "PauseButton", "II", kTopLeft, Vec2(50.f, -50.f), 64.f, &UiButtons::Pause);
  // No handler here because the chat does not exist yet; whoever builds it adds the trigger to
  // this button.
  p->ChatButton = b.Round(canvas, "ChatButton", "Chat", kTopRight, Vec2(-240.f, -60.f), 80.f, nullptr);
  // The three counters are stacked 24 apart, equal to their height, and start at x = 100, clear of
  // the pause button that ends at 82.
  p->fpsCounter = b.Label(canvas, "FpsCounter", "", 18, kTopLeft, Vec2(160.f, -30.f), Vec2(120.f, 24.f),
                          TextAnchor::MiddleLeft, false);
  p->ping =
      b.Label(canvas, "Ping", "", 18, kTopLeft, Vec2(160.f, -54.f), Vec2(120.f, 24.f), TextAnchor::MiddleLeft, false);
  p->memDisplay = b.Label(canvas, "MemDisplay", "", 18, kTopLeft, Vec2(160.f, -78.f), Vec2(120.f, 24.f),
                          TextAnchor::MiddleLeft, false);
  Text* gps =
      b.Label(canvas, "Gps", "", 16, kTopLeft, Vec2(160.f, -112.f), Vec2(120.f, 40.f), TextAnchor::UpperLeft, false);
  // The component sits on the same object as the text it writes to.
  gps->gameObject().AddComponent<Gps>()->Text = gps;
  SceneObject* stats = &b.Label(canvas, "NetStats", "", 16, kTopLeft, Vec2(330.f, -60.f), Vec2(200.f, 90.f),
                                TextAnchor::UpperLeft, false)
                            ->gameObject();
  stats->SetActive(false);
  p->netStats = stats;
  SceneObject* warning = DefaultControls::CreateImage(canvas, "HostUnresponsiveMsg", kPanel, Vec2(460.f, 44.f));
  // The messages at the top are stacked without overlap: the siege text spans 83 to 117 below the
  // edge, the notification 127 to 163, and this warning 168 to 212.
  RectOf(warning).Place(kTop, Vec2(0.5f), Vec2(0.f, -190.f), Vec2(460.f, 44.f));
  warning->GetComponent<Image>()->raycastTarget = false;
  b.Label(warning, "Text", "", 22, kCentre, Vec2(0.f), Vec2(440.f, 40.f), TextAnchor::MiddleCenter, false);
  warning->SetActive(false);
  p->HostUnresponsiveMsg = warning;
  p->Notification = b.Label(canvas, "Notification", "", 24, kTop, Vec2(0.f, -145.f), Vec2(900.f, 36.f),
                            TextAnchor::MiddleCenter, false);
  p->Notification->gameObject().SetActive(false);
  // Rewritten by the panel in and out of vehicles, in the current language.
  p->PcHintText = b.Label(canvas, "PcHintText", LanguageManager::GetLocalizedString("[Q]Spawn menu  [F]Flashlight"), 15,
                          kBottomLeft, Vec2(200.f, 20.f), Vec2(380.f, 22.f), TextAnchor::MiddleLeft, false);

  // The loadout window and the targeting window are created last, so when shown they cover the
  // other controls and get the touches first.
  SceneObject* picker = DefaultControls::CreateImage(canvas, "DeathMatchWeaponSelection", kPanel, Vec2(920.f, 400.f));
  RectOf(picker).Place(kCentre, Vec2(0.5f), Vec2(0.f), Vec2(920.f, 400.f));
  b.Label(picker, "Title", "Choose your loadout", 22, kTop, Vec2(0.f, -30.f), Vec2(400.f, 30.f));
  // Fills the window while it is still active; the window is hidden only once its contents and the
  // respawn button are in place.
  BuildWeaponPicker(*picker);
  b.Box(picker, "RespawnButton", "Respawn", kBottom, Vec2(0.f, 40.f), Vec2(200.f, 50.f),
        &UiButtons::OnRespawnButtonClicked);
  picker->SetActive(false);
  p->DeathMatchWeaponSelection = picker;
  BuildRocketTruckWindow(b, *p, canvas);
  return p;
}

}  // namespace content::maps
