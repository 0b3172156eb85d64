#pragma once
// Texts are UTF-8 in memory; wire texts are UTF-16 LE. "Length in
// characters" counts UTF-16 code units. Invalid input is replaced by U+FFFD
// and never read past its buffer.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// Decodes little-endian UTF-16 bytes; an odd trailing byte is dropped.
std::u16string Utf16FromLeBytes(const uint8_t* data, size_t size);
std::vector<uint8_t> Utf16ToLeBytes(std::u16string_view text);
// Replaces invalid sequences in a UTF-8 text.
std::string SanitizeUtf8(std::string_view utf8);

// Number of UTF-16 code units the text takes.
size_t Utf16Length(std::string_view utf8);
// Longest prefix of at most `maxUnits` UTF-16 units, never splitting a character.
std::string TruncateUtf16(std::string_view utf8, size_t maxUnits);
// Longest prefix of at most `maxBytes` UTF-8 bytes, never splitting a character.
std::string TruncateUtf8Bytes(std::string_view utf8, size_t maxBytes);

// Case mapping for ASCII, Latin-1 letters, Greek and Cyrillic.
std::string ToLower(std::string_view utf8);
std::string ToUpper(std::string_view utf8);
char32_t ToLower(char32_t c);
char32_t ToUpper(char32_t c);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

std::string Trim(std::string_view s);
bool StartsWith(std::string_view s, std::string_view prefix);
bool EndsWith(std::string_view s, std::string_view suffix);
std::vector<std::string> Split(std::string_view s, char separator);

// Decodes one code point at `pos`, advancing it; invalid bytes give U+FFFD.
char32_t DecodeUtf8(std::string_view s, size_t& pos);
void AppendUtf8(std::string& out, char32_t c);
std::u32string Utf8ToUtf32(std::string_view utf8);

}  // namespace engine
