/*
 * Checks the JSON text of a map in both directions. A sample map and its exact text pin the
 * format, and thousands of floats must survive writing and reading bit for bit. The remaining
 * tests cover what has no direct counterpart: numbers JSON cannot hold, keys that are missing or
 * unknown, and text of the wrong shape, which must be refused with a reason.
 */
#include "common/map_save_file.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "platform/testing/log_capture.h"

namespace {

using engine::Vec3;

// The map that kFortressText spells out, so the two must change together. SunG, skybox,
// sunRotation and EnvLightIntensity are left alone and show their constructor values in the text.
MapSaveFile Fortress() {
  MapSaveFile m("Крепость у реки");
  m.sceneid = 3;
  m.blockSaves.push_back(MapBlockSave(2, 1, Vec3(1.5f, 0.1f, -3.f), Vec3(0.f, 90.f, 359.9f), Vec3(1.f)));
  m.blockSaves.push_back(MapBlockSave(7, 0, Vec3(-12.25f, 4.f, 8.f), Vec3(270.f, 0.f, 0.f), Vec3(2.f, 0.5f, 1.f)));
  m.spawnPoints.push_back(Vector3D(Vec3(0.3f, 2.f, 1e-7f)));
  m.sunIntensity = 1.2f;
  m.SunR = 255;
  m.SunB = 7;
  m.SupportsSiege = true;
  return m;
}

// The exact text of a map file: compact, keys in field order, floats in
// their shortest form, the name as UTF-8.
constexpr const char* kFortressText =
    "{\"FileName\":\"Крепость у реки\",\"sceneid\":3,\"blockSaves\":["
    "{\"id\":2,\"materialId\":1,\"position\":{\"x\":1.5,\"y\":0.1,\"z\":-3.0},"
    "\"rotation\":{\"x\":0.0,\"y\":90.0,\"z\":359.9},\"scale\":{\"x\":1.0,\"y\":1.0,\"z\":1.0}},"
    "{\"id\":7,\"materialId\":0,\"position\":{\"x\":-12.25,\"y\":4.0,\"z\":8.0},"
    "\"rotation\":{\"x\":270.0,\"y\":0.0,\"z\":0.0},\"scale\":{\"x\":2.0,\"y\":0.5,\"z\":1.0}}],"
    "\"spawnPoints\":[{\"x\":0.3,\"y\":2.0,\"z\":1e-07}],"
    "\"sunRotation\":{\"x\":0.0,\"y\":0.0,\"z\":0.0},\"skybox\":0,"
    "\"EnvLightIntensity\":0.87,\"sunIntensity\":1.2,\"SunR\":255,\"SunG\":0,\"SunB\":7,\"SupportsSiege\":true}";

TEST(MapSaveFile, GoldenTextRoundTrip) {
  EXPECT_EQ(Fortress().ToJsonText(), kFortressText);
  std::string error;
  auto read = MapSaveFile::FromJsonText(kFortressText, &error);
  ASSERT_TRUE(read) << error;
  // Equality of the objects and of the text written again are both checked, so a field left out of
  // one comparison can still be caught by the other.
  EXPECT_EQ(*read, Fortress());
  EXPECT_EQ(read->ToJsonText(), kFortressText);
}

TEST(MapSaveFile, NewMapHoldsEmptyListsAndDefaultLighting) {
  EXPECT_EQ(MapSaveFile("Fort").ToJsonText(),
            "{\"FileName\":\"Fort\",\"sceneid\":0,\"blockSaves\":[],\"spawnPoints\":[],"
            "\"sunRotation\":{\"x\":0.0,\"y\":0.0,\"z\":0.0},\"skybox\":0,\"EnvLightIntensity\":0.87,"
            "\"sunIntensity\":0.0,\"SunR\":0,\"SunG\":0,\"SunB\":0,\"SupportsSiege\":false}");
}

TEST(MapSaveFile, EveryFiniteFloatReadsBackToTheSameBits) {
  // Edges of the float range and values that are hard to print. 16777217 is 2^24 + 1, which a
  // float cannot hold, so it is stored as 16777216.
  std::vector<float> values = {0.87f,
                               0.1f,
                               1.f / 3.f,
                               -0.f,
                               std::numeric_limits<float>::max(),
                               std::numeric_limits<float>::lowest(),
                               std::numeric_limits<float>::min(),
                               std::numeric_limits<float>::denorm_min(),
                               16777217.f,
                               359.99997f};
  // A fixed seed gives the same values on every run, so a failure can be repeated.
  std::mt19937 random(7);
  while (values.size() < 20000) {
    // Random bit patterns reach all magnitudes, tiny ones included; infinities and NaNs are
    // skipped.
    float f = std::bit_cast<float>(uint32_t(random()));
    if (std::isfinite(f)) values.push_back(f);
  }
  MapSaveFile m("Floats");
  // Three values go into each spawn point: 20000 values fill 6666 points, and the last two are
  // left over.
  for (size_t i = 0; i + 2 < values.size(); i += 3)
    m.spawnPoints.push_back(Vector3D(Vec3(values[i], values[i + 1], values[i + 2])));
  m.EnvLightIntensity = values[1];
  m.sunIntensity = values[2];

  auto read = MapSaveFile::FromJsonText(m.ToJsonText());
  ASSERT_TRUE(read);
  ASSERT_EQ(read->spawnPoints.size(), m.spawnPoints.size());
  // Compares bits because == takes -0 and 0 as equal and would hide a lost sign.
  auto same = [](float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); };
  for (size_t i = 0; i < m.spawnPoints.size(); ++i) {
    const Vector3D &w = m.spawnPoints[i], &r = read->spawnPoints[i];
    EXPECT_TRUE(same(w.x, r.x) && same(w.y, r.y) && same(w.z, r.z)) << w.x << " " << w.y << " " << w.z;
  }
  EXPECT_TRUE(same(read->EnvLightIntensity, m.EnvLightIntensity));
  EXPECT_TRUE(same(read->sunIntensity, m.sunIntensity));
}

