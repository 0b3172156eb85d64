/*
 * Builds a scene's settings screen from one table and turns stored integer preferences into live
 * state. Waking settles the language, the sun and the volume, then builds the rows. A row reads
 * its stored value under its identifier and hands it through a callback to ApplySetting, which
 * writes the statics, the render settings or scene objects; a change by the player takes the same
 * path. A rebuilding flag keeps the language row from changing the language during a rebuild, and
 * where a row cannot be made its stored value is applied directly.
 */
#include "shell/settings_manager.h"

#include <span>

#include "common/game_seams.h"
#include "platform/audio/audio_listener.h"
#include "platform/core/log.h"
#include "platform/core/time.h"
#include "platform/render/material.h"
#include "platform/render/render_settings.h"
#include "platform/render/system_language.h"
#include "platform/scene/resources.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene.h"
#include "platform/scene/scene_object.h"
#include "platform/storage/prefs.h"
#include "platform/ui/canvas.h"
#include "platform/ui/scroll_rect.h"
#include "platform/ui/text.h"
#include "shell/language_manager.h"
#include "shell/main_menu.h"
#include "shell/ui_setting_instance.h"
#include "shell/volume_slider.h"

using engine::SceneObject;
using engine::storage::Prefs;

namespace {

enum class RowKind { Label, Choice, OnOff };

// A label uses the first two fields alone. For the other kinds, id is both the preference key and
// the name ApplySetting compares with, so the two must be changed together; defaultOption is an
// index into options, or 0 or 1 for an on/off row.
struct SettingRow {
  RowKind kind;
  std::string_view label;  // English; shown translated
  std::string_view id = {};
  std::span<const std::string_view> options = {};
  int defaultOption = 0;
};

// Preferences store an index into these lists, not the text. Inserting or reordering an option
// changes what stored values mean, and the value tables further down must be changed to match.
constexpr std::string_view kLanguages[] = {"English", "Russian"};
constexpr std::string_view kDespawn[] = {"Never", "1 minute", "30 seconds", "15 seconds", "Instant"};
constexpr std::string_view kSensitivity[] = {"10%", "30%", "50%", "70%", "80%", "100%", "120%", "150%", "200%"};
constexpr std::string_view kTextures[] = {"Ultra low", "Very low", "Low", "Medium", "High", "Ultra"};
// Serves a choice row with two options; ApplySetting still reads its index as off for 0 and on
// otherwise.
constexpr std::string_view kOffOn[] = {"Disabled", "Enabled"};
constexpr std::string_view kShadows[] = {"Disabled", "Hard", "Soft"};
constexpr std::string_view kDebris[] = {"Disabled", "Reduced", "Ultra"};
constexpr std::string_view kFoliage[] = {"Disabled", "Low", "Medium", "High", "Ultra"};
constexpr std::string_view kDrawDistance[] = {"1", "2", "3", "4"};
constexpr std::string_view kAntiAliasing[] = {"Disabled", "FXAA", "SMAA"};

// The screen's rows in order. The editor-only rows ("netStats", "memDisp")
// are not shown; their identifiers still apply.
constexpr SettingRow kRows[] = {
    {RowKind::Label, "General"},
    {RowKind::Choice, "Language", "language", kLanguages, 0},
    {RowKind::OnOff, "Gore", "gore", {}, 1},
    {RowKind::OnOff, "Auto reload", "autRld", {}, 1},
    {RowKind::OnOff, "Aim assist", "aimAs", {}, 1},
    {RowKind::Choice, "Body despawn time", "bodyDespawn", kDespawn, 1},
    {RowKind::Label, "Controls"},
    {RowKind::Choice, "Sensetivity", "sens", kSensitivity, 3},
    {RowKind::OnOff, "Left shoot button", "lsb", {}, 1},
    {RowKind::OnOff, "Joystick visible", "jstick", {}, 1},
    {RowKind::Label, "Graphics"},
    {RowKind::Choice, "Texture quality", "TextureQ", kTextures, 2},
    {RowKind::Choice, "Texture depth", "TextureN", kOffOn, 0},
    {RowKind::Choice, "Shadow quality", "ShadowQ", kShadows, 0},
    {RowKind::Choice, "Debris quality", "DebrisQ", kDebris, 1},
    {RowKind::Choice, "Foliage quality", "FoliageQ", kFoliage, 1},
    {RowKind::Choice, "Draw distance", "lod", kDrawDistance, 0},
    {RowKind::Label, "Post-proccesing"},
    {RowKind::Choice, "Anti-aliasing", "AntiAl", kAntiAliasing, 0},
    {RowKind::OnOff, "Color adjustments", "ColorGrd", {}, 0},
    {RowKind::OnOff, "Bloom", "bloom", {}, 0},
    {RowKind::Label, "Debug"},
    {RowKind::OnOff, "FPS counter", "fpsCount", {}, 0},
    {RowKind::OnOff, "Ping", "ping", {}, 0},
};

// Matches kDespawn index by index: option 1, "1 minute", gives 60 seconds, and option 4,
// "Instant", gives -1.
constexpr float kBodyDespawnTimes[] = {0.f, 60.f, 30.f, 15.f, -1.f};
constexpr float kSensitivities[] = {0.1f, 0.3f, 0.5f, 0.7f, 0.8f, 1.f, 1.2f, 1.5f, 2.f};
// Must equal the number of entries in kTextures, because the limit is counted back from it.
constexpr int kTextureLevels = 6;
// In the order of kShadows.
constexpr engine::render::LightShadows kShadowTypes[] = {
    engine::render::LightShadows::None, engine::render::LightShadows::Hard, engine::render::LightShadows::Soft};
constexpr engine::render::AntiAliasing kAntiAliasingModes[] = {
    // The renderer has no SMAA; its multisampling serves that option.
    engine::render::AntiAliasing::None, engine::render::AntiAliasing::FXAA, engine::render::AntiAliasing::MSAA};

// Taps come on physics steps of 0.02 s, whose float sum over a second lands a
// hair either side of 1: a window this close to its end counts as over.
constexpr float kTapWindowSlack = 1e-4f;

engine::render::Light* SceneSun() {
  using engine::render::Light;
  SceneObject* o = SceneObject::Find("Sun");
  // An object named "Sun" that carries no light does not end the search; the second name is tried
  // as well.
  if (!o || !o->GetComponent<Light>()) o = SceneObject::Find("Directional Light");
  return o ? o->GetComponent<Light>() : nullptr;
}

bool FirstStartSpeaksRussian() {
  const std::string language = engine::render::SystemLanguage::Get();
  return language == "be" || language == "ru" || language == "uk";
}

}  // namespace

