#pragma once
// AudioClip: immutable 16-bit PCM samples, mono or stereo, loaded from WAV
// files. Clips are shared by every source that plays them; positional sounds
// need mono clips (OpenAL plays stereo clips without direction).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace engine::audio {

class AudioClip {
 public:
  // Interleaved samples, `channels` (1 or 2) per frame; none when the
  // arguments make no playable clip.
  static std::shared_ptr<const AudioClip> Create(std::string name, std::vector<int16_t> samples, int channels,
                                                 int frequency);
  // Parses a RIFF/WAVE image: PCM of 8, 16, 24 or 32 bits or 32-bit float,
  // mono or stereo. Returns none and sets `error` when the data is not such
  // a file; never reads outside `bytes`.
  static std::shared_ptr<const AudioClip> FromWav(std::span<const uint8_t> bytes, std::string name, std::string* error);
  // Reads a WAV file from disk; the clip is named after the file's stem.
  static std::shared_ptr<const AudioClip> LoadFile(const std::filesystem::path& path, std::string* error);
  // A packed asset ("sounds/glass_break_1.wav"), cached by the current peer's
  // audio system. Logs an error and returns none when it cannot be loaded.
  static std::shared_ptr<const AudioClip> Load(const std::string& assetPath);

  const std::string& name() const { return name_; }
  int channels() const { return channels_; }
  int frequency() const { return frequency_; }
  // Frames (samples per channel).
  int samples() const { return int(data_.size()) / channels_; }
  // Seconds at pitch 1.
  float length() const { return float(samples()) / float(frequency_); }
  const std::vector<int16_t>& data() const { return data_; }

  AudioClip(std::string name, std::vector<int16_t> samples, int channels, int frequency)
      : name_(std::move(name)), data_(std::move(samples)), channels_(channels), frequency_(frequency) {}

 private:
  std::string name_;
  std::vector<int16_t> data_;
  int channels_;
  int frequency_;
};

using ClipPtr = std::shared_ptr<const AudioClip>;

}  // namespace engine::audio
