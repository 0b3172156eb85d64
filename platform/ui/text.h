#pragma once
// Text: a UTF-8 text drawn with a TrueType font (DejaVu Sans unless set),
// wrapped to its rectangle's width unless `wrap` is off, aligned in its
// rectangle, with an optional drop shadow. The text is shown as it stands:
// no markup is read from it. Texts are not raycast targets unless asked,
// so a label never takes a pointer from what lies under it.
#include <memory>
#include <string>

#include "platform/ui/graphic.h"
#include "platform/ui/text_layout.h"

namespace engine::ui {

class Font;

enum class TextAnchor {
  UpperLeft,
  UpperCenter,
  UpperRight,
  MiddleLeft,
  MiddleCenter,
  MiddleRight,
  LowerLeft,
  LowerCenter,
  LowerRight
};

class Text : public Graphic {
 public:
  Text();
  Text(const Text& o);

  std::string text;
  std::shared_ptr<Font> font;  // none: the default font
  int fontSize = 14;
  TextAnchor alignment = TextAnchor::UpperLeft;
  bool wrap = true;
  float lineSpacing = 1.f;
  bool shadow = false;
  Color shadowColor{0.f, 0.f, 0.f, 0.5f};
  Vec2 shadowDistance{1.f, -1.f};

  Font* resolvedFont() const;
  // Size in own units that the text needs: its widest line unwrapped, and
  // its height when wrapped at the rectangle's current width.
  float preferredWidth() const;
  float preferredHeight() const;
  // Where a caret after the last character goes, in own coordinates.
  Rect CaretRect(const Rect& rect, float pixelsPerUnit) const;
  // The layout at a pixel size (cached); `wrapWidth` in pixels, <= 0 none.
  const TextLayout* Layout(int pixelSize, float wrapWidth) const;

  std::unique_ptr<Component> Clone() const override { return std::make_unique<Text>(*this); }
  void Populate(GraphicBatch& batch, const Rect& rect) const override;

 private:
  int PixelSize(float pixelsPerUnit) const;
  // Start of line `index` (left end of its baseline) in own coordinates, unsnapped.
  Vec2 LineOrigin(const TextLayout& layout, size_t index, const Rect& rect, float pixelsPerUnit) const;

  struct Cache {
    std::string text;
    const Font* font = nullptr;
    int pixelSize = 0;
    float wrapWidth = 0.f, lineSpacing = 0.f;
    std::unique_ptr<TextLayout> layout;
  };
  mutable Cache cache_;
};

}  // namespace engine::ui
