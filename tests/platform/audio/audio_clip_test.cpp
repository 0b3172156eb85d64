/*
 * Builds WAV files byte by byte in memory and checks either the 16-bit samples the decoder returns
 * or the error text it gives. The helpers stack up, from little-endian numbers through chunk
 * bodies and chunk framing to the whole file, so a test can break one layer and leave the others
 * valid. Later tests cut and damage a valid file at every byte, then go through the file system
 * and the assets folder, where a Runtime is created first.
 */
#include "platform/audio/audio_clip.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/audio/audio_system.h"
#include "platform/scene/runtime.h"
#include "platform/testing/log_capture.h"

using namespace engine;
using namespace engine::audio;

namespace {

void Put16(std::vector<uint8_t>& b, uint16_t v) {
  // The low byte goes first, whatever the byte order of the host: 0x1234 becomes 34 12.
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, uint16_t(v));
  Put16(b, uint16_t(v >> 16));
}
void PutChunk(std::vector<uint8_t>& b, const char* id, const std::vector<uint8_t>& body, int declared = -1) {
  // The id must have at least four characters, as exactly four are copied with no terminator.
  b.insert(b.end(), id, id + 4);
  Put32(b, declared < 0 ? uint32_t(body.size()) : uint32_t(declared));
  b.insert(b.end(), body.begin(), body.end());
  // Chunks start on even offsets. The pad byte is not counted in the size: a body of three bytes
  // declares 3 and takes up four.
  if (body.size() % 2) b.push_back(0);
}
std::vector<uint8_t> Fmt(uint16_t tag, int channels, uint32_t rate, int bits, bool extensible = false) {
  std::vector<uint8_t> f;
  Put16(f, extensible ? 0xFFFE : tag);
  Put16(f, uint16_t(channels));
  Put32(f, rate);
  // Bytes per second and block size follow from the other values: 24-bit stereo at 8000 Hz gives
  // blocks of 6 bytes and 48000 bytes a second. The division drops fractions, so 12-bit mono gets
  // a block of 1.
  Put32(f, rate * uint32_t(channels * bits / 8));
  Put16(f, uint16_t(channels * bits / 8));
  Put16(f, uint16_t(bits));
  if (extensible) {
    // The number of bytes that follow: 2 for the valid bits, 4 for the channel mask and 16 for the
    // GUID. The real format tag moves into the GUID, since the first field now holds the
    // extensible marker.
    Put16(f, 22);
    Put16(f, uint16_t(bits));
    Put32(f, channels == 1 ? 4 : 3);
    Put16(f, tag);  // sub-format GUID: the tag, then the fixed tail
    const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    f.insert(f.end(), tail, tail + 14);
  }
  return f;
}
std::vector<uint8_t> Riff(const std::vector<uint8_t>& chunks) {
  std::vector<uint8_t> b = {'R', 'I', 'F', 'F'};
  // The size counts what comes after this field, so the four bytes of "WAVE" are added to the
  // chunks.
  Put32(b, uint32_t(chunks.size() + 4));
  b.insert(b.end(), {'W', 'A', 'V', 'E'});
  b.insert(b.end(), chunks.begin(), chunks.end());
  return b;
}
std::vector<uint8_t> Wav(const std::vector<uint8_t>& fmt, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> chunks;
  PutChunk(chunks, "fmt ", fmt);
  PutChunk(chunks, "data", data);
  return Riff(chunks);
}
std::vector<uint8_t> Floats(std::initializer_list<float> values) {
  std::vector<uint8_t> out;
  for (float v : values) {
    uint32_t bits;
    // Copying the bytes gives the float's bit pattern without breaking aliasing rules.
    std::memcpy(&bits, &v, 4);
    Put32(out, bits);
  }
  return out;
}

struct DecodeCase {
  const char* label;
  std::vector<uint8_t> file;
  int channels;
  int frequency;
  std::vector<int16_t> samples;
};

