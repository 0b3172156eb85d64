// The chat and the statistics table drawn for real offscreen over "Flat" at
// 640 x 360, on the host of a game of two records: both chat lines and both
// rows are drawn, the kick button on the other player's row only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "content/content.h"
#include "content/maps/maps.h"
#include "modes/statistics_tab.h"
#include "netgame/chat.h"
#include "netgame/networking.h"
#include "platform/render/render_system.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"
#include "platform/storage/data_folder.h"
#include "platform/storage/png.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_rect.h"
#include "shell/main_menu.h"
#include "tests/platform/render/offscreen.h"

using namespace engine;

namespace {

constexpr int kWidth = 640, kHeight = 360;

// Holds a runtime that draws into an offscreen window, and a data folder of its own whose random
// suffix keeps runs at the same time from sharing one. A test takes pictures before and after a
// change and counts the pixels that differ inside a control's screen rectangle.
class ChatShots : public ::testing::Test {
 protected:
  using Pixel = std::array<uint8_t, 4>;

  void SetUp() override {
    render_test::OpenOffscreen(kWidth, kHeight, runtime, window);
    storage::DataFolder::Set(root_);
  }
  void TearDown() override {
    // The runtime ends before its folder is removed, so nothing it does on the way out can meet a
    // missing folder.
    runtime.reset();
    std::filesystem::remove_all(root_);
  }
  storage::Image Capture() { return render_test::CaptureFrame(*runtime, *window); }
  // Takes a point with y counted up from the bottom, as screen rectangles are, and flips it to
  // rows counted from the top: y 0 reads row 359, y 359 reads row 0.
  static Pixel At(const storage::Image& i, Vec2 p) {
    const uint8_t* px = i.pixel(int(p.x), kHeight - 1 - int(p.y));
    return {px[0], px[1], px[2], px[3]};
  }
  // Sum of the red, green and blue differences, from 0 to 765; alpha is left out.
  static int Difference(const Pixel& a, const Pixel& b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
  }
  // How many pixels of a rectangle differ between two pictures.
  static int Changed(const storage::Image& a, const storage::Image& b, const ui::Rect& r) {
    int n = 0;
    // The outermost pixels on each side are skipped, so a neighbour's edge does not count: a span
    // from 10 to 20 is read from 11 to 18. A pixel counts only when its channels differ by more
    // than 40 together, which passes over faint changes.
    for (int y = int(r.min.y) + 1; y < int(r.max().y) - 1; ++y)
      for (int x = int(r.min.x) + 1; x < int(r.max().x) - 1; ++x)
        if (Difference(At(a, Vec2(float(x), float(y))), At(b, Vec2(float(x), float(y)))) > 40) ++n;
    return n;
  }
  static ui::Rect ScreenRectOf(SceneObject& o) { return o.GetComponent<ui::UiRect>()->ScreenRect(); }

  std::unique_ptr<Runtime> runtime;
  render::RenderSystem* window = nullptr;
  std::filesystem::path root_ =
      std::filesystem::temp_directory_path() / ("rubble-chatshots-" + std::to_string(std::random_device()()));
};

TEST_F(ChatShots, TwoLinesAndTheOpenTableOfTwoRowsAreDrawn) {
  content::Install();
  runtime->LoadSceneNow(0);
  MainMenu::PlayerName() = "Solo";
  ASSERT_TRUE(Networking::StartSingleplayer());
  runtime->LoadSceneNow(content::kFlatScene);
  runtime->RunFrames(3);
  // A second player in the list, ahead by kills.
  PlayerData ann("Ann", 7);
  // Three kills put Ann above Solo, and the checks on rows[0] and rows[1] rely on that order.
  ann.kills = 3;
  ann.platform = 2;
  Networking::instance->PlayersN.Add(ann);
  Chat& chat = *Chat::instance;
  chat.ToggleChat();
  chat.WriteToBox("(Ann): the bridge is down");
  chat.WriteToBox("Ann killed Solo");
  runtime->RunFrames(2);
  // Both chat lines are already up here, so they are not what differs in the next picture, taken
  // with the table open.
  const storage::Image without = Capture();
  StatisticsTab::instance->Show();
  runtime->RunFrames(2);
  const storage::Image with = Capture();
  storage::WritePng(std::filesystem::temp_directory_path() / "rubble-chat-and-players.png", with);

  std::vector<PlayerStatistic*> rows;
  // A destroyed row can still hang under the list, so such children are passed over before
  // counting.
  for (Transform* t : StatisticsTab::instance->playerList->transform().children())
    if (!t->gameObject().destroyed()) rows.push_back(t->gameObject().GetComponent<PlayerStatistic>());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]->Name->text, "Ann");
  EXPECT_EQ(rows[1]->Name->text, "Solo");
  for (PlayerStatistic* row : rows) {
    EXPECT_GT(Changed(without, with, ScreenRectOf(row->Name->gameObject())), 10) << row->Name->text;
    EXPECT_EQ(row->KickButton->activeSelf(), row->data.Id != Networking::serverId()) << row->Name->text;
  }
  EXPECT_GT(Changed(without, with, ScreenRectOf(*rows[0]->KickButton)), 100) << "Ann's kick button";

  // The chat's lines are drawn: hiding them changes their rows.
  std::vector<SceneObject*> lines;
  for (Transform* t : chat.Content->transform().children()) lines.push_back(&t->gameObject());
  ASSERT_EQ(lines.size(), 2u);
  // The table goes before the next two pictures, so it can neither cover the lines nor account for
  // a difference between them.
  StatisticsTab::instance->Hide();
  runtime->RunFrames(1);
  const storage::Image shown = Capture();
  // Measured while both lines are still active, since hiding them could change the layout.
  std::vector<ui::Rect> places;
  for (SceneObject* line : lines) places.push_back(ScreenRectOf(*line));
  for (SceneObject* line : lines) line->SetActive(false);
  runtime->RunFrames(1);
  const storage::Image hidden = Capture();
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_GT(Changed(hidden, shown, places[i]), 10) << lines[i]->GetComponent<ui::Text>()->text;
}

}  // namespace
