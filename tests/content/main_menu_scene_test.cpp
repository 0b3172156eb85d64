// Scene 0 as the game builds it: reached from the boot scene, with the
// objects the rest of the game looks for, and drawn for real offscreen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "content/content.h"
#include "netgame/networking.h"
#include "platform/net/network_object.h"
#include "platform/render/render_system.h"
#include "platform/scene/runtime.h"
#include "platform/testing/peer_group.h"
#include "shell/loading_screen.h"
#include "shell/main_menu.h"
#include "shell/player_name_field.h"
#include "tests/platform/render/offscreen.h"

using namespace engine;

namespace {

TEST(MainMenuScene, TheBootSceneLeadsToTheMenuWithItsObjects) {
  engine::testing::PeerGroup peer(1, [](int) {
    content::Install();
    Runtime::Get().LoadSceneNow(content::kBootScene);
  });
  ASSERT_TRUE(peer.StepUntil(
      0, [] { return SceneManager::GetActiveScene()->buildIndex() == 0; }, 5));
  peer.Step(1);
  peer.Run(0, [] {
    for (const char* name : {"NetworkManager", "NetworkManagerSinglePlayer", "LanguageManager", "LoadingScreen",
                             "Main Menu", "MainButtons", "GamemodeSelectionButtons", "BuildingModeSelection",
                             "NotificationView", "PlayerNameField", "DebugConsole"})
      EXPECT_NE(SceneObject::Find(name, true), nullptr) << name;
    ASSERT_TRUE(MainMenu::instance);
    MainMenu& menu = *MainMenu::instance;
    EXPECT_TRUE(menu.Title && menu.Version && menu.Buttons && menu.BgDarkening && menu.webButtons &&
                menu.NotificationView && menu.NotificationMessage && menu.BuildDebugConsole);
    EXPECT_TRUE(MainMenu::networkManager && MainMenu::networkManagerSinglePlayer);
    EXPECT_TRUE(LoadingScreen::instance);

    SceneObject* field = Instantiate(*Resources::Load("Ui/PlayerNameField"));
    auto* nameField = field->GetComponent<PlayerNameField>();
    ASSERT_NE(nameField, nullptr);
    EXPECT_TRUE(nameField->field && nameField->ErrorMsg);
    const Template* central = Resources::Load(Networking::kTemplatePath);
    ASSERT_NE(central, nullptr);
    SceneObject* copy = Instantiate(*central);
    EXPECT_NE(copy->GetComponent<net::NetworkObject>(), nullptr);
    EXPECT_NE(copy->GetComponent<Networking>(), nullptr);
    Destroy(copy);
  });
}

// On the test's own thread: SDL keeps per-thread data it never frees for threads it did not start.
TEST(MainMenuScene, IsDrawnWithTitleButtonsAndBackdrop) {
  constexpr int kWidth = 640, kHeight = 360;
  std::unique_ptr<Runtime> peer;
  render::RenderSystem* window = nullptr;
  render_test::OpenOffscreen(kWidth, kHeight, peer, window);
  ASSERT_FALSE(HasFatalFailure());
  Runtime& runtime = *peer;
  content::Install();
  runtime.LoadSceneNow(0);
  runtime.RunFrames(2);
  const storage::Image shot = render_test::CaptureFrame(runtime, *window);
  ASSERT_EQ(shot.width, kWidth);
  ASSERT_EQ(shot.height, kHeight);

  auto count = [&](int x0, int y0, int x1, int y1, auto&& test) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += test(shot.pixel(x, y)) ? 1 : 0;
    return n;
  };
  auto bright = [](const uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 190; };
  auto orange = [](const uint8_t* p) { return p[0] > 180 && p[1] > 80 && p[1] < 170 && p[2] < 90; };
  auto cleared = [](const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; };
  // Rows from the top: the title across the top middle, the orange play button below it.
  EXPECT_GT(count(kWidth / 4, kHeight / 20, kWidth * 3 / 4, kHeight / 4, bright), 500);
  EXPECT_GT(count(kWidth * 3 / 8, kHeight * 7 / 20, kWidth * 5 / 8, kHeight * 21 / 50, orange), 1000);
  // The backdrop covers the clear colour everywhere.
  EXPECT_EQ(count(0, 0, kWidth, kHeight, cleared), 0);
}

}  // namespace
