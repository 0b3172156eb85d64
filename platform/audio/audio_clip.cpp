/*
 * Turns WAV data into clips of interleaved 16-bit samples. FromWav and LoadFile both hand the
 * bytes to ParseWav, which walks the chunks, has ParseFormat check the format and then converts
 * each sample with Convert. A parser reports failure as a text, which the callers prefix with the
 * clip's name or path and return beside a null clip. Create checks the finished samples once more
 * and builds the immutable clip.
 */
#include "platform/audio/audio_clip.h"

#include <cmath>
#include <cstring>

#include "platform/audio/audio_system.h"
#include "platform/core/log.h"
#include "platform/storage/files.h"

namespace engine::audio {
namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr int kMaxFrequency = 384000;

// WAV numbers are little-endian; assembling them byte by byte works at any alignment and on any
// host byte order.
uint16_t U16(const uint8_t* p) {
  return uint16_t(p[0] | (p[1] << 8));
}
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct Format {
  uint16_t tag = 0;
  int channels = 0;
  int frequency = 0;
  int bits = 0;
  int blockAlign = 0;
};

// Relies on ParseFormat having accepted the format: only the sizes 8, 16, 24 and 32 arrive here,
// and of these only 32 needs the tag to tell integers from floats.
int16_t Convert(const uint8_t* p, const Format& f) {
  switch (f.bits) {
    case 8:
      // 8-bit WAV samples are unsigned with silence at 128: 0 becomes -32768, 128 becomes 0 and
      // 255 becomes 32512.
      return int16_t((int(p[0]) - 128) * 256);
    case 16:
      return int16_t(U16(p));
    case 24:
      return int16_t(U16(p + 1));  // the upper 16 of 24 bits
    default:
      break;
  }
  // Keeps the upper 16 of 32 bits.
  if (f.tag == kFormatPcm) return int16_t(U16(p + 2));
  uint32_t bits = U32(p);
  float v;
  std::memcpy(&v, &bits, sizeof v);
  // A NaN would pass both comparisons of the clamp below and reach lrint, which has no defined
  // result for it.
  if (!std::isfinite(v)) return 0;
  v = v < -1.f ? -1.f : (v > 1.f ? 1.f : v);
  // Scaling by 32767 keeps full scale within int16_t: 1 gives 32767 and -1 gives -32767.
  return int16_t(std::lrint(v * 32767.f));
}

// Each parser returns why the data cannot be played, or nothing.
std::string ParseFormat(const uint8_t* p, uint32_t size, Format& f) {
  if (size < 16) return "fmt chunk is too short";
  f.tag = U16(p);
  f.channels = U16(p + 2);
  uint32_t rate = U32(p + 4);
  f.blockAlign = U16(p + 12);
  f.bits = U16(p + 14);
  if (f.tag == kFormatExtensible) {
    if (size < 40) return "extensible fmt chunk is too short";
    f.tag = U16(p + 24);  // the sub-format GUID starts with the plain format tag
  }
  if (f.tag != kFormatPcm && f.tag != kFormatFloat)
    return Str("unsupported sample format ", f.tag, " (only PCM and float)");
  if (f.tag == kFormatPcm && f.bits != 8 && f.bits != 16 && f.bits != 24 && f.bits != 32)
    return Str("unsupported PCM sample size of ", f.bits, " bits");
  if (f.tag == kFormatFloat && f.bits != 32) return Str("unsupported float sample size of ", f.bits, " bits");
  if (f.channels != 1 && f.channels != 2) return Str(f.channels, " channels; only mono and stereo are supported");
  // Compared while still unsigned, so a huge rate is rejected here instead of turning negative in
  // the cast to int.
  if (rate == 0 || rate > uint32_t(kMaxFrequency)) return Str("sample rate ", rate, " out of range");
  f.frequency = int(rate);
  // For 16-bit stereo the block must be 2 * 16 / 8 = 4 bytes. This also guarantees a nonzero block
  // size for the modulo in ParseWav.
  if (f.blockAlign != f.channels * f.bits / 8)
    return Str("block size ", f.blockAlign, " does not match ", f.channels, " channels of ", f.bits, " bits");
  return {};
}

std::string ParseWav(std::span<const uint8_t> bytes, Format& format, std::vector<int16_t>& samples) {
  const uint8_t* base = bytes.data();
  const size_t n = bytes.size();
  if (n < 12 || std::memcmp(base, "RIFF", 4) != 0 || std::memcmp(base + 8, "WAVE", 4) != 0)
    return "not a WAV file (no RIFF/WAVE header)";
  bool haveFormat = false;
  const uint8_t* data = nullptr;
  size_t dataSize = 0;
  size_t at = 12;
  // Stops at the first data chunk, so anything after it is not looked at. Chunks with other ids
  // are skipped by their size.
  while (at < n && !data) {
    if (n - at < 8) return "truncated chunk header";
    std::string id(reinterpret_cast<const char*>(base + at), 4);
    const size_t size = U32(base + at + 4);
    at += 8;
    // Compares with the bytes left rather than adding size to the offset, which cannot wrap; the
    // offset is at most n after the header check above.
    if (size > n - at) return Str("\"", id, "\" chunk of ", size, " bytes runs past the end of the file");
    if (id == "fmt ") {
      if (std::string why = ParseFormat(base + at, uint32_t(size), format); !why.empty()) return why;
      haveFormat = true;
    } else if (id == "data") {
      if (!haveFormat) return "data chunk before the fmt chunk";
      data = base + at;
      dataSize = size;
    }
    // A 5-byte chunk advances by 6. If the file ends without the padding byte, the offset lands
    // one past n and the loop simply ends.
    at += size + (size & 1);  // chunks are padded to even sizes
  }
  if (!haveFormat) return "no fmt chunk";
  if (!data) return "no data chunk";
  const size_t frameBytes = size_t(format.blockAlign);
  if (dataSize % frameBytes != 0)
    return Str("data size ", dataSize, " is not a whole number of ", frameBytes, "-byte frames");
  if (dataSize == 0) return "no samples";
  const size_t bytesPerSample = size_t(format.bits / 8);
  // Counts samples over all channels: 12 bytes of 16-bit stereo are 3 frames but 6 samples.
  samples.resize(dataSize / bytesPerSample);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = Convert(data + i * bytesPerSample, format);
  return {};
}

}  // namespace