// The panel is a child, so hiding it leaves this component's own object active.
SceneObject* SettingsManager::Panel() const {
  engine::Transform& t = transform();
  return t.childCount() > 0 ? &t.GetChild(0)->gameObject() : nullptr;
}

void SettingsManager::Awake() {
  // Index 1 is "Russian" in kLanguages. It is stored before the language is read below, and a
  // language stored earlier is left as it is.
  if (!Prefs::HasKey("language") && FirstStartSpeaksRussian()) Prefs::SetInt("language", 1);
  // Needed before ReloadSettings, whose shadow setting is applied to this light and skipped
  // without one.
  if (!sun) sun = SceneSun();
  // Set before instance is, so a language-change handler that looks instance up does not find this
  // screen yet; ReloadSettings below builds the rows once, in the right language.
  LanguageManager::ChangeLanguage(Prefs::GetInt("language", 0));
  instance = this;
  if (SceneObject* panel = Panel()) panel->SetActive(false);
  // Whether or not this scene has a volume slider, and whatever the slider
  // holds already, the stored volume is what plays.
  engine::audio::AudioListener::SetVolume(VolumeSlider::StoredVolume());
  ReloadSettings();
  engine::Application::SetTargetFrameRate(300);
  engine::render::QualitySettings::Current().vSyncCount = 0;
}

void SettingsManager::FixedUpdate() {
  if (del > 0.f) del -= engine::Time::deltaTime();
  // A tap sets the window to 1 second, which 50 steps of 0.02 use up; the count then starts again
  // from nothing.
  if (del <= kTapWindowSlack) estr = 0;
}

void SettingsManager::Estr() {
  ++estr;
  del = 1.f;
  // Taps one to nine store 0, the tenth stores 1, and an eleventh within the window stores 0
  // again.
  if (estr == 10) {
    Prefs::SetInt("estr", 1);
    engine::Log::Info(":0");
  } else {
    Prefs::SetInt("estr", 0);
  }
}

