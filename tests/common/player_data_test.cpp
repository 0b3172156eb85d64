/*
 * Pins down how player records and fixed-size text travel between peers and how changes to a
 * record are reported. One group of tests writes a record into a byte block, compares it byte by
 * byte and reads it back. Another feeds over-long, multi-byte and malformed text through the same
 * types and checks that what comes out is bounded, valid UTF-8. The last installs a callback on
 * the write seam and shows that a mutator hands over a changed copy while the caller's object
 * stays as it was.
 */
#include "common/player_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/game_seams.h"
#include "common/network_string.h"
#include "platform/scene/runtime.h"
#include "platform/testing/log_capture.h"

namespace {

TEST(PlayerData, GoldenWireLayoutRoundTrip) {
  PlayerData p("Bob", 0x0102030405060708ull);
  p.Ready = true;
  p.kills = 3;
  p.deaths = -2;
  p.platform = 2;
  uint8_t wire[PlayerData::kWireSize];
  p.Write(wire);
  // The text block fills bytes 0 to 127, with its length in the first two. The id starts at 128,
  // the ready flag is at 136, kills start at 137, deaths at 141 and platform at 145, which makes
  // 149 bytes.
  std::vector<uint8_t> want(149, 0);
  want[0] = 3;
  want[2] = 'B';
  want[3] = 'o';
  want[4] = 'b';
  // The id goes out low byte first: byte 128 holds 0x08 and byte 135 holds 0x01.
  for (int i = 0; i < 8; ++i) want[size_t(128 + i)] = uint8_t(8 - i);
  want[136] = 1;
  want[137] = 3;
  // As a 32-bit two's complement value, -2 is FE FF FF FF with the low byte first.
  want[141] = 0xFE;
  want[142] = want[143] = want[144] = 0xFF;
  want[145] = 2;
  EXPECT_EQ(std::vector<uint8_t>(wire, wire + 149), want);

  PlayerData back;
  ASSERT_TRUE(back.Read(wire, sizeof wire));
  EXPECT_EQ(back.GetName(), "Bob");
  EXPECT_EQ(back.Id, p.Id);
  EXPECT_TRUE(back.Ready);
  EXPECT_EQ(back.kills, 3);
  EXPECT_EQ(back.deaths, -2);
  EXPECT_EQ(back.platform, 2);
  EXPECT_FALSE(back.Read(wire, 148));  // short input is refused
}

TEST(FixedText, FittingTable) {
  const std::string two = "\xD0\x96";  // a two-byte character
  struct Case {
    std::string text;
    size_t storedBytes;
  };
  const Case cases[] = {
      {"", 0},
      {std::string(125, 'a'), 125},
      {std::string(126, 'a'), 125},
      {std::string(124, 'a') + two, 124},  // would end at byte 126: dropped whole
      {std::string(123, 'a') + two, 125},
      {std::string(62, 'a') + std::string(80, 'b'), 125},
  };
  for (const auto& c : cases) {
    PlayerData p(c.text, 1);
    EXPECT_EQ(p.GetName().size(), c.storedBytes) << c.text.size();
    EXPECT_EQ(p.GetName(), c.text.substr(0, c.storedBytes));
  }
  EXPECT_EQ(PlayerData("", 0).Name.bytes, (std::array<uint8_t, 128>{}));
  NetworkString w(std::string(40, 'x'));
  EXPECT_EQ(w.ToString(), std::string(29, 'x'));
  EXPECT_EQ(NetworkString("").ToString(), "");
}

TEST(FixedText, HostileLengthAndBytesAreContained) {
  uint8_t wire[PlayerData::kWireSize] = {};
  wire[0] = 0xFF;  // length 65535: never read past the block
  wire[1] = 0xFF;
  for (int i = 2; i < 128; ++i) wire[i] = uint8_t(0xC3);  // lead bytes without continuations
  PlayerData p;
  ASSERT_TRUE(p.Read(wire, sizeof wire));
  // Sanitizing the name again must change nothing, which shows that the bad lead bytes were
  // already replaced when it was read.
  std::string name = p.GetName();
  EXPECT_EQ(engine::SanitizeUtf8(name), name);
  EXPECT_LE(name.size(), 125u);  // each replacement takes three bytes
  EXPECT_EQ(PlayerData(name, 1).GetName(), name);

  NetworkString weapon;
  uint8_t block[NetworkString::kWireSize];
  std::memset(block, 0xC3, sizeof block);
  ASSERT_TRUE(weapon.Read(block, sizeof block));
  EXPECT_LE(weapon.ToString().size(), 29u);
}

TEST(PlayerData, EqualityByIdAndWriteBacksCopy) {
  EXPECT_EQ(PlayerData("a", 5), PlayerData("b", 5));
  EXPECT_FALSE(PlayerData("a", 5) == PlayerData("a", 6));

  engine::Runtime peer;
  std::vector<PlayerData> sent;
  Seams().writePlayerData.Install([&](const PlayerData& d) { sent.push_back(d); });
  PlayerData p("Ann", 7);
  p.platform = 2;
  p.AddKill();
  p.AddDeath();
  // The capture has to exist before SetReady runs, or its log line would be missed.
  engine::testing::LogCapture log;
  p.SetReady();
  p.SetPlatform(9);
  EXPECT_TRUE(log.Contains(engine::LogLevel::Info, "Ann ready"));
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].kills, 1);
  EXPECT_EQ(sent[1].deaths, 1);
  EXPECT_TRUE(sent[2].Ready);
  // AddKill changed only the copy it sent, so this later copy starts again from p with zero kills
  // but keeps platform 2.
  EXPECT_EQ(sent[2].kills, 0);
  EXPECT_EQ(sent[2].platform, 2);
  EXPECT_EQ(sent[3].platform, 9);
  EXPECT_EQ(p.kills, 0);  // the caller's copy is unchanged
  Seams().writePlayerData.Uninstall();
  p.AddKill();  // nobody listening: nothing happens
}

}  // namespace
