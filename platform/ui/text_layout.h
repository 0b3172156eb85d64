#pragma once
// Line breaking and glyph placement of a text in pixels: greedy wrapping at
// spaces and zero-width spaces (a word wider than the line breaks between
// letters), '\n' breaks, kerning. Zero-width characters (U+200B and its
// kin) take no room and draw nothing. Text is never read as markup.
#include <string_view>
#include <vector>

namespace engine::ui {

class Font;

struct TextLayout {
  struct Glyph {
    char32_t c;
    float x;  // pen position from the start of the line
  };
  struct Line {
    std::vector<Glyph> glyphs;
    float width = 0.f;  // without trailing spaces
  };
  std::vector<Line> lines;  // at least one, possibly empty
  int pixelSize = 0;
  float ascent = 0.f;
  float descent = 0.f;
  float lineHeight = 0.f;  // baseline to baseline, with the line spacing
  float width = 0.f;
  float height() const { return float(lines.size()) * lineHeight; }

  // `wrapWidth` <= 0: no wrapping.
  static TextLayout Build(Font& font, std::string_view utf8, int pixelSize, float wrapWidth, float lineSpacing);
};

}  // namespace engine::ui