TEST(MapSaveFile, NumbersThatAreNotFiniteAreWrittenAsZero) {
  engine::testing::LogCapture log;
  MapSaveFile m("Broken");
  m.blockSaves.push_back(MapBlockSave(1, 1, Vec3(NAN, 1.f, 2.f), Vec3(0.f), Vec3(INFINITY)));
  m.EnvLightIntensity = -INFINITY;
  std::string text = m.ToJsonText();
  // JSON has no number for NaN or infinity, and a null in their place would lose the value's type.
  EXPECT_EQ(text.find("null"), std::string::npos) << text;
  auto read = MapSaveFile::FromJsonText(text);
  ASSERT_TRUE(read) << text;
  EXPECT_EQ(read->blockSaves[0].position, Vector3D(Vec3(0.f, 1.f, 2.f)));
  EXPECT_EQ(read->blockSaves[0].scale, Vector3D(Vec3(0.f)));
  EXPECT_EQ(read->EnvLightIntensity, 0.f);
  // Five numbers are replaced here (one in the position, three in the scale, one light), yet the
  // log gets a single warning.
  EXPECT_EQ(log.Count(engine::LogLevel::Warning), 1);
}

TEST(MapSaveFile, MissingKeysKeepTheConstructorValuesAndUnknownKeysAreIgnored) {
  auto read = MapSaveFile::FromJsonText(
      "{\"sceneid\":2,\"blockSaves\":[{\"id\":4,\"position\":{\"x\":1}}],\"sunRotation\":null,\"extra\":[1,2]}");
  ASSERT_TRUE(read);
  // Everything the text leaves out must equal a default-constructed object, inside the block as
  // well: its y, z, rotation, scale and material. A null sunRotation counts as missing.
  MapSaveFile expected;
  expected.sceneid = 2;
  MapBlockSave block;
  block.id = 4;
  block.position.x = 1.f;
  expected.blockSaves.push_back(block);
  EXPECT_EQ(*read, expected);
  EXPECT_EQ(read->EnvLightIntensity, 0.87f);
}

TEST(MapSaveFile, TextOfAnotherShapeIsRefusedWithItsReason) {
  struct Case {
    const char* text;
    // A fragment that must appear in the error, usually the key at fault.
    const char* reason;
  };
  // Several numbers sit just past a limit: 2147483648 is one above the largest 32-bit int, 256 one
  // above the largest byte, and 1e39 exceeds the largest float, about 3.4e38.
  const Case cases[] = {
      {"", "parse"},
      {"{\"FileName\":\"A\"", "parse"},
      {"[1,2,3]", "JSON object"},
      {"{\"FileName\":5}", "FileName"},
      {"{\"sceneid\":\"3\"}", "sceneid"},
      {"{\"sceneid\":2147483648}", "sceneid"},
      {"{\"sceneid\":1.5}", "sceneid"},
      {"{\"SunR\":256}", "SunR"},
      {"{\"SunG\":-1}", "SunG"},
      {"{\"EnvLightIntensity\":1e39}", "EnvLightIntensity"},
      {"{\"sunIntensity\":true}", "sunIntensity"},
      {"{\"SupportsSiege\":1}", "SupportsSiege"},
      {"{\"blockSaves\":{}}", "blockSaves"},
      {"{\"blockSaves\":[3]}", "block"},
      {"{\"blockSaves\":[{\"scale\":[1,1,1]}]}", "scale"},
      {"{\"spawnPoints\":[null]}", "spawn point"},
      {"{\"spawnPoints\":[{\"y\":\"up\"}]}", "y"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(MapSaveFile::FromJsonText(c.text, &error)) << c.text;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " -> " << error;
  }
}

}  // namespace
