#include "world/map_creator.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/scene/runtime.h"
#include "platform/storage/data_folder.h"

namespace {

using namespace engine;
namespace fs = std::filesystem;

class MapCreatorTest : public ::testing::Test {
 protected:
  MapCreatorTest() {
    storage::DataFolder::Set(root_);
    SceneManager::Register(0, "MainMenu", [] { SceneObject::Create("MapCreator")->AddComponent<MapCreator>(); });
    SceneManager::Register(1, "Flat", [] { SceneObject::Create("Ground"); });
  }
  ~MapCreatorTest() override {
    MapCreator::CurrentSaveFile.reset();
    fs::remove_all(root_);
  }

  fs::path root_ = fs::temp_directory_path() / ("rubble-creator-" + std::to_string(std::random_device()()));
  Runtime runtime_;
};

TEST_F(MapCreatorTest, TheCurrentMapEndsWhenTheMenuSceneHasLoaded) {
  runtime_.LoadSceneNow(0);
  MapCreator::CurrentSaveFile = std::make_shared<MapSaveFile>("Fort");
  runtime_.LoadSceneNow(1);
  EXPECT_TRUE(MapCreator::CurrentSaveFile);
  runtime_.LoadSceneNow(0);
  EXPECT_FALSE(MapCreator::CurrentSaveFile);
}

TEST_F(MapCreatorTest, CurrentMapPathsComeOnlyFromASafeName) {
  EXPECT_FALSE(MapCreator::GetCurrentMapSavePath());
  MapCreator::CurrentSaveFile = std::make_shared<MapSaveFile>("Fort");
  EXPECT_EQ(MapCreator::GetCurrentMapFolderPath(), root_ / "maps" / "Fort");
  EXPECT_EQ(MapCreator::GetCurrentMapSavePath(), root_ / "maps" / "Fort" / "Fort.kzt");
  for (const char* hostile : {"", "..", "../../home", "/tmp/x"}) {
    MapCreator::CurrentSaveFile->FileName = hostile;
    EXPECT_FALSE(MapCreator::GetCurrentMapFolderPath()) << hostile;
    EXPECT_FALSE(MapCreator::GetCurrentMapSavePath()) << hostile;
  }
}

}  // namespace
