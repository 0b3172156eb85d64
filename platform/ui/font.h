#pragma once
// Font: a TrueType font (stb_truetype) with glyphs rasterised on demand, per
// pixel size, into coverage atlas pages. Metrics work headless; the pages
// reach the GPU when drawn.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/math.h"

namespace engine::render {
class Texture;
}

namespace engine::ui {

class Font {
 public:
  static constexpr const char* kDefaultPath = "fonts/DejaVuSans.ttf";
  static constexpr int kMaxPixelSize = 256;

  // A font of the packed assets; none, with the reason in `error`, when it cannot be read.
  static std::shared_ptr<Font> Load(const std::string& relativePath, std::string* error = nullptr);
  static std::shared_ptr<Font> FromBytes(std::vector<uint8_t> ttf, std::string* error = nullptr);
  // DejaVu Sans (Latin and Cyrillic); none, with one error logged, when the asset is missing.
  static const std::shared_ptr<Font>& Default();

  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  struct Metrics {
    float ascent = 0.f;   // above the baseline
    float descent = 0.f;  // below the baseline (negative)
    float lineHeight = 0.f;
  };
  struct Glyph {
    int page = -1;  // -1: nothing to draw (a blank)
    Vec2 uvMin{0.f}, uvMax{0.f};
    Vec2 offset{0.f};  // bottom-left of the bitmap from the pen on the baseline, y up
    Vec2 size{0.f};
    float advance = 0.f;
  };

  // In pixels, for an em size of `pixelSize` pixels.
  Metrics LineMetrics(int pixelSize) const;
  const Glyph& GetGlyph(char32_t c, int pixelSize);
  float Kerning(char32_t left, char32_t right, int pixelSize) const;
  bool HasGlyph(char32_t c) const;
  const render::Texture* page(int index) const;
  int pageCount() const { return int(pages_.size()); }

 private:
  struct Info;
  Font() = default;
  float Scale(int pixelSize) const;
  bool Pack(int w, int h, int& x, int& y);

  std::vector<uint8_t> data_;
  std::unique_ptr<Info> info_;
  std::unordered_map<uint64_t, Glyph> glyphs_;
  std::vector<std::shared_ptr<render::Texture>> pages_;
  int shelfX_ = 0, shelfY_ = 0, shelfHeight_ = 0;
};

}  // namespace engine::ui
