/*
 * Backs the on-screen panel: a press either sets a flag kept here or goes on to the player's body,
 * inventory, weapon or the two seam tables. Awake publishes the panel as the shared instance, and
 * Start shows the buttons that fit the game mode. Each frame Update turns the held-pedal flags
 * into smooth values, which the vehicle code reads through the instance, and refreshes the
 * warning, notification, ping and frame-rate texts. Entering a vehicle swaps the on-foot controls
 * for the vehicle's, and leaving swaps them back.
 */
#include "actors/ui_buttons.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

#include "actors/actor_seams.h"
#include "actors/player_controller.h"
#include "actors/player_inventory.h"
#include "actors/weapon_controller.h"
#include "common/game_seams.h"
#include "common/gamemode.h"
#include "netgame/networking.h"
#include "platform/core/log.h"
#include "platform/core/time.h"
#include "platform/input/cursor.h"
#include "platform/net/network_manager.h"
#include "platform/render/post_effects.h"
#include "platform/scene/scene_object.h"
#include "platform/ui/image.h"
#include "platform/ui/input_field.h"
#include "platform/ui/text.h"
#include "platform/ui/toggle.h"
#include "shell/language_manager.h"
#include "shell/settings_manager.h"

using namespace engine;

namespace {

// A null object is skipped, so a scene may leave a reference unset; the overload for object
// references relies on this test.
void Show(SceneObject* o, bool shown) {
  if (o) o->SetActive(shown);
}
void Show(const UiButtons::ObjectRef& o, bool shown) {
  Show(o.get(), shown);
}
// For a component the whole object that carries it is switched, so what hangs below it goes and
// comes with it.
template <class T>
void Show(const Ref<T>& c, bool shown) {
  if (T* t = c.get()) t->gameObject().SetActive(shown);
}

std::string Whole(float v) {
  return std::to_string(long(std::nearbyint(v)));
}

// Frame-rate colours; bounds are strict, so a rate exactly on one keeps the colour it had.
constexpr Color kBlue{0.f, 0.f, 1.f, 1.f};
constexpr Color kGreen{0.f, 1.f, 0.f, 1.f};
constexpr Color kYellow{1.f, 0.92156863f, 0.015686275f, 1.f};
constexpr Color kRed{1.f, 0.f, 0.f, 1.f};

// One pedal pair: the positive pedal raises, the negative lowers (both: they
// cancel inside the range); released, the value eases back to 0 without passing it.
float Pedal(float value, bool up, bool down, float dt) {
  // At 3 per second a frame of 0.02 s moves the value by 0.06, so a pedal takes about a third of a
  // second from rest to full.
  const float step = UiButtons::kPedalRate * dt;
  if (up) value = Clamp(value + step, -1.f, 1.f);
  // Runs after the raise, so with both pedals held at the upper end the clamp swallows the raise
  // and the value settles one step below 1.
  if (down) value = Clamp(value - step, -1.f, 1.f);
  if (!up && !down) {
    value = MoveTowards(value, 0.f, step);
    // Only a released pedal snaps. Snapping a held one would wipe a first step below kPedalSnap,
    // such as 0.03 at 0.01 s, each frame, and the value would never leave 0.
    if (std::fabs(value) < UiButtons::kPedalSnap) value = 0.f;
  }
  return value;
}

// Narrows the view without copying, so the text behind it must outlive the result. The casts are
// needed because isspace is undefined for negative values, which bytes of non-ASCII text can be.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  // from_chars takes no leading plus, so "+12" becomes "12". "+-12" and a lone "+" keep theirs and
  // fail to parse later.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  return text;
}

// A missing field reads as empty text, which both number readers turn into no value.
std::string_view FieldText(const Ref<ui::InputField>& field) {
  const ui::InputField* f = field.get();
  return f ? std::string_view(f->text()) : std::string_view();
}

}  // namespace

// ---- waking and the first frame ----

