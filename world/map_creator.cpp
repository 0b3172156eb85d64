#include "world/map_creator.h"

#include "platform/scene/scene.h"
#include "world/map_storage.h"

constinit thread_local std::shared_ptr<MapSaveFile> MapCreator::CurrentSaveFile;
constinit thread_local bool MapCreator::MapFirstCreated = false;

std::filesystem::path MapCreator::GetMapsFolder() {
  return MapStorage::Folder();
}

std::optional<std::filesystem::path> MapCreator::GetCurrentMapFolderPath() {
  if (!CurrentSaveFile) return std::nullopt;
  return MapStorage::FolderOf(CurrentSaveFile->FileName);
}

std::optional<std::filesystem::path> MapCreator::GetCurrentMapSavePath() {
  if (!CurrentSaveFile) return std::nullopt;
  return MapStorage::MapFileOf(CurrentSaveFile->FileName);
}

void MapCreator::Awake() {
  engine::Ref<MapCreator> self(this);
  engine::SceneManager::sceneLoaded().Subscribe([self] { return bool(self); },
                                                [](engine::Scene& scene, engine::LoadSceneMode) {
                                                  if (scene.buildIndex() == 0) CurrentSaveFile.reset();
                                                });
}
