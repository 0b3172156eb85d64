#pragma once
// MapCreator: custom maps from the main menu (create, rename, duplicate,
// delete) and saving the map being edited in a Building game. It holds the
// current map file and whether it was created just now. Its first child is
// the create window; the other windows come with the scene. Every disk
// operation goes through MapStorage, and a listed map is addressed by the
// folder it was found in.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/map_save_file.h"
#include "platform/scene/component.h"
#include "platform/scene/object.h"
#include "platform/scene/scene_object.h"
#include "platform/ui/input_field.h"
#include "platform/ui/text.h"

struct Map;

class MapCreator : public engine::Component {
 public:
  // Longest map name, in UTF-16 code units; the shortest is 3.
  static constexpr size_t kMinNameLength = 3;
  static constexpr size_t kMaxNameLength = 30;
  // Numbered copies tried by a duplicate: name(1) to name(99).
  static constexpr int kMaxCopies = 99;
  static constexpr float kSavedNoticeSeconds = 2.f;

  // The custom map being played or edited; none on a built-in map.
  static constinit thread_local std::shared_ptr<MapSaveFile> CurrentSaveFile;
  // A map was created and not yet started; starting a game then keeps the
  // new file rather than the selected map's.
  static constinit thread_local bool MapFirstCreated;

  // Set with the scene.
  engine::Ref<engine::ui::Text> MapsFolderText;
  engine::Ref<engine::ui::Text> ErrorText;
  engine::Ref<engine::ui::InputField> MapName;
  engine::Ref<engine::SceneObject> BuildingModeSelectionButtons;
  engine::Ref<engine::SceneObject> DeleteMapWindow;
  engine::Ref<engine::ui::Text> DeleteMapText;
  engine::Ref<engine::SceneObject> RenameMapWindow;
  engine::Ref<engine::SceneObject> PublishMapWindow;
  engine::Ref<engine::ui::Text> PublishMapError;
  engine::Ref<engine::ui::InputField> PublishMapName;
  engine::Ref<engine::ui::InputField> PublishMapDescription;
  engine::Ref<engine::SceneObject> UploadingProgress;
  engine::Ref<engine::SceneObject> UpdateMapWindow;
  engine::Ref<engine::ui::Text> UpdateMapError;
  engine::Ref<engine::ui::InputField> UpdateMapName;
  engine::Ref<engine::ui::InputField> UpdateMapDescription;
  engine::Ref<engine::SceneObject> UpdatingProgress;
  engine::Ref<engine::ui::InputField> RenameMapNewName;
  engine::Ref<engine::ui::Text> RenameMapErrorMsg;

  void StartCreating();
  void Create();
  void Cancel();
  void RenameButtonPressed();
  void RenameSelected();
  void CancelRename();
  void DuplicateButtonPressed();
  void DeleteButtonPressed();
  void DeleteSelected();
  void CancelDeletion();
  // Host in a Building game: the registry's blocks go into the current map
  // file, which replaces the one on disk. Says so only when the write worked.
  static void SaveMap();
  // The workshop is not offered: these do nothing.
  void OnPublishMapButtonPressed() {}
  void OnUpdateMapButtonPressed() {}
  void Publish() {}
  void UpdateMap() {}
  void CancelPublish();
  void CancelUpdate();

  // A name may become a map folder: not empty, none of the characters no
  // platform takes in a file name (control characters and / \ : * ? " < > |),
  // accepted by ConfinedPath, and no plain file of that name in the maps folder.
  static bool NameValid(std::string_view name);
  // The first of the name rules that `name` breaks, as its message (untranslated); empty when it breaks none.
  static std::string NameError(std::string_view name);

  // The maps folder, created when missing.
  static std::filesystem::path GetMapsFolder();
  // The current map's folder and map file; none without a current map file
  // or when its name cannot be a folder name.
  static std::optional<std::filesystem::path> GetCurrentMapFolderPath();
  static std::optional<std::filesystem::path> GetCurrentMapSavePath();

  // A game starts on `map` from the map screen: in the Building mode the
  // current map file records its base scene, and unless a map was created
  // just now the map's own file becomes current.
  static void OnGameStarting(const std::shared_ptr<Map>& map);

  // Shows where the maps folder is and hides the create window; subscribes
  // to scene loads: the menu scene finishing its load ends the current map.
  void Awake() override;

 private:
  engine::SceneObject* CreateWindow() const;
  // The selected map when it is a custom map with a parsed file.
  static std::shared_ptr<Map> SelectedCustomMap();
  // Rebuilds the map screen's list with its last flags and selects the map
  // listed from that folder, or (none given or not listed) the first map listed.
  static void ReopenSelecting(const std::string& folder);
  // The renaming itself; false with the reason, and the old map untouched.
  static bool Rename(const std::string& from, const std::string& to, std::string& error);
  // A copy of the map `from` named `to` in `folder` (still missing); false
  // with the reason, and nothing left behind.
  static bool Copy(const std::string& from, const std::string& to, const std::filesystem::path& folder,
                   std::string& error);
};
