#pragma once
// Material: how a renderer draws, shared between renderers (change it and
// every renderer using it changes). The shader is one of the built-in kinds;
// named float and colour parameters tune them:
//   Standard     lit by the sun, point lights and ambient light, fogged, shadowed;
//                "_Glossiness" (0..1, specular), "_Emission" (0..1, unlit part)
//   Unlit        colour and texture as they are, fogged
//   Transparent  lit like Standard, alpha blended, drawn after opaque things
//   Particle     unlit, alpha blended (particle systems)
//   ParticleAdditive  unlit, added to what is behind (fire, sparks)
//   Skybox       the sky: "_SkyColor", "_HorizonColor", "_GroundColor" and
//                "_Exposure", or an equirectangular panorama as main texture
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/core/math.h"

namespace engine::render {

class Texture;

enum class ShaderType { Standard, Unlit, Transparent, Particle, ParticleAdditive, Skybox };

class Material {
 public:
  explicit Material(ShaderType shader = ShaderType::Standard, std::string name = "");
  Material(const Material&) = default;
  Material& operator=(const Material&) = default;

  std::string name;
  ShaderType shader;
  Color color = Color::White();
  std::shared_ptr<Texture> mainTexture;
  Vec2 mainTextureScale{1.f};
  Vec2 mainTextureOffset{0.f};

  void SetFloat(const std::string& key, float value) { floats_[key] = value; }
  float GetFloat(const std::string& key, float fallback = 0.f) const;
  bool HasFloat(const std::string& key) const { return floats_.count(key) > 0; }
  void SetColor(const std::string& key, const Color& value) { colors_[key] = value; }
  Color GetColor(const std::string& key, const Color& fallback = Color::White()) const;

  // Drawn after opaque things, back to front, without writing depth.
  bool transparent() const;

 private:
  std::map<std::string, float> floats_;
  std::map<std::string, Color> colors_;
};

// Global shader keywords of this peer (switches that every shader may read).
class ShaderKeywords {
 public:
  static void Enable(const std::string& keyword);
  static void Disable(const std::string& keyword);
  static bool IsEnabled(const std::string& keyword);
};

}  // namespace engine::render