void UiButtons::Awake() {
  const bool single = Networking::RunningSingleplayer();
  Show(ChatButton, !single);
  Log::Info(std::string("running singleplayer ") + (single ? "True" : "False"));
  Show(ResupplyButton, false);
  Show(ThrowButton, false);
  instance = this;
  // The inventory woke first.
  if (PlayerInventory* inventory = PlayerInventory::instance.get()) inventory->AmmoText = ammotext;
  // The menu that held the pointer went with the last scene.
  MenuHoldsCursor = false;
}

void UiButtons::Start() {
  // The settings are read here once for the first frame; ShowSettingPart switches the frame
  // counter and the ping when the player changes them later.
  Show(fpsCounter, SettingsManager::EnableFrameCounter);
  Show(ping, SettingsManager::EnablePing);
  Show(netStats, SettingsManager::EnableNetStats);
  // The memory display belongs to the engine's editor, which this game has not.
  Show(memDisplay, false);
  const Gamemode mode = CurrentGamemode;
  const bool siege = mode == Gamemode::Siege;
  const bool building = mode == Gamemode::Building;
  Show(SiegeText, siege);
  Show(CurrencyText, siege);
  Show(HealButton, siege);
  Show(ScreenshotButton, building && Networking::isHost());
  if (ui::Image* fill = HealthFill.get()) {
    // Building mode hides the whole bar, two levels above the fill; a fill with fewer parents than
    // that is left as it is.
    Transform* parent = fill->transform().parent();
    Transform* bar = parent ? parent->parent() : nullptr;
    if (bar) bar->gameObject().SetActive(!building);
  }
  Show(SpawnMenuButton, mode == Gamemode::Demolition);
  Show(BuildingMenuButton, building);
  Show(BuildingButtons, building);
  Show(DropWeaponButton, false);
}

void UiButtons::OnDestroy() {
  // A new scene's panel may already have put itself here in its Awake, and must not be cleared by
  // the old one going.
  if (instance == this) instance.Reset();
}

// ---- every frame ----

void UiButtons::Update() {
  // Comes before UpdatePing, which prints the CurrentPing read here in the same frame.
  UpdateHostWarning();
  UpdateNotification();
  UpdatePedals();
  UpdatePing();
  UpdateFrameCounter();
}

void UiButtons::UpdateHostWarning() {
  const net::NetworkManager* manager = net::NetworkManager::current();
  // A host receives nothing from itself, so silence counts only on a connected client; elsewhere
  // the time is held at 0 and the warning stays hidden.
  const bool client = manager && manager->IsConnectedClient() && !manager->IsHost();
  bool stalled = false;
  if (client) {
    CurrentPing = manager->RoundTripTimeMs();
    if (CurrentPing != lastPing) lastPing = CurrentPing;
    samePingElapsed = float(manager->SecondsSinceLastReceive());
    stalled = samePingElapsed >= kHostStallSeconds;
  } else {
    samePingElapsed = 0.f;
  }
  SceneObject* warning = HostUnresponsiveMsg.get();
  // The ping and the silence above are measured even when the scene has no warning object, since
  // the ping text needs them too.
  if (!warning) return;
  warning->SetActive(stalled);
  if (!stalled) return;
  // The silence is added in whole seconds: after 7.6 s the text ends in "8".
  if (auto* text = warning->GetComponentInChildren<ui::Text>(true))
    text->text = LanguageManager::GetLocalizedString("Host is not responding") + " " + Whole(samePingElapsed);
}

void UiButtons::UpdateNotification() {
  if (notificationDuration > 0.f) notificationDuration -= Time::deltaTime();
  // Repeated each frame once the time is up, so the text object can stay visible only through
  // Notify, which sets the time as well.
  if (notificationDuration <= 0.f) Show(Notification, false);
}

void UiButtons::UpdatePedals() {
  const float dt = Time::deltaTime();
  Acceleration = Pedal(Acceleration, Accelerating, Deaccelerating, dt);
  SideAcceleration = Pedal(SideAcceleration, SideAccelerating, SideDeaccelerating, dt);
}

