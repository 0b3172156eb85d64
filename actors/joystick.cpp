#include "actors/joystick.h"

#include <cmath>

#include "actors/touch_finger.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/render/camera.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"
#include "platform/ui/canvas.h"
#include "platform/ui/event_system.h"
#include "platform/ui/ui_rect.h"

using namespace engine;

constinit thread_local Ref<Joystick> Joystick::instance;

namespace {

// A walk: the body runs only past this length.
constexpr float kWalkLength = 0.99f;

ui::Canvas* RootCanvasAbove(SceneObject& object) {
  ui::Canvas* root = nullptr;
  for (Transform* t = &object.transform(); t; t = t->parent())
    if (auto* c = t->gameObject().GetComponent<ui::Canvas>()) root = c;
  return root;
}

// The building hammer takes Left Control as its snap key. Nothing is held in
// hands until the player's inventory exists, so Control always runs for now.
bool ControlIsSnapKey() {
  return false;
}

}  // namespace

float Joystick::Horizontal() const {
  return snapX ? SnapFloat(input.x, AxisOptions::Horizontal) : input.x;
}

float Joystick::Vertical() const {
  return snapY ? SnapFloat(input.y, AxisOptions::Vertical) : input.y;
}

void Joystick::SetHandleRange(float value) {
  handleRange = std::fabs(value);
}

void Joystick::SetDeadZone(float value) {
  deadZone = std::fabs(value);
}

void Joystick::Awake() {
  instance = this;
  // The last scene's stick may have gone with a finger on it.
  Release();
}

void Joystick::Start() {
  SetHandleRange(handleRange);
  SetDeadZone(deadZone);
  baseRect = GetComponent<ui::UiRect>();
  canvas = RootCanvasAbove(gameObject());
  if (!canvas) Log::Error("The Joystick is not placed inside a canvas");
  if (ui::UiRect* b = background.get()) b->pivot = Vec2(0.5f);
  if (ui::UiRect* h = handle.get()) {
    h->anchorMin = h->anchorMax = h->pivot = Vec2(0.5f);
    h->anchoredPosition = Vec2(0.f);
  }
}

void Joystick::OnPointerDown(const ui::PointerEventData& e) {
  // A look finger that slid onto the stick keeps looking.
  if (FingerOf(e) == PointerId) return;
  OnDrag(e);
}

void Joystick::OnDrag(const ui::PointerEventData& e) {
  // Without a canvas there is no scale to measure the finger by.
  ui::Canvas* c = canvas.get();
  ui::UiRect* b = background.get();
  if (!c || !b) return;
  JoystickPointerId = FingerOf(e);
  // Overlay canvases draw straight to the screen, through no camera.
  cam.Reset();
  const Vec2 radius = Radius();
  if (radius.x <= 0.f || radius.y <= 0.f) {
    input = Vec2(0.f);
  } else {
    const Vec2 centre = b->ScreenPosition();
    input = (e.position - centre) / (radius * c->scaleFactor());
    if (axisOptions == AxisOptions::Horizontal) input.y = 0.f;
    if (axisOptions == AxisOptions::Vertical) input.x = 0.f;
    const float magnitude = glm::length(input);
    const Vec2 normalised = magnitude > kEpsilon ? input / magnitude : Vec2(0.f);
    HandleInput(magnitude, normalised, radius, cam.get());
  }
  PlaceHandle(radius);
}

void Joystick::HandleInput(float magnitude, Vec2 normalised, Vec2, const render::Camera*) {
  if (magnitude > deadZone) {
    if (magnitude > 1.f) input = normalised;
  } else {
    input = Vec2(0.f);
  }
}

void Joystick::OnPointerUp(const ui::PointerEventData&) {
  Release();
}

void Joystick::FixedUpdate() {
  ApplyKeys();
}

void Joystick::Update() {
  ApplyKeys();
}

void Joystick::OnDisable() {
  // A hidden stick gets no release from the pointer; let go now.
  Release();
}

void Joystick::OnDestroy() {
  Release();
}

float Joystick::SnapFloat(float value, AxisOptions snapAxis) const {
  if (value == 0.f) return value;
  const float sign = value > 0.f ? 1.f : -1.f;
  if (axisOptions != AxisOptions::Both) return sign;
  const float angle = Angle(Vec3(input, 0.f), kVecUp);
  if (snapAxis == AxisOptions::Horizontal) return angle < 22.5f || angle > 157.5f ? 0.f : sign;
  if (snapAxis == AxisOptions::Vertical) return angle > 67.5f && angle < 112.5f ? 0.f : sign;
  return value;
}

Vec2 Joystick::Radius() const {
  const ui::UiRect* b = background.get();
  return b ? b->rect().size * 0.5f : Vec2(0.f);
}

void Joystick::Release() {
  JoystickPointerId = -1;
  input = Vec2(0.f);
  if (ui::UiRect* h = handle.get()) h->anchoredPosition = Vec2(0.f);
}

void Joystick::ApplyKeys() {
  if (JoystickPointerId != -1) return;  // a finger has the stick
  Vec2 keys(0.f);
  if (!ui::EventSystem::Typing()) keys = Vec2(Input::GetAxisRaw("Horizontal"), Input::GetAxisRaw("Vertical"));
  if (axisOptions == AxisOptions::Horizontal) keys.y = 0.f;
  if (axisOptions == AxisOptions::Vertical) keys.x = 0.f;
  const float length = glm::length(keys);
  if (length > 0.f) {
    const bool run = Input::GetKey(Key::LeftControl) && !ControlIsSnapKey();
    const float target = run ? 1.f : kWalkLength;
    keys *= target / length;
    // A diagonal walk must not round up into a run.
    while (glm::length(keys) > target) keys *= 1.f - 1e-7f;
  }
  if (keys == input) return;
  input = keys;
  PlaceHandle(Radius());
}

void Joystick::PlaceHandle(Vec2 radius) {
  if (ui::UiRect* h = handle.get()) h->anchoredPosition = input * radius * handleRange;
}
