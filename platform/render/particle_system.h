#pragma once
// ParticleSystem: CPU particles emitted over time and in bursts from a cone
// or a sphere, moved by their speed and gravity, fading out over their
// lifetime; drawn as camera-facing quads with the material of the object's
// ParticleSystemRenderer. The simulation runs headless too (counts, play and
// stop behave the same), with a random source of its own so the peer's
// shared random sequence is left alone. The object's scale scales the shape,
// speed and size.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/math.h"
#include "platform/scene/component.h"

namespace engine::render {

class Material;

enum class ParticleShape { Cone, Sphere };

struct ParticleBurst {
  float time = 0.f;  // seconds into each cycle
  int count = 10;
};

class ParticleSystem : public Component {
 public:
  struct Particle {
    Vec3 position{0.f};  // world space, or the object's local space when not worldSpace
    Vec3 velocity{0.f};
    float age = 0.f;
    float lifetime = 1.f;
    float size = 1.f;
    Color color = Color::White();
  };

  float duration = 5.f;
  bool loop = true;
  bool playOnAwake = true;
  float startLifetime = 5.f;
  float startSpeed = 5.f;
  float startSize = 1.f;
  Color startColor = Color::White();
  // Each particle's speed, size and lifetime vary by up to this fraction.
  float randomness = 0.f;
  float gravityModifier = 0.f;
  int maxParticles = 1000;
  bool worldSpace = true;
  float rateOverTime = 10.f;
  std::vector<ParticleBurst> bursts;
  ParticleShape shape = ParticleShape::Cone;
  float shapeAngle = 25.f;  // cone half-angle, degrees
  float shapeRadius = 1.f;  // cone base / sphere radius
  bool fadeOut = true;      // alpha falls to 0 over each particle's life
  float endSizeMultiplier = 1.f;

  // Starts (or restarts) emitting from the beginning of the cycle.
  void Play();
  // Stops emitting; particles alive live on unless `clear`.
  void Stop(bool clear = false);
  void Clear() { particles_.clear(); }
  void Emit(int count);
  // Emitting, or particles still alive.
  bool isPlaying() const { return emitting_ || !particles_.empty(); }
  bool isEmitting() const { return emitting_; }
  int particleCount() const { return int(particles_.size()); }
  float time() const { return time_; }
  const std::vector<Particle>& particles() const { return particles_; }

  // Advances the simulation (the frame does it with the game's frame time).
  void Simulate(float dt);

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

 private:
  float Random01();
  float Vary(float v);
  void EmitOne();
  float Scale() const;

  std::vector<Particle> particles_;
  bool emitting_ = false;
  float time_ = 0.f;
  float emitCarry_ = 0.f;
  size_t nextBurst_ = 0;
  uint32_t rng_ = 0;
};

class ParticleSystemRenderer : public CloneableComponent<ParticleSystemRenderer> {
 public:
  // None: soft round white particles.
  std::shared_ptr<Material> material;
};

}  // namespace engine::render
