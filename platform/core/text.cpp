/*
 * Converts between UTF-8, UTF-16 and code points, and does case mapping, truncation, trimming and
 * splitting on UTF-8 strings. The character-wise functions loop on DecodeUtf8, which moves the
 * caller's position forward by at least one byte per call, so the loops end on malformed input
 * too. Those that return UTF-8 rebuild it through AppendUtf8, so their result is valid even where
 * the input was not. Trim, StartsWith, EndsWith and Split compare raw bytes and decode nothing. No
 * state is kept between calls.
 */
#include "platform/core/text.h"

namespace engine {

// Needs `pos` < s.size(), since the first byte is read unchecked. The lead byte gives the length
// and top bits, and each continuation byte adds six more: E2 82 AC goes 0x2, 0x82, 0x20AC.
char32_t DecodeUtf8(std::string_view s, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = byte(pos);
  if (c < 0x80) {
    ++pos;
    return c;
  }
  int len;
  char32_t cp;
  if ((c & 0xE0) == 0xC0) {
    len = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4;
    cp = c & 0x07;
  } else {
    ++pos;
    return 0xFFFD;
  }
  if (pos + size_t(len) > s.size()) {
    // Every failure skips just the lead byte, so decoding resumes at the very next one. A text
    // ending in E2 82 therefore gives two U+FFFD, one for each byte.
    ++pos;
    return 0xFFFD;
  }
  for (int i = 1; i < len; ++i) {
    unsigned char cc = byte(pos + size_t(i));
    if ((cc & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Overlong forms, surrogates and out-of-range values are invalid.
  static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  // kMin is indexed by sequence length. C0 AF decodes to 0x2F, which is below kMin[2] = 0x80 and
  // so is refused.
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += size_t(len);
  return cp;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

std::u32string Utf8ToUtf32(std::string_view utf8) {
  std::u32string out;
  for (size_t pos = 0; pos < utf8.size();) out += DecodeUtf8(utf8, pos);
  return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // Enough for any input: a sequence never yields more units than it has bytes (four bytes give
  // two units, a bad byte gives one).
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    char32_t c = DecodeUtf8(utf8, pos);
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600 here. Its top ten bits, 0x3D, give D83D and its low ten, 0x200, give
      // DE00.
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00);
        ++i;
      } else {
        // Only the unpaired high surrogate is replaced. `i` stays on it, so the next unit is still
        // converted in its own right.
        c = 0xFFFD;
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string Utf16FromLeBytes(const uint8_t* data, size_t size) {
  std::u16string out;
  out.reserve(size / 2);
  // Testing i + 1 rather than size - 1 keeps an empty buffer from wrapping around to a huge bound.
  for (size_t i = 0; i + 1 < size; i += 2) out += char16_t(data[i] | (data[i + 1] << 8));
  return out;
}

std::vector<uint8_t> Utf16ToLeBytes(std::u16string_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() * 2);
  for (char16_t c : text) {
    out.push_back(uint8_t(c & 0xFF));
    out.push_back(uint8_t(c >> 8));
  }
  return out;
}

std::string SanitizeUtf8(std::string_view utf8) {
  std::string out;
  // Only a first guess: each bad byte grows to the three bytes of U+FFFD.
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) AppendUtf8(out, DecodeUtf8(utf8, pos));
  return out;
}

size_t Utf16Length(std::string_view utf8) {
  size_t n = 0;
  for (size_t pos = 0; pos < utf8.size();) n += DecodeUtf8(utf8, pos) >= 0x10000 ? 2 : 1;
  return n;
}

std::string TruncateUtf16(std::string_view utf8, size_t maxUnits) {
  size_t units = 0, pos = 0;
  std::string out;
  while (pos < utf8.size()) {
    char32_t c = DecodeUtf8(utf8, pos);
    size_t w = c >= 0x10000 ? 2 : 1;
    // Stops at the first character that does not fit, even if a later one would. With a limit of
    // 2, "a" followed by U+1F600 gives "a", as the pair would make 3 units.
    if (units + w > maxUnits) break;
    units += w;
    AppendUtf8(out, c);
  }
  return out;
}

std::string TruncateUtf8Bytes(std::string_view utf8, size_t maxBytes) {
  std::string out;
  for (size_t pos = 0; pos < utf8.size();) {
    std::string one;
    // Encoded separately to learn its size after replacement: a bad input byte counts as three
    // output bytes against the limit.
    AppendUtf8(one, DecodeUtf8(utf8, pos));
    if (out.size() + one.size() > maxBytes) break;
    out += one;
  }
  return out;
}

char32_t ToLower(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0x80) return c;
  // 0xD7 is the multiplication sign, which has no case; ToUpper leaves out the division sign 0xF7
  // likewise.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;  // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 32;                // Cyrillic А..Я
  if (c >= 0x400 && c <= 0x40F) return c + 80;                // Ѐ..Џ
  // From Ӂ to ӎ the capitals sit on odd code points; palochka pairs with U+04CF.
  if (c == 0x4C0) return 0x4CF;
  // Must come before the general rule below, where capitals are even: here U+04C1 maps to U+04C2.
  if (c >= 0x4C1 && c <= 0x4CE) return c % 2 ? c + 1 : c;
  if (c >= 0x460 && c <= 0x4FF && (c % 2) == 0 && !(c >= 0x482 && c <= 0x489)) return c + 1;
  return c;
}

char32_t ToUpper(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c < 0x80) return c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  // Final sigma (U+03C2) stays as it is, because 32 below it lies the unassigned U+03A2.
  if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return c - 32;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  if (c == 0x4CF) return 0x4C0;
  if (c >= 0x4C1 && c <= 0x4CE) return c % 2 ? c : c - 1;
  if (c >= 0x461 && c <= 0x4FF && (c % 2) == 1 && !(c >= 0x482 && c <= 0x489)) return c - 1;
  return c;
}

std::string ToLower(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) AppendUtf8(out, ToLower(DecodeUtf8(utf8, pos)));
  return out;
}

std::string ToUpper(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) AppendUtf8(out, ToUpper(DecodeUtf8(utf8, pos)));
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return ToLower(a) == ToLower(b);
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\n' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\n' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

bool StartsWith(std::string_view s, std::string_view p) {
  return s.substr(0, p.size()) == p;
}
bool EndsWith(std::string_view s, std::string_view x) {
  // The size test comes first because a longer `x` would wrap the start offset, and substr throws
  // when it starts past the end.
  return s.size() >= x.size() && s.substr(s.size() - x.size()) == x;
}

std::vector<std::string> Split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  // The end of the text counts as a last separator, so n separators give n + 1 pieces: "a,,b"
  // gives "a", "" and "b", and an empty text gives one empty piece.
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == sep) {
      out.emplace_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

}  // namespace engine