// Returns null unless the samples form at least one whole frame of mono or stereo at a rate in
// range.
std::shared_ptr<const AudioClip> AudioClip::Create(std::string name, std::vector<int16_t> samples, int channels,
                                                   int frequency) {
  if ((channels != 1 && channels != 2) || frequency <= 0 || frequency > kMaxFrequency || samples.empty() ||
      samples.size() % size_t(channels) != 0)
    return nullptr;
  return std::make_shared<const AudioClip>(std::move(name), std::move(samples), channels, frequency);
}

std::shared_ptr<const AudioClip> AudioClip::FromWav(std::span<const uint8_t> bytes, std::string name,
                                                    std::string* error) {
  Format format;
  std::vector<int16_t> samples;
  if (std::string why = ParseWav(bytes, format, samples); !why.empty()) {
    if (error) *error = name + ": " + why;
    return nullptr;
  }
  // ParseWav has already enforced what Create checks, so parsed data passes.
  return Create(std::move(name), std::move(samples), format.channels, format.frequency);
}

std::shared_ptr<const AudioClip> AudioClip::LoadFile(const std::filesystem::path& path, std::string* error) {
  auto bytes = storage::ReadBinaryFile(path);
  Format format;
  std::vector<int16_t> samples;
  std::string why = bytes ? ParseWav(*bytes, format, samples) : "cannot be read";
  if (!why.empty()) {
    if (error) *error = path.string() + ": " + why;
    return nullptr;
  }
  // The clip is named after the file without folder or extension: "sounds/hit.wav" gives "hit".
  return Create(path.stem().string(), std::move(samples), format.channels, format.frequency);
}

std::shared_ptr<const AudioClip> AudioClip::Load(const std::string& assetPath) {
  return AudioSystem::Get().LoadClip(assetPath);
}

}  // namespace engine::audio
