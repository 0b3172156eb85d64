#pragma once
// SettingsManager: the settings screen of a scene (the menu and every map
// scene), and the player's settings as gameplay reads them. Each setting is
// an integer preference under a short identifier. The screen builds its rows
// from one table when it wakes and again when the language changes, and
// every row applies its stored value at once: waking is how the stored
// settings reach the engine at each scene load, before any first frame.
//
// The statics are defined here, so the parts that read them need only this
// header.
#include <string>
#include <string_view>
#include <vector>

#include "platform/render/light.h"
#include "platform/scene/component.h"
#include "platform/scene/object.h"

class UiSettingInstance;

class SettingsManager : public engine::Component {
 public:
  static constexpr const char* kSettingTemplate = "Ui/Setting";
  static constexpr const char* kLabelTemplate = "Ui/Label";
  static constexpr const char* kAudioSliderTemplate = "Ui/AudioSlider";
  static constexpr const char* kPlayerNameFieldTemplate = "Ui/PlayerNameField";

  // The screen of the loaded scene; set while waking.
  static inline constinit thread_local engine::Ref<SettingsManager> instance;
  static inline constinit thread_local bool EnableFrameCounter = false;
  static inline constinit thread_local bool EnablePing = false;
  // Nothing sets it: its row lives only in the engine's editor.
  static inline constinit thread_local bool EnableNetStats = false;
  static inline constinit thread_local bool EnableMemoryDisplay = false;
  static inline constinit thread_local bool AimAssist = false;
  static inline constinit thread_local bool Gore = false;
  static inline constinit thread_local bool AutoReload = false;
  static inline constinit thread_local bool LeftShootButtonEnabled = false;
  // Debris shown by plate destruction: 0 disabled, 1 reduced, 2 ultra.
  static inline constinit thread_local int DebrisQuality = 0;
  // Look sensitivity factor.
  static inline constinit thread_local float SensetivityMultip = 1.f;
  // Seconds before a dead body is removed: 0 never, -1 at once.
  static inline constinit thread_local float BodyDespawnTime = 0.f;

  // Set with the scene; either may be missing.
  engine::Ref<engine::SceneObject> ColorAdjPp;
  engine::Ref<engine::SceneObject> BloomPp;
  // The content of the scroll view that holds the rows.
  engine::Ref<engine::SceneObject> SettingsParent;
  // The scene's main directional light; found while waking when not set.
  engine::Ref<engine::render::Light> sun;
  // The hidden tap sequence: taps counted, and seconds left for the next one.
  int estr = 0;
  float del = 0.f;

  // Shows the panel (the object's first child) scrolled to the top.
  void OpenSettings();
  // Hides the panel and goes back to the pause menu or the main menu.
  void CloseSettings();
  bool SettingsOpened() const;
  // Destroys the rows and builds them again from the table, each applying its stored value.
  void ReloadSettings();
  // Applies one setting to the statics, the engine or the scene's objects.
  // A choice outside its option list changes nothing; an on/off value other
  // than 0 is on.
  void ApplySetting(std::string_view settingId, int setting);

  void PlaceLabel(std::string_view text);
  // A choice row and an on/off row; none when their template is missing.
  UiSettingInstance* CreateSetting(std::string_view SettingName, std::string_view SettingIdentifier,
                                   std::vector<std::string> options, int defaultOption);
  UiSettingInstance* CreateSetting(std::string_view SettingName, std::string_view SettingIdentifier, int defaultOption);
  void CreateNicknameField();
  void CreateAudioSlider();
  void scrollToTop();
  // One tap of the hidden sequence: ten taps, each within a second of the
  // last, set the debug flag "estr"; any other tap clears it.
  void Estr();

  void Awake() override;
  void FixedUpdate() override;

 private:
  engine::SceneObject* Panel() const;
  engine::SceneObject* AddRow(const char* templatePath);
  bool rebuilding_ = false;
};
