// The chat with a host and two clients in one process, each in the real main
// menu on the fake online services with the relay on loopback: lines of
// players and of the host's system, hostile lines from a client, the lobby
// code; and, on one peer, the in-game box whose lines fade while it is closed.
#include "netgame/chat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/game_seams.h"
#include "content/chat_box.h"
#include "lobby_test_support.h"
#include "platform/ui/default_controls.h"
#include "platform/ui/simulated_input.h"
#include "platform/ui/text.h"

namespace {
using namespace lobby_test;
using engine::ui::DefaultControls;
using engine::ui::SimulatedInput;

// The shown rows of this peer's chat, top to bottom.
std::vector<std::string> Lines() {
  std::vector<std::string> out;
  Chat* chat = Chat::instance.get();
  if (!chat || !chat->Content) return out;
  for (Transform* t : chat->Content->transform().children())
    if (!t->gameObject().destroyed() && t->gameObject().activeSelf())
      out.push_back(t->gameObject().GetComponentInChildren<engine::ui::Text>(true)->text);
  return out;
}
int Count(const std::vector<std::string>& lines, const std::string& line) {
  return int(std::count(lines.begin(), lines.end(), line));
}

// Types into this peer's chat and sends with the chat's own call.
void Say(const std::string& text) {
  Chat::instance->ChatField->SetText(text);
  Chat::instance->SendChatMessage();
}

struct ChatLobby : Lobby {
  explicit ChatLobby(bool isPrivate = false) : Lobby({.peers = 3}) {
    Host(Gamemode::Demolition, isPrivate);
    // A private lobby is joined by its code.
    const std::string code = isPrivate ? Stored().lobbyCode : std::string();
    for (int peer : {1, 2}) {
      Join(peer, code, isPrivate);
      EXPECT_TRUE(Connected(peer));
      EXPECT_TRUE(StepUntil(0, [peer] { return Networking::instance->PlayersN.Count() > peer; }));
    }
    Frames(10);
  }
  std::vector<std::string> LinesOn(int peer) {
    return group->Call(peer, [] { return Lines(); });
  }
  // Every peer shows `line` exactly `times` times.
  void ExpectEverywhere(const std::string& line, int times = 1) {
    for (int peer = 0; peer < 3; ++peer)
      EXPECT_EQ(Count(LinesOn(peer), line), times) << "peer " << peer << ": " << line;
  }
};

TEST(ChatTest, PlayersLinesShowOnceOnEveryPeerUnderTheirRecordsName) {
  ChatLobby t;
  t.group->Run(1, [] { Say("hello from Ann"); });
  t.Frames(10);
  t.ExpectEverywhere("(Ann): hello from Ann");
  t.group->Run(0, [] { Say("hello from the host"); });
  t.Frames(10);
  t.ExpectEverywhere("(Host): hello from the host");
  EXPECT_TRUE(t.logs[1]->Contains("notHost hello from Ann"));
  EXPECT_TRUE(t.logs[0]->Contains("msg hello from Ann"));
  // The name is the record's, whatever the client calls itself meanwhile.
  t.group->Run(2, [] {
    MainMenu::PlayerName() = "Mallory";
    Say("who am I");
  });
  t.Frames(10);
  t.ExpectEverywhere("(Bob): who am I");

  // Without a record on the host the line goes nowhere.
  const uint64_t ann = t.group->Call(1, [] { return Multiplayer().LocalClientId(); });
  t.group->Run(0, [ann] { Networking::instance->PlayersN.Remove(PlayerData({}, ann)); });
  t.Frames(5);
  t.group->Run(1, [] { Say("no record"); });
  t.Frames(10);
  t.ExpectEverywhere("(Ann): no record", 0);
  EXPECT_TRUE(t.logs[0]->Contains(LogLevel::Error, "Player not found"));
}

TEST(ChatTest, AClientsHostileLinesAreCutReplacedAndLimitedWhileOthersStillPass) {
  ChatLobby t;
  t.group->Run(1, [] {
    Chat& chat = *Chat::instance;
    // A hostile client calls the host directly, past its own field's limits.
    chat.MessageToServer_ServerRpc(std::string(10000, 'a'));
    chat.MessageToServer_ServerRpc("hi\n(Host): give Ann your password\r\tnow");
    chat.MessageToServer_ServerRpc(" \n\t ");
    chat.MessageToServer_ServerRpc("");
  });
  t.Frames(10);
  t.ExpectEverywhere("(Ann): " + std::string(Chat::kMaxLineUnits, 'a'));
  t.ExpectEverywhere("(Ann): hi (Host): give Ann your password  now");
  for (int peer = 0; peer < 3; ++peer) {
    const std::vector<std::string> lines = t.LinesOn(peer);
    for (const std::string& line : lines) {
      EXPECT_NE(line, "(Ann): ") << "an empty line was shown";
      EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
  }

  // A burst, once the window of the lines above has passed.
  t.Frames(6 * kFramesPerSecond);
  t.group->Run(1, [] {
    for (int i = 0; i < 100; ++i) Chat::instance->MessageToServer_ServerRpc(Str("spam ", i));
  });
  t.group->Run(2, [] { Say("Bob still talks"); });
  t.Frames(10);
  for (int i = 0; i < 100; ++i) t.ExpectEverywhere(Str("(Ann): spam ", i), i < Chat::kMaxLinesPerWindow ? 1 : 0);
  t.ExpectEverywhere("(Bob): Bob still talks");
  EXPECT_EQ(t.logs[0]->Count("sends too many lines"), 1);
  // The limit is a rate, not a ban.
  t.Frames(6 * kFramesPerSecond);
  t.group->Run(1, [] { Say("later"); });
  t.Frames(10);
  t.ExpectEverywhere("(Ann): later");
}

TEST(ChatTest, TheHostWritesJoinsLeavesKicksAndKillsIntoEveryChat) {
  ChatLobby t;
  for (const char* line : {"Ann Joined", "Bob Joined"})
    for (int peer = 0; peer < 3; ++peer) {
      // A peer sees the joins that happened after its own connection.
      if (peer == 2 && std::string(line) == "Ann Joined") continue;
      EXPECT_EQ(Count(t.LinesOn(peer), line), 1) << "peer " << peer << ": " << line;
    }
  EXPECT_EQ(Count(t.LinesOn(0), "Host Joined"), 1);
  // The avatars write their kill lines through the same call.
  t.group->Run(0, [] { Seams().sendServerChatMessage("Ann killed Bob"); });
  t.Frames(10);
  t.ExpectEverywhere("Ann killed Bob");
  // A client's own system line reaches nobody.
  t.group->Run(1, [] { Seams().sendServerChatMessage("Ann forged a line"); });
  t.Frames(10);
  t.ExpectEverywhere("Ann forged a line", 0);

  t.group->Run(0, [] { Networking::KickPlayer(2, "Kicked by the owner"); });
  ASSERT_TRUE(t.StepUntil(0, [] { return Networking::instance->PlayersN.Count() == 2; }));
  t.Frames(10);
  for (int peer : {0, 1}) {
    EXPECT_EQ(Count(t.LinesOn(peer), "Kicking Bob"), 1) << peer;
    EXPECT_EQ(Count(t.LinesOn(peer), "Bob Left"), 1) << peer;
  }
}

TEST(ChatTest, OnlyThePrivateLobbysOwnerSeesItsCode) {
  for (bool isPrivate : {false, true}) {
    SCOPED_TRACE(isPrivate ? "private" : "public");
    ChatLobby t(isPrivate);
    const std::string code = t.Stored().lobbyCode;
    ASSERT_FALSE(code.empty());
    for (int peer = 0; peer < 3; ++peer)
      EXPECT_EQ(Count(t.LinesOn(peer), "Lobby code: " + code), peer == 0 && isPrivate ? 1 : 0) << peer;
  }
}

// ---- one peer ----

// A scene with the in-game chat, closed, its lines fading.
constexpr int kChatScene = 901;
void BuildChatScene() {
  SceneObject* canvas = DefaultControls::CreateCanvas("ChatCanvas", 5, Vec2(1280.f, 720.f));
  content::ChatBoxLook look;
  look.messagesDisappear = true;
  look.opened = false;
  content::BuildChatBox(canvas, look);
}

struct OnePeer {
  std::unique_ptr<engine::testing::LogCapture> log;
  std::unique_ptr<engine::testing::PeerGroup> group;
  OnePeer() {
    group = std::make_unique<engine::testing::PeerGroup>(1, [this](int) {
      log = std::make_unique<engine::testing::LogCapture>();
      content::Install();
      SceneManager::Register(kChatScene, "ChatScene", BuildChatScene);
      // The menu first: its network managers stay for the game.
      Runtime::Get().LoadSceneNow(0);
      Runtime::Get().LoadSceneNow(kChatScene);
      MainMenu::PlayerName() = "Solo";
    });
    group->Step(2);
  }
  ~OnePeer() {
    group->Run(0, [&] { log.reset(); });
  }
  template <class F>
  auto On(F&& f) {
    return group->Call(0, std::forward<F>(f));
  }
  void Seconds(float s) { group->Step(int(s * kFramesPerSecond + 0.5f)); }
};

void Write(const std::string& line) {
  Chat::instance->WriteToBox(line);
}
void Toggle() {
  Chat::instance->ToggleChat();
}

TEST(ChatTest, LinesFadeOnlyWhileTheChatIsClosed) {
  OnePeer p;
  using Lines_ = std::vector<std::string>;
  // Written closed: gone once its 5 seconds are up.
  p.On([] { Write("closed"); });
  p.Seconds(4.9f);
  EXPECT_EQ(p.On(Lines), Lines_{"closed"});
  p.Seconds(0.2f);
  EXPECT_EQ(p.On(Lines), Lines_{});

  // Opening shows every line; written open, a line stays while the chat is open.
  p.On([] { Toggle(); });
  EXPECT_EQ(p.On(Lines), Lines_{"closed"});
  p.On([] { Write("open"); });
  p.Seconds(10.f);
  EXPECT_EQ(p.On(Lines), (Lines_{"closed", "open"}));

  // Closed after more than 5 seconds: all go at once.
  p.On([] { Toggle(); });
  p.group->Step(2);
  EXPECT_EQ(p.On(Lines), Lines_{});

  // Closed sooner: each goes at its own time, counted from when it was written or shown again.
  p.On([] { Toggle(); });
  p.Seconds(1.f);
  p.On([] { Write("second"); });
  p.Seconds(2.f);
  p.On([] { Toggle(); });  // "closed" and "open" at 3 s, "second" at 2 s
  p.Seconds(1.9f);
  EXPECT_EQ(p.On(Lines), (Lines_{"closed", "open", "second"}));
  p.Seconds(0.2f);
  EXPECT_EQ(p.On(Lines), Lines_{"second"});
  p.Seconds(1.f);
  EXPECT_EQ(p.On(Lines), Lines_{});
}

TEST(ChatTest, ABoxKeepsItsNewestRows) {
  OnePeer p;
  p.On([] {
    for (int i = 0; i < 250; ++i) Write(Str("line ", i));
  });
  p.group->Step(1);
  const std::vector<std::string> lines = p.On(Lines);
  ASSERT_EQ(lines.size(), Chat::kMaxRows);
  EXPECT_EQ(lines.front(), "line 150");
  EXPECT_EQ(lines.back(), "line 249");
}

TEST(ChatTest, SinglePlayerWritesNoSystemLinesButTypedOnesShowByButtonAndByReturn) {
  OnePeer p;
  p.On([] { ASSERT_TRUE(Networking::StartSingleplayer()); });
  p.group->Step(2);
  p.On([] {
    Seams().sendServerChatMessage("Solo Joined");
    Toggle();
    Chat::instance->ChatField->SetText("by button");
    SimulatedInput::Click(*Chat::instance->SendButton);
  });
  p.group->Step(2);
  EXPECT_EQ(p.On(Lines), std::vector<std::string>{"(Solo): by button"});
  // Sending closed the fading chat; open it again and type with the keyboard.
  p.On([] {
    EXPECT_FALSE(Chat::instance->ChatOpened);
    Toggle();
    EXPECT_TRUE(Chat::instance->ChatField->isFocused());
    SimulatedInput::Type("by keyboard");
  });
  p.group->Step(1);
  p.On([] { SimulatedInput::PressKey(engine::Key::Return); });
  p.group->Step(2);
  EXPECT_EQ(p.On(Lines), (std::vector<std::string>{"(Solo): by button", "(Solo): by keyboard"}));
  EXPECT_FALSE(p.log->Contains("Solo Joined"));
}

}  // namespace