void UiButtons::UpdatePing() {
  ui::Text* text = ping.get();
  if (!text) return;
  const net::NetworkManager* manager = net::NetworkManager::current();
  // UpdateHostWarning writes the ping for a connected client alone, so a host has no figure to
  // show.
  const bool shown = SettingsManager::EnablePing && !(manager && manager->IsHost());
  text->gameObject().SetActive(shown);
  if (shown) text->text = std::to_string(CurrentPing) + "ms";
}

void UiButtons::UpdateFrameCounter() {
  if (!SettingsManager::EnableFrameCounter) return;
  // Averages over windows of m_refreshTime: 30 frames in 0.5 s give 60. The frame that closes a
  // window adds neither its time nor itself, so the ratio stays true. m_refreshTime must be above
  // 0, or the first division is by zero.
  if (m_timeCounter < m_refreshTime) {
    m_timeCounter += Time::deltaTime();
    ++m_frameCounter;
  } else {
    m_lastFramerate = float(m_frameCounter) / m_timeCounter;
    m_frameCounter = 0;
    m_timeCounter = 0.f;
  }
  ui::Text* text = fpsCounter.get();
  if (!text) return;
  text->text = Whole(m_lastFramerate) + " fps";
  const float fps = m_lastFramerate;
  // The colour goes by the unrounded rate: 61.2 reads "61 fps" and is already blue.
  if (fps > 61.f)
    text->color = kBlue;
  else if (fps > 40.f && fps < 61.f)
    text->color = kGreen;
  else if (fps > 25.f && fps < 40.f)
    text->color = kYellow;
  else if (fps < 25.f)
    text->color = kRed;
}

// ---- button handlers ----

void UiButtons::ShootDown() {
  ActorSeams::Get().onShootButtonDown();
}

void UiButtons::ShootUp() {
  ActorSeams::Get().onShootButtonUp();
}

void UiButtons::ThrowButtonPressed() {
  // This handler and the ones below it that go to the weapon, body or inventory drop the press
  // while their target is absent.
  if (WeaponController* weapon = WeaponController::instance.get()) weapon->ThrowButtonPressed();
}

void UiButtons::Reload() {
  if (WeaponController* weapon = WeaponController::instance.get()) weapon->Reload();
}

void UiButtons::PickupButtonPressed() {
  if (WeaponController* weapon = WeaponController::instance.get()) weapon->PickupButtonPressed();
}

void UiButtons::DropButtonPressed() {
  PlayerInventory* inventory = PlayerInventory::instance.get();
  const InventoryItem* held = inventory ? inventory->WeaponInHands.get() : nullptr;
  // Empty hands, or an item without weapon data, leave nothing to drop.
  if (!held || !held->WeaponData) return;
  // MayDrop decides from the weapon's name and disabled flag; the item is then removed by name.
  if (PlayerInventory::MayDrop(held->WeaponData->name, held->WeaponData->WeaponDisabled))
    inventory->RemoveItem(held->WeaponData->name);
}

void UiButtons::Jump() {
  if (PlayerController* body = PlayerController::instance.get()) body->Jump();
}

void UiButtons::ToggleFlashlight() {
  if (PlayerController* body = PlayerController::instance.get()) body->ToggleFlashlight();
}

void UiButtons::SelectNextWeapon() {
  if (PlayerInventory* inventory = PlayerInventory::instance.get()) inventory->SelectNextWeapon();
}

void UiButtons::SelectPreviousWeapon() {
  if (PlayerInventory* inventory = PlayerInventory::instance.get()) inventory->SelectPreviousWeapon();
}

void UiButtons::OnResupplyButtonClicked() {
  if (PlayerInventory* inventory = PlayerInventory::instance.get()) inventory->Resupply();
}

void UiButtons::OnInteract() {
  Interacted = true;
  // A second press starts a second delay; the earlier one still clears the flag at its end.
  StartRoutine(InteractionDelay());
}

