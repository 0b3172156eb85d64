#pragma once
// A text stored in a fixed-size block: a 16-bit little-endian byte length,
// the UTF-8 bytes, then zeros. Its wire size never changes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/core/text.h"

template <size_t N>
struct FixedText {
  static_assert(N > 2);
  static constexpr size_t kSize = N;
  static constexpr size_t kMaxBytes = N - 3;  // the block keeps a terminating zero

  std::array<uint8_t, N> bytes{};

  FixedText() = default;
  explicit FixedText(std::string_view utf8) { Set(utf8); }

  // Longer texts are cut after the last whole character that fits.
  void Set(std::string_view utf8) {
    bytes.fill(0);
    std::string fitted = engine::TruncateUtf8Bytes(engine::SanitizeUtf8(utf8), kMaxBytes);
    bytes[0] = uint8_t(fitted.size() & 0xFF);
    bytes[1] = uint8_t(fitted.size() >> 8);
    std::memcpy(bytes.data() + 2, fitted.data(), fitted.size());
  }

  // The stored length is never trusted past the block; invalid UTF-8 is
  // replaced, and the text read still fits the block (replacements are longer).
  std::string Get() const {
    size_t length = size_t(bytes[0]) | (size_t(bytes[1]) << 8);
    if (length > kMaxBytes) length = kMaxBytes;
    return engine::TruncateUtf8Bytes(
        engine::SanitizeUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data() + 2), length)), kMaxBytes);
  }

  bool operator==(const FixedText&) const = default;
};
