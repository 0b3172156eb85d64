/*
 * Build walks the text once, placing each character at a pen position and remembering the last
 * place the line may break. When a visible character would pass the wrap width, the line is closed
 * there and the unfinished word is carried to the next one. Positions are pixels from the start of
 * their own line, so carried glyphs must be shifted.
 */
#include "platform/ui/text_layout.h"

#include <algorithm>

#include "platform/core/text.h"
#include "platform/ui/font.h"

namespace engine::ui {
namespace {
bool IsZeroWidth(char32_t c) {
  return c == 0x200B || c == 0x200C || c == 0x200D || c == 0x2060 || c == 0xFEFF;
}
bool IsSpace(char32_t c) {
  return c == ' ' || c == 0x3000 || c == 0xA0;
}

// Searches back for the last glyph that isn't a space; a line of spaces alone, or an empty one,
// has width 0.
float VisibleWidth(Font& font, const TextLayout::Line& line, int px) {
  for (size_t i = line.glyphs.size(); i-- > 0;) {
    const auto& g = line.glyphs[i];
    if (!IsSpace(g.c)) return g.x + font.GetGlyph(g.c, px).advance;
  }
  return 0.f;
}
}  // namespace

TextLayout TextLayout::Build(Font& font, std::string_view utf8, int pixelSize, float wrapWidth, float lineSpacing) {
  TextLayout out;
  out.pixelSize = pixelSize;
  const Font::Metrics m = font.LineMetrics(pixelSize);
  out.ascent = m.ascent;
  out.descent = m.descent;
  out.lineHeight = m.lineHeight * lineSpacing;

  Line line;
  float pen = 0.f;
  char32_t previous = 0;
  size_t breakAt = 0;  // glyph index after the last break opportunity; 0: none
  auto finish = [&](Line& l) {
    l.width = VisibleWidth(font, l, pixelSize);
    out.width = std::max(out.width, l.width);
    out.lines.push_back(std::move(l));
    l = Line{};
  };

  size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t c = DecodeUtf8(utf8, pos);
    // Dropped so that "\r\n" makes one break, not two.
    if (c == '\r') continue;
    if (c == '\n') {
      finish(line);
      pen = 0.f;
      previous = 0;
      breakAt = 0;
      continue;
    }
    if (c == '\t') c = ' ';
    if (IsZeroWidth(c)) {
      // Marks a break without adding a glyph, so a word can split here with nothing drawn.
      if (c == 0x200B) breakAt = line.glyphs.size();
      continue;
    }
    if (c < 0x20 || c == 0x7F) continue;
    const float advance = font.GetGlyph(c, pixelSize).advance;
    float x = pen + (previous ? font.Kerning(previous, c, pixelSize) : 0.f);
    // Only a visible character overflows; spaces hang past the edge.
    if (wrapWidth > 0.f && !IsSpace(c) && x + advance > wrapWidth + 0.01f &&
        VisibleWidth(font, line, pixelSize) > 0.f) {
      Line next;
      if (breakAt > 0) {
        // The word after the last break opportunity moves to the next line.
        if (breakAt < line.glyphs.size()) {
          // If the carried word began at 60 and the new character was due at 85, the word restarts
          // at 0 and the character lands at 25.
          const float shift = line.glyphs[breakAt].x;
          for (size_t i = breakAt; i < line.glyphs.size(); ++i)
            next.glyphs.push_back({line.glyphs[i].c, line.glyphs[i].x - shift});
          line.glyphs.resize(breakAt);
          x -= shift;
        } else {
          x = 0.f;
          previous = 0;
        }
      } else {
        // With no break opportunity the word is cut just before this character.
        x = 0.f;
        previous = 0;
      }
      finish(line);
      line = std::move(next);
      breakAt = 0;
    }
    line.glyphs.push_back({c, x});
    pen = x + advance;
    previous = c;
    // The break falls after the space, which therefore stays at the end of the line being closed.
    if (IsSpace(c)) breakAt = line.glyphs.size();
  }
  // Runs even with nothing pending, so empty text gives one line and a final '\n' gives an empty
  // last line.
  finish(line);
  return out;
}

}  // namespace engine::ui
