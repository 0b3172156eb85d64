// The statistics table with a host and two clients in one process, each in
// the real main menu on the fake online services with the relay on
// loopback, each with the game screen's table: its rows, their order, the
// host's kick and what keeps the kicked player out.
#include "modes/statistics_tab.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/player_stats.h"
#include "platform/ui/default_controls.h"
#include "platform/ui/simulated_input.h"
#include "tests/netgame/lobby_test_support.h"

namespace {
using namespace lobby_test;

// This peer's rows, top to bottom, as "name kills/deaths", with " kick"
// when its kick button shows, " owner" for the owner's mark and " icon N"
// for the platform picture shown.
std::vector<std::string> Rows() {
  std::vector<std::string> out;
  StatisticsTab* tab = StatisticsTab::instance.get();
  if (!tab || !tab->playerList) return out;
  for (Transform* t : tab->playerList->transform().children()) {
    if (t->gameObject().destroyed()) continue;
    const PlayerStatistic* row = t->gameObject().GetComponent<PlayerStatistic>();
    std::string line = Str(row->Name->text, " ", row->Kills->text, "/", row->Deaths->text);
    if (row->KickButton->activeSelf()) line += " kick";
    if (row->OnwerImg->activeSelf()) line += " owner";
    if (row->platformImg->gameObject().activeSelf())
      for (size_t i = 0; i < row->platformIcons.size(); ++i)
        if (row->platformImg->sprite == row->platformIcons[i]) line += Str(" icon ", i);
    out.push_back(line);
  }
  return out;
}

PlayerStatistic* RowOf(const std::string& name) {
  for (Transform* t : StatisticsTab::instance->playerList->transform().children())
    if (auto* row = t->gameObject().GetComponent<PlayerStatistic>();
        row && !t->gameObject().destroyed() && row->Name->text == name)
      return row;
  return nullptr;
}

struct Table : Lobby {
  explicit Table(int peers) : Lobby({.peers = peers}) {
    Host();
    for (int peer = 1; peer < peers; ++peer) JoinAndConnect(peer);
    Frames(5);
    for (int peer = 0; peer < peers; ++peer) AddTable(peer);
    Frames(2);
  }
  // The game screen's table, as a map scene has it, over the menu.
  void AddTable(int peer) {
    group->Run(peer, [] {
      content::BuildStatisticsPanel(engine::ui::DefaultControls::CreateCanvas("GameScreen", 50, Vec2(1280.f, 720.f)));
    });
  }
  std::vector<std::string> RowsOn(int peer) {
    return group->Call(peer, [] { return Rows(); });
  }
  uint64_t IdOf(int peer) {
    return group->Call(peer, [] { return Multiplayer().LocalClientId(); });
  }
  // The host's record of `peer` with `change` applied, written back to the list.
  void Change(int peer, const std::function<void(PlayerData&)>& change) {
    const uint64_t id = IdOf(peer);
    group->Run(0, [&] {
      PlayerData pd = *Networking::instance->GetPlayer(id);
      change(pd);
      Networking::instance->UpdatePlayerData(pd);
    });
    Frames(5);
  }
};

using RowList = std::vector<std::string>;

TEST(StatisticsTabTest, AHostAloneSeesItsOwnRowMarkedAndNoKick) {
  Table t(1);
  EXPECT_EQ(t.RowsOn(0), RowList{"Host 0/0 owner icon 1"});
  t.group->Run(0, [] { EXPECT_FALSE(StatisticsTab::instance->TabOpened()); });
}

TEST(StatisticsTabTest, RowsFollowEveryChangeOfThePlayerListOrderedByKills) {
  Table t(2);
  // Every peer reports itself as a desktop; the table starts hidden and is kept up to date anyway.
  EXPECT_EQ(t.RowsOn(0), (RowList{"Host 0/0 owner icon 1", "Ann 0/0 kick icon 1"}));
  EXPECT_EQ(t.RowsOn(1), (RowList{"Host 0/0 owner icon 1", "Ann 0/0 icon 1"}));

  t.group->Run(0, [] { EXPECT_FALSE(StatisticsTab::instance->TabOpened()); });

  t.Change(1, [](PlayerData& p) {
    p.kills = 5;
    p.deaths = 1;
  });
  t.Change(0, [](PlayerData& p) { p.kills = 2; });
  EXPECT_EQ(t.RowsOn(0), (RowList{"Ann 5/1 kick icon 1", "Host 2/0 owner icon 1"}));
  EXPECT_EQ(t.RowsOn(1), (RowList{"Ann 5/1 icon 1", "Host 2/0 owner icon 1"}));
  // Equal kills keep the list's order.
  t.Change(1, [](PlayerData& p) { p.kills = 2; });
  EXPECT_EQ(t.RowsOn(1), (RowList{"Host 2/0 owner icon 1", "Ann 2/1 icon 1"}));

  // The platform picture: values 1 and 2 have one, 0 and anything past the pictures none.
  for (auto [platform, shown] : {std::pair{0, ""}, {1, " icon 0"}, {2, " icon 1"}, {3, ""}}) {
    t.Change(1, [platform](PlayerData& p) { p.platform = platform; });
    EXPECT_EQ(t.RowsOn(0).back(), Str("Ann 2/1 kick", shown)) << platform;
  }

  // Shown and closed by its controls.
  t.group->Run(1, [] {
    StatisticsTab::instance->Show();
    EXPECT_TRUE(StatisticsTab::instance->TabOpened());
    StatisticsTab::instance->Hide();
    EXPECT_FALSE(StatisticsTab::instance->TabOpened());
  });
}

TEST(StatisticsTabTest, JoinsAndLeavesRebuildEveryTable) {
  Table t(3);
  const RowList three{"Host 0/0 owner icon 1", "Ann 0/0 kick icon 1", "Bob 0/0 kick icon 1"};
  EXPECT_EQ(t.RowsOn(0), three);
  EXPECT_EQ(t.RowsOn(1), (RowList{"Host 0/0 owner icon 1", "Ann 0/0 icon 1", "Bob 0/0 icon 1"}));
  t.group->Run(2, [] { Networking::instance->StopNet(); });
  ASSERT_TRUE(t.StepUntil(0, [] { return Rows().size() == 2; }));
  ASSERT_TRUE(t.StepUntil(1, [] { return Rows().size() == 2; }));
  EXPECT_EQ(t.RowsOn(1), (RowList{"Host 0/0 owner icon 1", "Ann 0/0 icon 1"}));
}

TEST(StatisticsTabTest, TheHostsKickSendsThePlayerHomeForTheRestOfTheGame) {
  Table t(3);
  const std::string ann = t.PlayerId(1);
  // Only the host's rows kick.
  t.group->Run(1, [] { RowOf("Bob")->Kick(); });
  t.Frames(10);
  EXPECT_EQ(t.RowsOn(0).size(), 3u);

  t.group->Run(0, [] { StatisticsTab::instance->Show(); });
  t.Frames(2);
  t.group->Run(0, [] { ASSERT_TRUE(engine::ui::SimulatedInput::Click(*RowOf("Ann")->KickButton)); });
  ASSERT_TRUE(t.InMenu(1));
  EXPECT_EQ(t.Notification(1), "Kicked by the owner");
  ASSERT_TRUE(t.StepUntil(0, [] { return Rows().size() == 2; }));
  ASSERT_TRUE(t.StepUntil(2, [] { return Rows().size() == 2; }));
  EXPECT_EQ(t.RowsOn(2), (RowList{"Host 0/0 owner icon 1", "Bob 0/0 icon 1"}));
  // Its seat is free, and the host refuses it when it comes back through the lobby.
  ASSERT_TRUE(t.Until([&] { return !t.Stored().HasPlayer(ann); }));
  // Both the host and the player itself give the seat back; both answers come first.
  t.Frames(2 * kFramesPerSecond);
  t.group->Run(1, [] { MainMenu::instance->CloseNotification(); });
  t.Join(1);
  ASSERT_TRUE(t.InMenu(1));
  EXPECT_TRUE(t.Shows(1, "Kicked by the owner")) << t.Notice(1);
  EXPECT_TRUE(t.logs[0]->Contains("Ann Connection denied: reason Kicked by the owner"));
  EXPECT_EQ(t.group->Call(0, [] { return Networking::instance->PlayersN.Count(); }), 2);
}

}  // namespace
