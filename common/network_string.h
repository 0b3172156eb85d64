#pragma once
// A short replicated text (the held weapon's name): a 32-byte fixed text.
#include <string>
#include <string_view>

#include "common/fixed_text.h"

struct NetworkString {
  static constexpr size_t kWireSize = 32;
  FixedText<32> _info;

  NetworkString() = default;
  NetworkString(std::string_view text) : _info(text) {}
  NetworkString(const char* text) : _info(std::string_view(text)) {}
  NetworkString(const std::string& text) : _info(std::string_view(text)) {}
  operator std::string() const { return _info.Get(); }
  std::string ToString() const { return _info.Get(); }

  void Write(uint8_t* out) const;
  // False when fewer than kWireSize bytes are given.
  bool Read(const uint8_t* in, size_t size);

  bool operator==(const NetworkString&) const = default;
};
