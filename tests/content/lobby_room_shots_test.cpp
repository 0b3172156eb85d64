// The lobby room's view and the server browser drawn for real offscreen: the
// rows of players and of lobbies with what they show reach the screen.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "content/content.h"
#include "netgame/lobby_player.h"
#include "netgame/relay_manager.h"
#include "netgame/server_browser.h"
#include "netgame/server_lobby_ui.h"
#include "netgame/server_ui.h"
#include "platform/render/render_system.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"
#include "platform/storage/png.h"
#include "platform/ui/canvas.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_rect.h"
#include "tests/content/drawn_screen.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Draws a screen of 960 by 540 and counts the pixels of a given colour inside a widget's
// rectangle. That shows a text or icon was really drawn, which checking its fields alone would
// not.
class LobbyRoomDrawn : public DrawnScreen<960, 540> {
 protected:
  static ui::Rect RectOf(SceneObject* o) { return o->GetComponent<ui::UiRect>()->ScreenRect(); }
  static bool Ink(Pixel p) { return p[0] > 170 && p[1] > 170 && p[2] > 160; }
  // Orange passes and white does not. Ink needs green above 170 and this needs it below 160, so no
  // pixel counts as both.
  static bool Accent(Pixel p) { return p[0] > 180 && p[1] > 80 && p[1] < 160 && p[2] < 90; }
};

// The nickname is the only data the player carries, visible to members of the lobby.
services::LobbyPlayer Player(const std::string& id, const std::string& name) {
  return {id, {{"Nickname", {name, services::Visibility::Member}}}};
}

TEST_F(LobbyRoomDrawn, TheLobbyViewShowsBothRowsTheirButtonsAndTheStartButton) {
  runtime_->LoadSceneNow(0);
  runtime_->Frame();
  ServerLobbyUi& room = *ServerLobbyUi::instance;
  // The owner's screen of a lobby with one other player.
  RelayManager::IsLobbyOwner = true;
  services::Lobby lobby;
  lobby.id = "lobby";
  lobby.name = "Test room";
  // The host id equals the first player's id. That row is expected to read "OWNER" and the other
  // one "KICK".
  lobby.hostId = "owner";
  lobby.players = {Player("owner", "Hostname"), Player("other", "Annabelle")};
  // The lobby and its players are filled in before PlayersUpdated, after which the rows are read
  // from the list.
  room.lobbyData = lobby;
  room.lobbyPlayers = lobby.players;
  room.LobbyNameText->text = "Public Lobby: Test room";
  room.PlayersUpdated();
  room.LobbyView->SetActive(true);
  room.StartServerButton->SetActive(true);
  runtime_->Frame();
  // The canvases are brought up to date before the capture, so the rectangles read later match
  // what was drawn.
  ui::Canvas::ForceUpdateCanvases();
  const storage::Image shot = Capture();
  ASSERT_GT(shot.width, 0);

  std::vector<LobbyPlayer*> rows;
  for (Transform* t : room.LobbyPlayerList->transform().children())
    rows.push_back(t->gameObject().GetComponent<LobbyPlayer>());
  // Stops the test here if a row is missing, since the lines below index both.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]->ButtonText->text, "OWNER");
  EXPECT_EQ(rows[1]->ButtonText->text, "KICK");
  for (LobbyPlayer* row : rows) {
    SCOPED_TRACE(row->PlayerName->text);
    EXPECT_GT(Count(shot, RectOf(&row->PlayerName->gameObject()), Ink), 40);
    EXPECT_GT(Count(shot, RectOf(&row->ButtonText->gameObject()), Ink), 20);
  }
  // The rows lie one below the other.
  EXPECT_GT(RectOf(&rows[0]->gameObject()).min.y, RectOf(&rows[1]->gameObject()).max().y - 1.f);
  // The start button: its accent face and its label.
  const ui::Rect start = RectOf(room.StartServerButton.get());
  // More than half of the button's area must be orange: a button of 200 by 40 would need over 4000
  // such pixels. The rest leaves room for the label and edges.
  EXPECT_GT(Count(shot, start, Accent), int(start.size.x * start.size.y * 0.5f));
  EXPECT_GT(Count(shot, start, Ink), 20);
}

TEST_F(LobbyRoomDrawn, TheServerBrowserShowsItsRowsTheRedVersionAndTheLock) {
  runtime_->LoadSceneNow(0);
  runtime_->Frame();
  ServerBrowser& browser = *ServerBrowser::instance;
  browser.transform().children().front()->gameObject().SetActive(true);
  // The first two rows use the running version and so count as current, while the third gives
  // "0.0.1" to stand for an old one.
  const std::string version = Application::version();
  browser.AddServerToUi("1", "Castle siege", "Hostname", "", "Big House", "2", "0", "", "Siege", version, "2", "1",
                        "10");
  // The seventh argument is "1" in this row only, and this is the row whose lock must show.
  browser.AddServerToUi("2", "Demolition derby", "Annabelle", "", "Flat", "1", "1", "", "Demolition", version, "2", "0",
                        "4");
  browser.AddServerToUi("3", "Old friends", "Bob", "", "PvP Arena", "3", "0", "", "Deathmatch", "0.0.1", "1", "0", "8");
  runtime_->Frame();
  ui::Canvas::ForceUpdateCanvases();
  const storage::Image shot = Capture();
  ASSERT_GT(shot.width, 0);

  // Green has to stay below 60 here, while Accent needs it above 80, so the orange of the
  // interface is never taken for the red of an old version.
  auto red = [](Pixel p) { return p[0] > 170 && p[1] < 60 && p[2] < 60; };
  std::vector<ServerUi*> rows;
  for (Transform* t : browser.ServerListParent->transform().children())
    rows.push_back(t->gameObject().GetComponent<ServerUi>());
  ASSERT_EQ(rows.size(), 3u);
  for (ServerUi* row : rows) {
    SCOPED_TRACE(row->lobbyName);
    EXPECT_GT(Count(shot, RectOf(&row->LobbyName->gameObject()), Ink), 40);
    EXPECT_GT(Count(shot, RectOf(&row->OwnerName->gameObject()), Ink), 20);
    EXPECT_GT(Count(shot, RectOf(&row->Players->gameObject()), Ink), 10);
  }
  // Sorted by name; only the old version is red, only the locked row has its lock.
  EXPECT_EQ(rows[2]->lobbyName, "Old friends");
  EXPECT_GT(Count(shot, RectOf(&rows[2]->Version->gameObject()), red), 15);
  // The counterpart to the check above: the same test on a current version must find no red pixel
  // at all.
  EXPECT_EQ(Count(shot, RectOf(&rows[0]->Version->gameObject()), red), 0);
  const ui::Rect lock = RectOf(rows[1]->lockImg.get());
  // An icon does not fill its rectangle, so 30 percent is enough: a lock of 20 by 20 would need
  // more than 120 orange pixels.
  EXPECT_GT(Count(shot, lock, Accent), int(lock.size.x * lock.size.y * 0.3f));
  // The unlocked row still has a lock image with a rectangle, and nothing orange may be drawn
  // inside it.
  EXPECT_EQ(Count(shot, RectOf(rows[0]->lockImg.get()), Accent), 0);
}

}  // namespace