// Holds Interacted up across two physics steps, so that a reader in FixedUpdate sees the press
// even when several frames pass between steps.
Routine UiButtons::InteractionDelay() {
  co_await WaitForFixedUpdate{};
  co_await WaitForFixedUpdate{};
  Interacted = false;
}

void UiButtons::Heal() {
  Seams().siegeHeal();
}

void UiButtons::OpenShop() {
  Seams().openSiegeShop();
}

void UiButtons::OnRespawnButtonClicked() {
  if (PlayerController* body = PlayerController::instance.get()) body->Respawn();
  // Only Deathmatch hands out a loadout, but the weapon picker closes in every mode, even when
  // there was no body to respawn.
  if (CurrentGamemode == Gamemode::Deathmatch) Seams().setDeathmatchLoadout();
  Show(DeathMatchWeaponSelection, false);
}

void UiButtons::OpenSpawnMenu() {
  GameSeams& seams = Seams();
  seams.showAdWithDelay();
  seams.toggleSpawnMenu();
}

void UiButtons::ToggleBuildMenu() {
  Seams().toggleBuildMenu();
}

void UiButtons::ToggleMaterialMenu() {
  Seams().toggleMaterialMenu();
}

void UiButtons::ScreenshotButtonPressed() {
  // Start already hides the button from other players; the test here keeps the rule whatever calls
  // the handler.
  if (!Networking::isHost()) return;
  Seams().createAndSaveIcon();
  Notify("Map icon saved", 2.f);
}

void UiButtons::Pause() {
  Seams().togglePauseMenu();
}

void UiButtons::ExitVehicleButton() {
  ActorSeams::Get().exitVehicle();
  // The vehicle's own way out may have called this already. A second call gives the same panel, as
  // it only sets fixed states.
  OnExitVehicle();
}

void UiButtons::VehicleResupply() {
  // On foot the press does nothing, and no ad is asked for either.
  if (!vehicle) return;
  ActorSeams::Get().vehicleResupply();
  Seams().showAdWithDelay();
}

