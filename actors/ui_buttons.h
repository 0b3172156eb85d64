#pragma once
// UiButtons: the on-screen panel of a game scene, on its canvas. Every
// button's press or release is bound in the scene to one of its handlers,
// which passes the action on to the part that owns it (through the seam
// tables while that part is missing); the displays (health, notifications,
// Siege texts, frame rate, ping, the host warning) are written here or by
// the parts that own them; and it answers what the player may do now.
//
// It reads no keys: the desktop keys live beside it (DesktopKeys).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "actors/vehicle_ui.h"
#include "platform/core/math.h"
#include "platform/scene/component.h"
#include "platform/scene/object.h"
#include "platform/scene/routine.h"

namespace engine {
class SceneObject;
}
namespace engine::ui {
class Image;
class InputField;
class Text;
class Toggle;
}  // namespace engine::ui

class UiButtons : public engine::Component {
 public:
  using ObjectRef = engine::Ref<engine::SceneObject>;
  using TextRef = engine::Ref<engine::ui::Text>;
  using ImageRef = engine::Ref<engine::ui::Image>;

  // The panel; set when it wakes.
  static inline constinit thread_local engine::Ref<UiButtons> instance;

  // Set with the scene.
  ObjectRef LeftShootButton, RightShootButton;
  // The joystick's base picture; its first child is the knob.
  ObjectRef Joystick;
  ObjectRef ResupplyButton;
  ObjectRef FlashlightButton, ThrowButton, DropWeaponButton;
  ObjectRef SpawnMenuButton, BuildingMenuButton;
  ObjectRef SpawnMenuBackground, spawnMenu;
  ObjectRef JumpButton, InteractButton, PickupButton, ChatButton;
  ImageRef crosshair;
  ObjectRef AmmunitionHud, WeaponsList;
  // Parent of the weapon strip's images (the inventory fills it).
  ObjectRef weaponsUi;
  ObjectRef HitMarker;
  TextRef ammotext;
  TextRef fpsCounter, ping, memDisplay;
  // The host warning shows its text in its first Text below it.
  ObjectRef HostUnresponsiveMsg, netStats;
  ImageRef BloodScreen;
  // The health bar is the fill's grandparent.
  ImageRef HealthFill;
  ObjectRef PlayerInterface;
  ObjectRef SiegeLossScreen;
  TextRef SiegeLossReason, SiegeLossWave, SiegeRespawnMessage, SiegeText;
  ObjectRef ShopButton;
  TextRef CurrencyText;
  ObjectRef HealButton;
  ObjectRef BuildingButtons, DestroyButton, PaintButton, ScreenshotButton, BuildingControlsTextPc;
  ObjectRef DeathMatchWeaponSelection;
  ObjectRef VehicleCrosshair;
  ImageRef VehicleHealth;
  ObjectRef CarUi;
  TextRef Notification;
  float notificationDuration = 0.f;
  TextRef PcHintText;
  ObjectRef MLRSWindow;
  engine::Ref<engine::ui::InputField> MLRSx, MLRSY, MLRSTimer;
  engine::Ref<engine::ui::Toggle> MLRSremoteLaunch;
  bool CanMoveCamera = false;
  int m_frameCounter = 0;
  float m_timeCounter = 0.f;
  float m_lastFramerate = 0.f;
  float m_refreshTime = 0.5f;
  bool Interacted = false;
  float CarBrakes = 0.f;
  float Acceleration = 0.f;
  bool Accelerating = false, Deaccelerating = false;
  float SideAcceleration = 0.f;
  bool SideAccelerating = false, SideDeaccelerating = false;
  // Seconds since anything arrived from the host (the ping alone cannot
  // tell: a healthy link may report the same ping for ever).
  float samePingElapsed = 0.f;
  uint64_t lastPing = 0, CurrentPing = 0;
  bool VehicleShootButtonDown = false;

  // The vehicle the player sits in, as it showed itself on entering.
  std::optional<VehicleView> vehicle;

