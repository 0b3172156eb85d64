/*
 * Rasterises glyphs on first request and caches them by character and pixel size: GetGlyph asks
 * stb_truetype for the shape, Pack finds room on an atlas page, and the entry records page,
 * texture coordinates, offset and advance. Line metrics and kerning come straight from the font
 * tables, scaled to the pixel size, so they touch no page. GetGlyph changes the cache, packing
 * position and pages without a lock, so calls on one font must not overlap.
 */
#include "platform/ui/font.h"

#include <stb_truetype.h>

#include <algorithm>
#include <cmath>

#include "platform/core/log.h"
#include "platform/render/texture.h"
#include "platform/storage/data_folder.h"
#include "platform/storage/files.h"

namespace engine::ui {
namespace {
constexpr int kPageSize = 512;
constexpr int kPadding = 1;

// The size takes the low 16 bits, which GetGlyph's clamp to 256 guarantees is enough. Character
// 0x41 at size 32 gives 0x410020.
uint64_t GlyphKey(char32_t c, int pixelSize) {
  return (uint64_t(c) << 16) | uint64_t(pixelSize);
}
}  // namespace

struct Font::Info {
  stbtt_fontinfo font;
  int ascent = 0, descent = 0, lineGap = 0;
};

Font::~Font() = default;

std::shared_ptr<Font> Font::FromBytes(std::vector<uint8_t> ttf, std::string* error) {
  std::shared_ptr<Font> f(new Font());
  // stb_truetype keeps a pointer into these bytes, so they move into the font before
  // initialisation and must stay unchanged while info_ is in use.
  f->data_ = std::move(ttf);
  f->info_ = std::make_unique<Info>();
  const int offset = f->data_.empty() ? -1 : stbtt_GetFontOffsetForIndex(f->data_.data(), 0);
  if (offset < 0 || !stbtt_InitFont(&f->info_->font, f->data_.data(), offset)) {
    if (error) *error = "not a TrueType font";
    return nullptr;
  }
  stbtt_GetFontVMetrics(&f->info_->font, &f->info_->ascent, &f->info_->descent, &f->info_->lineGap);
  return f;
}

std::shared_ptr<Font> Font::Load(const std::string& relativePath, std::string* error) {
  auto bytes = storage::ReadBinaryFile(storage::Assets::Resolve(relativePath));
  if (!bytes) {
    if (error) *error = Str("cannot read font \"", relativePath, "\"");
    return nullptr;
  }
  std::string why;
  auto f = FromBytes(std::move(*bytes), &why);
  if (!f && error) *error = Str("font \"", relativePath, "\": ", why);
  return f;
}

const std::shared_ptr<Font>& Font::Default() {
  // Each thread holds its own font and tries to load it once; after a failure it gets null without
  // another read or log entry.
  thread_local std::shared_ptr<Font> font;
  thread_local bool tried = false;
  if (!font && !tried) {
    tried = true;
    std::string error;
    font = Load(kDefaultPath, &error);
    if (!font) Log::Error(error);
  }
  return font;
}

float Font::Scale(int pixelSize) const {
  return stbtt_ScaleForMappingEmToPixels(&info_->font, float(pixelSize));
}

Font::Metrics Font::LineMetrics(int pixelSize) const {
  const float s = Scale(pixelSize);
  Metrics m;
  m.ascent = float(info_->ascent) * s;
  m.descent = float(info_->descent) * s;
  // Descent is negative, so subtracting it adds its depth: 1900 - (-500) + 0 gives 2400 font units
  // before scaling.
  m.lineHeight = float(info_->ascent - info_->descent + info_->lineGap) * s;
  return m;
}

bool Font::HasGlyph(char32_t c) const {
  return stbtt_FindGlyphIndex(&info_->font, int(c)) != 0;
}

float Font::Kerning(char32_t left, char32_t right, int pixelSize) const {
  const int a = stbtt_FindGlyphIndex(&info_->font, int(left));
  const int b = stbtt_FindGlyphIndex(&info_->font, int(right));
  if (!a || !b) return 0.f;
  return float(stbtt_GetGlyphKernAdvance(&info_->font, a, b)) * Scale(pixelSize);
}

const render::Texture* Font::page(int index) const {
  return index >= 0 && index < int(pages_.size()) ? pages_[size_t(index)].get() : nullptr;
}

// Fills shelves left to right, stacking them by rising y, and opens a new page when the next shelf
// would not fit. A first 10 by 12 glyph lands at (1, 1), moves shelfX_ to 12 and makes the shelf
// 13 high, so the next shelf starts at y 14. Anything over 510 pixels either way returns false,
// since even an empty page could not hold it.
bool Font::Pack(int w, int h, int& x, int& y) {
  if (w + 2 * kPadding > kPageSize || h + 2 * kPadding > kPageSize) return false;
  if (pages_.empty() || shelfX_ + w + kPadding > kPageSize) {
    shelfY_ += shelfHeight_;
    shelfX_ = kPadding;
    shelfHeight_ = 0;
  }
  if (pages_.empty() || shelfY_ + h + kPadding > kPageSize) {
    auto p = std::make_shared<render::Texture>(kPageSize, kPageSize, render::TextureFormat::Alpha8);
    pages_.push_back(std::move(p));
    shelfX_ = shelfY_ = kPadding;
    shelfHeight_ = 0;
  }
  x = shelfX_;
  y = shelfY_;
  shelfX_ += w + kPadding;
  shelfHeight_ = std::max(shelfHeight_, h + kPadding);
  return true;
}

const Font::Glyph& Font::GetGlyph(char32_t c, int pixelSize) {
  pixelSize = std::clamp(pixelSize, 1, kMaxPixelSize);
  const uint64_t key = GlyphKey(c, pixelSize);
  if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
  Glyph g;
  const int index = stbtt_FindGlyphIndex(&info_->font, int(c));
  const float s = Scale(pixelSize);
  int advance = 0, bearing = 0;
  stbtt_GetGlyphHMetrics(&info_->font, index, &advance, &bearing);
  g.advance = float(advance) * s;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  stbtt_GetGlyphBitmapBox(&info_->font, index, s, s, &x0, &y0, &x1, &y1);
  const int w = x1 - x0, h = y1 - y0;
  int ax = 0, ay = 0;
  // Blank glyphs and those Pack refuses keep page -1, yet their advance is still cached.
  if (w > 0 && h > 0 && Pack(w, h, ax, ay)) {
    render::Texture& page = *pages_.back();
    std::vector<uint8_t> bitmap(size_t(w) * size_t(h));
    stbtt_MakeGlyphBitmap(&info_->font, bitmap.data(), w, h, w, s, s, index);
    // Texture rows run bottom to top; the bitmap's run top to bottom.
    for (int row = 0; row < h; ++row)
      std::copy_n(&bitmap[size_t(row) * size_t(w)], w,
                  &page.pixels()[size_t(ay + h - 1 - row) * kPageSize + size_t(ax)]);
    page.MarkDirty();
    g.page = int(pages_.size()) - 1;
    g.uvMin = Vec2(float(ax), float(ay)) / float(kPageSize);
    g.uvMax = Vec2(float(ax + w), float(ay + h)) / float(kPageSize);
    // The stb_truetype box has y pointing down, so its lower edge is negated: y1 = 2 puts the
    // bottom 2 pixels below the baseline.
    g.offset = Vec2(float(x0), float(-y1));
    g.size = Vec2(float(w), float(h));
  }
  return glyphs_.emplace(key, g).first->second;
}

}  // namespace engine::ui
