#pragma once
// SHA-256 and HMAC-SHA-256: player ids from credentials, and the proof a
// relay peer gives that it holds its allocation's key.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace engine {

using Digest = std::array<uint8_t, 32>;

Digest Sha256(std::span<const uint8_t> data);
Digest Sha256(std::string_view text);
Digest HmacSha256(std::span<const uint8_t> key, std::span<const uint8_t> message);
// Compares without an early exit, so timing tells nothing of where they differ.
bool EqualInConstantTime(std::span<const uint8_t> a, std::span<const uint8_t> b);

}  // namespace engine