TEST(WavLoading, DecodesEverySupportedSampleFormatTo16Bit) {
  std::vector<uint8_t> withList;
  PutChunk(withList, "fmt ", Fmt(1, 1, 8000, 16));
  PutChunk(withList, "LIST", {'a', 'b', 'c'});  // odd size: padded
  PutChunk(withList, "data", {0x34, 0x12, 0xCC, 0xED});
  // 8-bit samples are unsigned around 0x80, so 0xFF gives (255 - 128) * 256. The 24-bit and 32-bit
  // ones keep their top 16 bits, which drops the 0xAA. Floats are clamped to -1..1 and scaled by
  // 32767, so 0.5 rounds to 16384 and -2 gives -32767. The bytes CC ED read as 0xEDCC, which is
  // -4660 when signed.
  const std::vector<DecodeCase> cases = {
      {"8-bit", Wav(Fmt(1, 1, 22050, 8), {0x80, 0xFF, 0x00}), 1, 22050, {0, 127 * 256, -32768}},
      {"16-bit stereo", Wav(Fmt(1, 2, 44100, 16), {0x01, 0x00, 0xFF, 0xFF}), 2, 44100, {1, -1}},
      {"24-bit", Wav(Fmt(1, 1, 48000, 24), {0xAA, 0x34, 0x12, 0x00, 0x00, 0x80}), 1, 48000, {0x1234, -32768}},
      {"32-bit", Wav(Fmt(1, 1, 48000, 32), {0, 0, 0x34, 0x12, 0, 0, 0xFF, 0x7F}), 1, 48000, {0x1234, 32767}},
      {"float, clamped", Wav(Fmt(3, 1, 16000, 32), Floats({0.5f, -2.f, 1.f})), 1, 16000, {16384, -32767, 32767}},
      {"extensible", Wav(Fmt(1, 1, 11025, 16, true), {0x10, 0x00}), 1, 11025, {16}},
      {"other chunks first", Riff(withList), 1, 8000, {0x1234, -4660}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string error;
    auto clip = AudioClip::FromWav(c.file, "clip", &error);
    // A failed row must stop here, since the checks below dereference the clip.
    ASSERT_TRUE(clip) << error;
    EXPECT_EQ(clip->channels(), c.channels);
    EXPECT_EQ(clip->frequency(), c.frequency);
    EXPECT_EQ(clip->data(), c.samples);
    EXPECT_EQ(clip->name(), "clip");
  }
}

TEST(WavLoading, MalformedFilesGiveAClearError) {
  const auto good = Wav(Fmt(1, 1, 8000, 16), {1, 0, 2, 0});
  std::vector<uint8_t> truncatedData = good;
  // The chunk still declares four bytes but only three are left.
  truncatedData.resize(truncatedData.size() - 1);
  std::vector<uint8_t> noFmt, dataFirst, noData, shortFmt, hugeChunk;
  PutChunk(noFmt, "LIST", {0, 0});
  PutChunk(dataFirst, "data", {0, 0});
  PutChunk(dataFirst, "fmt ", Fmt(1, 1, 8000, 16));
  PutChunk(noData, "fmt ", Fmt(1, 1, 8000, 16));
  PutChunk(shortFmt, "fmt ", {1, 0, 1, 0});
  PutChunk(hugeChunk, "fmt ", Fmt(1, 1, 8000, 16));
  // The header is written by hand to claim the largest 32-bit size with two bytes behind it.
  // Adding that size to a 32-bit offset would wrap round and look like it fits.
  hugeChunk.insert(hugeChunk.end(), {'d', 'a', 't', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0});
  auto badAlign = Fmt(1, 1, 8000, 16);
  // Byte 12 is the low byte of the block size, after the tag, channels, rate and bytes per second.
  // 16-bit mono needs 2 there.
  badAlign[12] = 4;
  struct Case {
    const char* label;
    std::vector<uint8_t> file;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"empty", {}, "not a WAV file"},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'}, "not a WAV file"},
      {"data cut short", truncatedData, "runs past the end of the file"},
      {"size past the end", Riff(hugeChunk), "\"data\" chunk of 4294967295 bytes runs past the end"},
      {"no fmt", Riff(noFmt), "no fmt chunk"},
      {"data before fmt", Riff(dataFirst), "data chunk before the fmt chunk"},
      {"no data", Riff(noData), "no data chunk"},
      {"short fmt", Riff(shortFmt), "fmt chunk is too short"},
      {"compressed", Wav(Fmt(2, 1, 8000, 4), {0}), "unsupported sample format 2"},
      {"12-bit", Wav(Fmt(1, 1, 8000, 12), {0, 0}), "unsupported PCM sample size of 12 bits"},
      {"64-bit float", Wav(Fmt(3, 1, 8000, 64), std::vector<uint8_t>(8)), "unsupported float sample size"},
      {"six channels", Wav(Fmt(1, 6, 8000, 16), std::vector<uint8_t>(12)), "6 channels"},
      {"rate zero", Wav(Fmt(1, 1, 0, 16), {0, 0}), "sample rate 0 out of range"},
      {"block size", Wav(badAlign, {0, 0, 0, 0}), "block size 4 does not match"},
      {"partial frame", Wav(Fmt(1, 2, 8000, 16), {0, 0, 0}), "not a whole number of 4-byte frames"},
      {"no samples", Wav(Fmt(1, 1, 8000, 16), {}), "no samples"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string error;
    EXPECT_FALSE(AudioClip::FromWav(c.file, "bad", &error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    // Searching backwards from position 0 can match only at the start, so this checks that every
    // message begins with the clip's name.
    EXPECT_EQ(error.rfind("bad: ", 0), 0u) << error;
  }
}

// Files come from disk: no prefix or damaged byte of a valid file may read
// outside it (the sanitizers watch) or be taken as more than it holds.
TEST(WavLoading, DamagedFilesNeverReadOutsideTheData) {
  std::vector<uint8_t> chunks;
  // The one-byte chunk puts a pad byte into the file, and the extensible format adds the longer
  // header, so the cuts and damage below reach those paths too.
  PutChunk(chunks, "LIST", {'x'});
  PutChunk(chunks, "fmt ", Fmt(1, 2, 8000, 24, true));
  PutChunk(chunks, "data", std::vector<uint8_t>(60, 7));
  const auto file = Riff(chunks);
  // The data chunk comes last and has an even size, so every shorter prefix lacks something the
  // file declares and must be refused.
  for (size_t n = 0; n < file.size(); ++n) {
    std::vector<uint8_t> prefix(file.begin(), file.begin() + long(n));  // exact-size heap copy
    std::string error;
    EXPECT_FALSE(AudioClip::FromWav(prefix, "cut", &error)) << n;
    EXPECT_FALSE(error.empty());
  }
  for (size_t i = 0; i < file.size(); ++i) {
    for (uint8_t v : {uint8_t(0x00), uint8_t(0x7F), uint8_t(0xFF)}) {
      std::vector<uint8_t> damaged = file;
      damaged[i] = v;
      std::string error;
      // Either outcome is allowed, because a changed sample byte still leaves a valid file. No
      // format packs more than one sample into a byte, so a clip can never hold more samples than
      // the file has bytes.
      if (auto clip = AudioClip::FromWav(damaged, "damaged", &error)) {
        EXPECT_LE(clip->data().size(), damaged.size());
      } else {
        EXPECT_FALSE(error.empty());
      }
    }
  }
}

TEST(WavLoading, FilesAndAssetsReportWhatFailed) {
  Runtime runtime;
  engine::testing::LogCapture log;
  std::string error;
  EXPECT_FALSE(AudioClip::LoadFile("/nonexistent/boom.wav", &error));
  EXPECT_EQ(error, "/nonexistent/boom.wav: cannot be read");

  // The process id keeps test runs going on at the same time out of each other's folder.
  auto dir = std::filesystem::temp_directory_path() / ("rubble-wav-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Twelve bytes of file header are followed by four more, which is too short for the eight bytes
  // of a chunk header.
  std::ofstream(dir / "junk.wav") << "RIFF0000WAVEjunk";
  EXPECT_FALSE(AudioClip::LoadFile(dir / "junk.wav", &error));
  EXPECT_EQ(error, (dir / "junk.wav").string() + ": truncated chunk header");
  std::filesystem::remove_all(dir);

  // Asset paths stay inside the assets folder, and a failure is reported once.
  EXPECT_FALSE(AudioClip::Load("../CMakeLists.txt"));
  EXPECT_FALSE(AudioClip::Load("sounds/missing.wav"));
  EXPECT_FALSE(AudioClip::Load("sounds/missing.wav"));
  // One error is for the path that leaves the folder and one for the missing sound, although it
  // was asked for twice. The LoadFile failures above go to the error string and are not logged.
  EXPECT_EQ(log.Count(LogLevel::Error), 2);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "missing.wav: cannot be read"));
}

// Every shipped sound loads as a short mono clip, the same object on reuse.
TEST(WavLoading, ShippedSoundsLoad) {
  Runtime runtime;
  const auto root = std::filesystem::path(RUBBLE_SOURCE_DIR) / "assets" / "sounds";
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    if (entry.path().extension() != ".wav") continue;
    SCOPED_TRACE(entry.path().string());
    ++count;
    auto clip = AudioClip::Load("sounds/" + entry.path().filename().string());
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->channels(), 1);
    EXPECT_EQ(clip->name(), entry.path().stem().string());
    EXPECT_GT(clip->length(), 0.02f);
    EXPECT_LE(clip->length(), 1.5f);
    // The pointers are compared, not the contents: a second load must return the cached clip.
    EXPECT_EQ(AudioClip::Load("sounds/" + entry.path().filename().string()), clip);
  }
  // Without a minimum count, an empty folder would pass the test with nothing checked.
  EXPECT_GE(count, 20);
}

}  // namespace