std::optional<float> UiButtons::ReadDecimal(std::string_view text) {
  text = Trimmed(text);
  float value = 0.f;
  const char* end = text.data() + text.size();
  // from_chars reads the invariant format whatever the locale; "nan", "inf"
  // and numbers beyond a float are no target.
  const auto [at, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
  // The number must fill the whole text: "12.5" passes, while "12,5" stops at the comma and "1e99"
  // is out of range, so both give none.
  if (text.empty() || error != std::errc() || at != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// A minus sign is taken, so "-3" gives -3; "3.5" stops at the dot and gives none, as does a number
// too large for an int.
std::optional<int> UiButtons::ReadInteger(std::string_view text) {
  text = Trimmed(text);
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || at != end) return std::nullopt;
  return value;
}

// Writes its results only after all the wanted fields have parsed, so on failure both target and
// timer keep their old values. A null timer leaves that field unread.
bool UiButtons::ReadMLRS(Vec3& target, int* timer) const {
  const std::optional<float> x = ReadDecimal(FieldText(MLRSx));
  const std::optional<float> z = ReadDecimal(FieldText(MLRSY));
  if (!x || !z) return false;
  if (timer) {
    const std::optional<int> seconds = ReadInteger(FieldText(MLRSTimer));
    if (!seconds) return false;
    *timer = *seconds;
  }
  // The second field is the z coordinate and the height is fixed at 0: "12" and "-40" give (12, 0,
  // -40).
  target = Vec3(*x, 0.f, *z);
  return true;
}

void UiButtons::MLRSLaunchButtonPressed() {
  Seams().showAdWithDelay();
  // The window closes before the fields are read, so a bad number closes it too, without a launch.
  Show(MLRSWindow, false);
  Vec3 target;
  int timer = 0;
  if (!ReadMLRS(target, &timer)) return;
  ActorSeams::Get().launchMissiles(target, timer);
}

void UiButtons::SendMLRSData() {
  Vec3 target;
  if (!ReadMLRS(target, nullptr)) return;
  const ui::Toggle* remote = MLRSremoteLaunch.get();
  // Needs no timer and leaves the window open; a missing toggle counts as off.
  ActorSeams::Get().setMissileTarget(target, remote && remote->isOn());
}

// ---- operations for other parts ----

void UiButtons::Notify(std::string_view text, float duration) {
  if (ui::Text* t = Notification.get()) {
    t->text = std::string(text);
    t->gameObject().SetActive(true);
  }
  // Replaces the time left from an earlier message instead of adding to it, since that message's
  // text is gone as well.
  notificationDuration = duration;
}

void UiButtons::UpdateHealth(float fill) {
  // fill runs from 0 to 1. At 0.25 the bar is a quarter full, the blood picture has an alpha of
  // 0.75 and the saturation is -75.
  if (ui::Image* bar = HealthFill.get()) bar->fillAmount = fill;
  if (ui::Image* blood = BloodScreen.get()) blood->color = Color(1.f, 1.f, 1.f, 1.f - fill);
  // The picture loses its colour as health falls.
  const SettingsManager* settings = SettingsManager::instance.get();
  if (SceneObject* grading = settings ? settings->ColorAdjPp.get() : nullptr)
    if (auto* adjust = grading->GetComponent<render::ColorAdjustments>()) adjust->saturation = fill * 100.f - 100.f;
}

void UiButtons::UpdateHealButton() {
  SceneObject* button = HealButton.get();
  if (auto* text = button ? button->GetComponentInChildren<ui::Text>(true) : nullptr)
    text->text = "x" + std::to_string(Seams().siegeMedKits());
}

void UiButtons::UpdateCurrencyText(std::string_view text) {
  if (ui::Text* t = CurrencyText.get()) t->text = "$" + std::string(text);
}

void UiButtons::EnableInteractButton(std::string_view text, std::string_view) {
  // The first argument is a key for the language table; the second is ignored.
  SceneObject* button = InteractButton.get();
  if (!button) return;
  if (auto* caption = button->GetComponentInChildren<ui::Text>(true))
    caption->text = LanguageManager::GetLocalizedString(text);
  button->SetActive(true);
}

void UiButtons::DisableInteractButton() {
  Show(InteractButton, false);
}

void UiButtons::SetDeathmatchWeaponSelection(bool shown) {
  Show(DeathMatchWeaponSelection, shown);
}
void UiButtons::ToggleDestroyButton(bool shown) {
  Show(DestroyButton, shown);
}
void UiButtons::TogglePaintButton(bool shown) {
  Show(PaintButton, shown);
}
void UiButtons::ToggleBuildingButtons(bool shown) {
  Show(BuildingButtons, shown);
}

void UiButtons::OnEnterVehicle(const VehicleView& view) {
  // Kept for the whole ride: it stops ShowSettingPart from bringing back the left fire button and
  // lets VehicleResupply through.
  vehicle = view;
  // A fire button held while getting in would get no release from its hidden button.
  ActorSeams::Get().onShootButtonUp();
  Show(crosshair, false);
  Show(LeftShootButton, false);
  Show(RightShootButton, false);
  Show(AmmunitionHud, false);
  Show(JumpButton, false);
  Show(WeaponsList, false);
  Show(SpawnMenuButton, false);
  Show(ResupplyButton, false);
  Show(InteractButton, false);
  Show(FlashlightButton, false);
  Seams().closeSpawnMenu();
  if (SceneObject* group = CarUi.get()) {
    // The buttons are fitted to this vehicle before the group appears, so the last vehicle's set
    // is not shown first.
    if (auto* buttons = group->GetComponent<VehicleUi>()) buttons->UpdateButtons(view);
    group->SetActive(true);
  }
  if (ui::Text* hint = PcHintText.get()) {
    const char* text = view.kind == VehicleKind::Helicopter
                           ? "[W][A][S][D]Tilt  [CTRL]Descend  [SPACE]Ascend  [LMB]Shoot"
                       : view.kind == VehicleKind::Tank ? "[W][A][S][D]Move  [LMB]Shoot"
                                                        : "[W][A][S][D]Move  [SPACE]Brake";
    hint->text = LanguageManager::GetLocalizedString(text);
  }
}

void UiButtons::OnExitVehicle() {
  vehicle.reset();
  Show(crosshair, true);
  Show(RightShootButton, true);
  // The left fire button is the player's choice, so it returns only if the setting asks for it,
  // unlike the right one.
  Show(LeftShootButton, SettingsManager::LeftShootButtonEnabled);
  Show(FlashlightButton, true);
  Show(AmmunitionHud, true);
  Show(JumpButton, true);
  Show(WeaponsList, true);
  // As on the first frame: the spawn menu is Demolition's.
  Show(SpawnMenuButton, CurrentGamemode == Gamemode::Demolition);
  // Every vehicle control is hidden now and gets no release: let go of all, so
  // that the next vehicle neither drives, pans, brakes nor fires by itself.
  VehicleShootButtonDown = false;
  // The pedal values themselves are left alone: with the flags down UpdatePedals eases them to 0.
  // CarBrakes has no easing and is set directly.
  Accelerating = Deaccelerating = false;
  SideAccelerating = SideDeaccelerating = false;
  CarBrakes = 0.f;
  Show(CarUi, false);
  if (ui::Text* hint = PcHintText.get())
    hint->text = LanguageManager::GetLocalizedString("[Q]Spawn menu  [F]Flashlight");
}

void UiButtons::ShowSettingPart(std::string_view settingId, bool on) {
  if (settingId == "lsb") {
    // During a ride the button stays hidden; OnExitVehicle reads the setting itself afterwards.
    Show(LeftShootButton, on && !vehicle);
  } else if (settingId == "jstick") {
    // Only the pictures go: the stick still takes the finger that touches where it was.
    if (SceneObject* stick = Joystick.get()) {
      // Hiding the object would stop it from taking touches, so only the alpha changes, on the
      // base and on its first child.
      const Color tint(1.f, 1.f, 1.f, on ? 1.f : 0.f);
      if (auto* image = stick->GetComponent<ui::Image>()) image->SetTint(tint);
      const auto& children = stick->transform().children();
      if (!children.empty())
        if (auto* image = children.front()->gameObject().GetComponent<ui::Image>()) image->SetTint(tint);
    }
  } else if (settingId == "fpsCount") {
    Show(fpsCounter, on);
  } else if (settingId == "ping") {
    // Holds until the next UpdatePing, which goes by EnablePing, so that setting must change as
    // well.
    Show(ping, on);
  }
  // "memDisp": the memory display stays hidden without the engine's editor.
}

// ---- queries ----

bool UiButtons::CanWalk() const {
  return !Seams().siegeShopOpened();
}

bool UiButtons::SecondaryUiOpened() const {
  GameSeams& seams = Seams();
  const SceneObject* window = MLRSWindow.get();
  // The rocket-truck window has no seam to ask, so its object's own state answers for it.
  return seams.spawnMenuOpened() || seams.siegeShopOpened() || seams.buildMenuOpened() || seams.materialMenuOpened() ||
         (window && window->activeSelf());
}

bool UiButtons::PauseMenuOpened() const {
  const SettingsManager* settings = SettingsManager::instance.get();
  // The settings window counts as the pause menu, so callers need to ask only once.
  return Seams().pauseMenuOpened() || (settings && settings->SettingsOpened());
}

bool UiButtons::DeathmatchWeaponSelectionOpened() const {
  const SceneObject* picker = DeathMatchWeaponSelection.get();
  return picker && picker->activeSelf();
}

void UiButtons::UnlockAndShowCursor() {
  MenuHoldsCursor = true;
  Cursor::SetLockState(CursorLockMode::None);
}

void UiButtons::LockAndHideCursor() {
  MenuHoldsCursor = false;
}