  // A menu holds the pointer (UnlockAndShowCursor until LockAndHideCursor).
  static inline constinit thread_local bool MenuHoldsCursor = false;

  // Pedal values move by this much per second, and snap to 0 below kPedalSnap.
  static constexpr float kPedalRate = 3.f;
  static constexpr float kPedalSnap = 0.05f;
  // Nothing from the host for this long: it is taken as stalled.
  static constexpr float kHostStallSeconds = 5.f;

  // ---- button handlers ----
  void ShootDown();
  void ShootUp();
  void ThrowButtonPressed();
  void Reload();
  void PickupButtonPressed();
  void DropButtonPressed();
  void Jump();
  void ToggleFlashlight();
  void SelectNextWeapon();
  void SelectPreviousWeapon();
  void OnResupplyButtonClicked();
  void OnInteract();
  void Heal();
  void OpenShop();
  void OnRespawnButtonClicked();
  void OpenSpawnMenu();
  void ToggleBuildMenu();
  void ToggleMaterialMenu();
  void ScreenshotButtonPressed();
  void Pause();
  void ExitVehicleButton();
  void VehicleShootDown() { VehicleShootButtonDown = true; }
  void VehicleShootUp() { VehicleShootButtonDown = false; }
  void CarAccelerateDown() { Accelerating = true; }
  void CarAccelerateUp() { Accelerating = false; }
  void CarDecelerateDown() { Deaccelerating = true; }
  void CarDecelerateUp() { Deaccelerating = false; }
  void CarAccelerateSideDown() { SideAccelerating = true; }
  void CarAccelerateSideUp() { SideAccelerating = false; }
  void CarDeaccelerateSideDown() { SideDeaccelerating = true; }
  void CarDeaccelerateSideUp() { SideDeaccelerating = false; }
  void CarBrakeDown() { CarBrakes = 1.f; }
  void CarBrakeUp() { CarBrakes = 0.f; }
  void VehicleResupply();
  void MLRSLaunchButtonPressed();
  void SendMLRSData();

  // ---- operations for other parts ----
  void Notify(std::string_view text, float duration);
  void UpdateHealth(float fill);
  void UpdateHealButton();
  void UpdateCurrencyText(std::string_view text);
  void EnableInteractButton(std::string_view text, std::string_view button);
  void DisableInteractButton();
  void SetDeathmatchWeaponSelection(bool shown);
  void ToggleDestroyButton(bool shown);
  void TogglePaintButton(bool shown);
  void ToggleBuildingButtons(bool shown);
  void OnEnterVehicle(const VehicleView& view);
  void OnExitVehicle();
  // Shows the part of the panel a player setting governs ("lsb", "jstick", "fpsCount", "ping", "memDisp").
  void ShowSettingPart(std::string_view settingId, bool on);

  bool CanShootAndLook() const { return true; }
  bool CanWalkStandl() const { return true; }
  bool CanWalk() const;
  bool SecondaryUiOpened() const;
  bool PauseMenuOpened() const;
  bool DeathmatchWeaponSelectionOpened() const;
  float GetAcceleration(bool /*Yaxis*/) const { return Acceleration; }
  float GetSideAcceleration() const { return SideAcceleration; }

  // The menus call these as they open and close; the pointer is freed at
  // once, and locked again only by the desktop keys while the player looks.
  static void UnlockAndShowCursor();
  static void LockAndHideCursor();

  // A number field of the rocket-truck window: a finite decimal in the
  // invariant format, or none.
  static std::optional<float> ReadDecimal(std::string_view text);
  static std::optional<int> ReadInteger(std::string_view text);

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void UpdateHostWarning();
  void UpdateNotification();
  void UpdatePedals();
  void UpdatePing();
  void UpdateFrameCounter();
  // Reads the rocket-truck window's target and timer; false when a field holds no number.
  bool ReadMLRS(engine::Vec3& target, int* timer) const;
  engine::Routine InteractionDelay();
};