void SettingsManager::OpenSettings() {
  Seams().unlockAndShowCursor();
  if (SceneObject* panel = Panel()) panel->SetActive(true);
  // The rows were hidden until now, so the layout is brought up to date before a scroll position
  // is set against it.
  engine::ui::Canvas::ForceUpdateCanvases();
  scrollToTop();
}

void SettingsManager::CloseSettings() {
  if (SceneObject* panel = Panel()) panel->SetActive(false);
  // It no longer holds the pointer; the menu it returns to takes it again if it must.
  Seams().lockAndHideCursor();
  Seams().togglePauseMenu();
  if (MainMenu* menu = MainMenu::instance.get()) menu->ShowMenu();
}

bool SettingsManager::SettingsOpened() const {
  SceneObject* panel = Panel();
  return panel && panel->activeSelf();
}

void SettingsManager::scrollToTop() {
  SceneObject* parent = SettingsParent.get();
  if (!parent) return;
  // In normalized coordinates a y of 1 is the top of the content and 0 the bottom.
  if (auto* scroll = parent->GetComponentInParent<engine::ui::ScrollRect>())
    scroll->SetNormalizedPosition(engine::Vec2(0.f, 1.f));
}

// Gives null when the scene set no parent for rows or the template does not load; the callers then
// go on without the row.
SceneObject* SettingsManager::AddRow(const char* templatePath) {
  SceneObject* parent = SettingsParent.get();
  if (!parent) return nullptr;
  const engine::Template* t = engine::Resources::Load(templatePath);
  return t ? engine::Instantiate(*t, &parent->transform()) : nullptr;
}

void SettingsManager::PlaceLabel(std::string_view text) {
  if (SceneObject* row = AddRow(kLabelTemplate))
    if (auto* label = row->GetComponentInChildren<engine::ui::Text>(true))
      label->text = LanguageManager::GetLocalizedString(text);
}

UiSettingInstance* SettingsManager::CreateSetting(std::string_view SettingName, std::string_view SettingIdentifier,
                                                  std::vector<std::string> options, int defaultOption) {
  SceneObject* row = AddRow(kSettingTemplate);
  auto* setting = row ? row->GetComponent<UiSettingInstance>() : nullptr;
  if (!setting) return nullptr;
  engine::Ref<SettingsManager> self(this);
  // Must be set before SetupSetting, which applies the stored value at once: with no callback yet,
  // the row would show its value but nothing would take effect.
  setting->apply = [self](std::string_view id, int value) {
    if (self) self->ApplySetting(id, value);
  };
  // An empty list is what marks an on/off row, here and in the shorter overload.
  if (options.empty())
    setting->SetupSetting(LanguageManager::GetLocalizedString(SettingName), SettingIdentifier, defaultOption);
  else
    setting->SetupSetting(LanguageManager::GetLocalizedString(SettingName), SettingIdentifier, std::move(options),
                          defaultOption);
  return setting;
}

UiSettingInstance* SettingsManager::CreateSetting(std::string_view SettingName, std::string_view SettingIdentifier,
                                                  int defaultOption) {
  return CreateSetting(SettingName, SettingIdentifier, {}, defaultOption);
}

void SettingsManager::CreateNicknameField() {
  AddRow(kPlayerNameFieldTemplate);
}

void SettingsManager::CreateAudioSlider() {
  AddRow(kAudioSliderTemplate);
}

