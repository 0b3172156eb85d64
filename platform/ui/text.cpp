/*
 * Lays text out in whole font pixels and converts the result to the rectangle's own units by
 * dividing by pixels per unit. Drawing, measuring and the caret all go through Layout, which keeps
 * one cached result, and LineOrigin, which applies the alignment. Measuring works at one pixel per
 * unit, so it may replace the layout that drawing left in the cache.
 */
#include "platform/ui/text.h"

#include <algorithm>
#include <cmath>

#include "platform/render/texture.h"
#include "platform/scene/scene_object.h"
#include "platform/ui/font.h"

namespace engine::ui {

Text::Text() {
  raycastTarget = false;
  color = Color(0.196f, 0.196f, 0.196f, 1.f);
}

// The cache is left out because its unique_ptr can't be copied; the copy builds its own layout on
// first use. A new field must be added to this list, or clones lose it.
Text::Text(const Text& o)
    : Graphic(o),
      text(o.text),
      font(o.font),
      fontSize(o.fontSize),
      alignment(o.alignment),
      wrap(o.wrap),
      lineSpacing(o.lineSpacing),
      shadow(o.shadow),
      shadowColor(o.shadowColor),
      shadowDistance(o.shadowDistance) {}

Font* Text::resolvedFont() const {
  return font ? font.get() : Font::Default().get();
}

int Text::PixelSize(float pixelsPerUnit) const {
  return std::clamp(int(std::lround(float(fontSize) * pixelsPerUnit)), 1, Font::kMaxPixelSize);
}

// The pointer stays valid only until a call with other arguments or changed text settings rebuilds
// the cache. Don't hold it across such a call.
const TextLayout* Text::Layout(int pixelSize, float wrapWidth) const {
  Font* f = resolvedFont();
  if (!f) return nullptr;
  Cache& c = cache_;
  if (!c.layout || c.text != text || c.font != f || c.pixelSize != pixelSize || c.wrapWidth != wrapWidth ||
      c.lineSpacing != lineSpacing) {
    c.layout = std::make_unique<TextLayout>(TextLayout::Build(*f, text, pixelSize, wrapWidth, lineSpacing));
    c.text = text;
    c.font = f;
    c.pixelSize = pixelSize;
    c.wrapWidth = wrapWidth;
    c.lineSpacing = lineSpacing;
  }
  return c.layout.get();
}

float Text::preferredWidth() const {
  const TextLayout* l = Layout(PixelSize(1.f), 0.f);
  // The layout's size equals fontSize unless PixelSize clamped it; the ratio scales the measured
  // width back to the size asked for.
  return l ? l->width * float(fontSize) / float(l->pixelSize) : 0.f;
}

float Text::preferredHeight() const {
  const TextLayout* l = Layout(PixelSize(1.f), 0.f);
  if (!l) return 0.f;
  if (wrap) {
    const UiRect* r = GetComponent<UiRect>();
    const float width = r ? r->rect().width() : 0.f;
    // This call may destroy the unwrapped layout, so l must be reassigned before it is used again.
    if (width > 0.f) l = Layout(PixelSize(1.f), width);
  }
  return l->height() * float(fontSize) / float(l->pixelSize);
}

Vec2 Text::LineOrigin(const TextLayout& layout, size_t index, const Rect& rect, float ppu) const {
  // TextAnchor runs row by row in threes: MiddleRight is 5, so column 2 and row 1. Reordering the
  // enum breaks this.
  const int column = int(alignment) % 3, row = int(alignment) / 3;
  // Spare room goes negative when the text is larger than the rectangle, so centred text overflows
  // equally on both sides.
  const float spareY = rect.height() * ppu - layout.height();
  const float top = row == 0 ? 0.f : row == 1 ? spareY * 0.5f : spareY;
  const float spareX = rect.width() * ppu - layout.lines[index].width;
  const float left = column == 0 ? 0.f : column == 1 ? spareX * 0.5f : spareX;
  const float baseline = top + layout.ascent + float(index) * layout.lineHeight;
  // The baseline is counted downwards in pixels, while y runs up. With rect.max().y 20, a baseline
  // 12 pixels down and ppu 2, y is 20 - 6 = 14.
  return Vec2(rect.min.x + left / ppu, rect.max().y - baseline / ppu);
}

void Text::Populate(GraphicBatch& batch, const Rect& rect) const {
  Font* f = resolvedFont();
  const float ppu = batch.pixelsPerUnit();
  if (!f || text.empty() || ppu <= 0.f) return;
  const int px = PixelSize(ppu);
  const TextLayout* layout = Layout(px, wrap ? rect.width() * ppu : 0.f);
  if (!layout) return;
  const Color main = drawColor();
  auto draw = [&](Vec2 offset, const Color& c) {
    for (size_t i = 0; i < layout->lines.size(); ++i) {
      const Vec2 origin = batch.Snap(LineOrigin(*layout, i, rect, ppu) + offset);
      for (const auto& lg : layout->lines[i].glyphs) {
        const Font::Glyph& g = f->GetGlyph(lg.c, px);
        // A negative page means the glyph has no image to draw; its advance is already part of the
        // layout.
        if (g.page < 0) continue;
        // Whole pixels keep glyphs sharp.
        const Vec2 at = origin + Vec2(std::floor(lg.x + g.offset.x + 0.5f), g.offset.y) / ppu;
        batch.AddRect(f->page(g.page), Rect{at, g.size / ppu}, g.uvMin, g.uvMax, c);
      }
    }
  };
  // The shadow goes first so the text covers it, and its alpha is multiplied by the text's so both
  // fade together.
  if (shadow) draw(shadowDistance, Color(shadowColor.r, shadowColor.g, shadowColor.b, shadowColor.a * main.a));
  draw(Vec2(0.f), main);
}

Rect Text::CaretRect(const Rect& rect, float ppu) const {
  Font* f = resolvedFont();
  if (!f || ppu <= 0.f) return Rect{rect.min, Vec2(0.f)};
  const int px = PixelSize(ppu);
  const TextLayout* layout = Layout(px, wrap ? rect.width() * ppu : 0.f);
  // Build leaves at least one line even for empty text, so this can't wrap below zero.
  const size_t last = layout->lines.size() - 1;
  const TextLayout::Line& line = layout->lines[last];
  float end = 0.f;
  // Uses the last glyph's advance rather than the line's width, so the caret also moves past
  // trailing spaces.
  if (!line.glyphs.empty()) end = line.glyphs.back().x + f->GetGlyph(line.glyphs.back().c, px).advance;
  const Vec2 origin = LineOrigin(*layout, last, rect, ppu);
  const float height = (layout->ascent - layout->descent) / ppu;
  return Rect{Vec2(origin.x + end / ppu, origin.y + layout->descent / ppu),
              Vec2(std::max(1.f, px / 12.f) / ppu, height)};
}

}  // namespace engine::ui
