/*
 * Looks up a material's named parameters and keeps the global shader keywords. The keywords live
 * in a Runtime subsystem and not in the materials, so switching one changes no material.
 */
#include "platform/render/material.h"

#include "platform/scene/runtime.h"

namespace engine::render {

Material::Material(ShaderType s, std::string n) : name(std::move(n)), shader(s) {}

// A missing key gives the fallback without storing it.
float Material::GetFloat(const std::string& key, float fallback) const {
  auto it = floats_.find(key);
  return it == floats_.end() ? fallback : it->second;
}

Color Material::GetColor(const std::string& key, const Color& fallback) const {
  auto it = colors_.find(key);
  return it == colors_.end() ? fallback : it->second;
}

bool Material::transparent() const {
  // Only the shader kind counts: a Standard material whose colour has alpha 0.5 is still opaque
  // here.
  return shader == ShaderType::Transparent || shader == ShaderType::Particle || shader == ShaderType::ParticleAdditive;
}

namespace {
struct KeywordState final : Subsystem {
  std::set<std::string> enabled;
};
KeywordState& Keywords() {
  return Runtime::Get().System<KeywordState>();
}
}  // namespace

void ShaderKeywords::Enable(const std::string& keyword) {
  Keywords().enabled.insert(keyword);
}
void ShaderKeywords::Disable(const std::string& keyword) {
  Keywords().enabled.erase(keyword);
}
bool ShaderKeywords::IsEnabled(const std::string& keyword) {
  return Keywords().enabled.count(keyword) > 0;
}

}  // namespace engine::render