void SettingsManager::ReloadSettings() {
  // The earlier value is put back at the end rather than false, so a rebuild nested in another
  // does not clear the flag for the outer one.
  const bool wasRebuilding = rebuilding_;
  rebuilding_ = true;
  if (SceneObject* parent = SettingsParent.get()) {
    // Destroying takes a row out of its parent at once: walk a copy.
    const std::vector<engine::Transform*> rows = parent->transform().children();
    for (engine::Transform* row : rows) engine::Destroy(&row->gameObject());
  }
  const engine::Scene* scene = gameObject().scene();
  // Scene 0 is the main menu; the name field is not offered in map scenes.
  if (scene && scene->buildIndex() == 0) CreateNicknameField();
  for (const SettingRow& row : kRows) {
    if (row.kind == RowKind::Label) {
      PlaceLabel(row.label);
      continue;
    }
    // Setting the row up already loads and applies its value, so a row that was made needs nothing
    // more here.
    UiSettingInstance* setting =
        row.kind == RowKind::OnOff
            ? CreateSetting(row.label, row.id, row.defaultOption)
            : CreateSetting(row.label, row.id, std::vector<std::string>(row.options.begin(), row.options.end()),
                            row.defaultOption);
    // Without a place for the rows the stored settings still take effect.
    if (!setting) ApplySetting(row.id, Prefs::GetInt(row.id, row.defaultOption));
  }
  rebuilding_ = wasRebuilding;
  engine::ui::Canvas::ForceUpdateCanvases();
}

void SettingsManager::ApplySetting(std::string_view settingId, int setting) {
  using namespace engine::render;
  const bool on = setting != 0;
  // Keeps a stored index that the option list no longer reaches from reading past a value table.
  const auto in = [setting](size_t count) { return setting >= 0 && size_t(setting) < count; };
  const auto show = [&](SceneObject* o) {
    if (o) o->SetActive(on);
  };
  QualitySettings& quality = QualitySettings::Current();
  if (settingId == "language") {
    // The screen set the stored language when it woke, and the rows are
    // rebuilt because the language changed: the language row applying its
    // value while they are built could only undo a change made in code, from
    // inside the rebuild that change started.
    if (!rebuilding_) LanguageManager::ChangeLanguage(setting);
  } else if (settingId == "gore") {
    Gore = on;
  } else if (settingId == "autRld") {
    AutoReload = on;
  } else if (settingId == "aimAs") {
    AimAssist = on;
  } else if (settingId == "bodyDespawn") {
    // Option 2, "30 seconds", sets 30; an index of 5 leaves the time as it was.
    if (in(std::size(kBodyDespawnTimes))) BodyDespawnTime = kBodyDespawnTimes[setting];
  } else if (settingId == "sens") {
    if (in(std::size(kSensitivities))) SensetivityMultip = kSensitivities[setting];
  } else if (settingId == "lsb") {
    // The flag changes only when the seam reports that it handled the button; otherwise it keeps
    // its value.
    if (Seams().showButtonPanelPart(settingId, on)) LeftShootButtonEnabled = on;
  } else if (settingId == "jstick") {
    Seams().showButtonPanelPart(settingId, on);
  } else if (settingId == "TextureQ") {
    // The limit runs against the option order: "Ultra", 5, gives 0, "Ultra low", 0, gives 5, and
    // the default 2 gives 3.
    if (in(kTextureLevels)) quality.masterTextureLimit = kTextureLevels - 1 - setting;
  } else if (settingId == "TextureN") {
    if (on)
      ShaderKeywords::Enable("_SHADERNORMALS");
    else
      ShaderKeywords::Disable("_SHADERNORMALS");
  } else if (settingId == "ShadowQ") {
    // The scene may have no sun, in which case there is nothing to set.
    if (in(std::size(kShadowTypes)) && sun) sun->shadows = kShadowTypes[setting];
  } else if (settingId == "DebrisQ") {
    DebrisQuality = setting;
  } else if (settingId == "FoliageQ") {
    // Detail density of terrains; the maps have no terrain.
  } else if (settingId == "lod") {
    // Options 0 to 3 become a bias of 1 to 4, as their labels say; the bound is the length of
    // kDrawDistance.
    if (in(4)) quality.lodBias = float(setting + 1);
  } else if (settingId == "AntiAl") {
    if (in(std::size(kAntiAliasingModes))) quality.antiAliasing = kAntiAliasingModes[setting];
  } else if (settingId == "ColorGrd") {
    show(ColorAdjPp.get());
  } else if (settingId == "bloom") {
    show(BloomPp.get());
  } else if (settingId == "fpsCount") {
    if (Seams().showButtonPanelPart(settingId, on)) EnableFrameCounter = on;
  } else if (settingId == "ping") {
    if (Seams().showButtonPanelPart(settingId, on)) EnablePing = on;
  } else if (settingId == "memDisp") {
    if (Seams().showButtonPanelPart(settingId, on)) EnableMemoryDisplay = on;
  }
}
