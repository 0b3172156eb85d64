/*
 * Steps a vector of live particles by a time delta. Simulate first moves and expires what is
 * alive, then runs the emission clock through as many cycles as the step covers, firing bursts and
 * turning the rate into whole particles. Play resets that clock and needs the generator Awake has
 * seeded.
 */
#include "platform/render/particle_system.h"

#include <algorithm>
#include <cmath>

#include "platform/core/time.h"
#include "platform/render/render_world.h"
#include "platform/scene/scene_object.h"

namespace engine::render {

float ParticleSystem::Random01() {
  // xorshift32: cheap and repeatable per system.
  rng_ ^= rng_ << 13;
  rng_ ^= rng_ >> 17;
  rng_ ^= rng_ << 5;
  // The top 24 bits fit a float exactly, so the result stays below 1.
  return float(rng_ >> 8) / float(1u << 24);
}

// With randomness 0.2, a value of 5 comes out between 4 and 6.
float ParticleSystem::Vary(float v) {
  return v * (1.f + randomness * (Random01() * 2.f - 1.f));
}

float ParticleSystem::Scale() const {
  const Vec3 s = transform().lossyScale();
  return (std::fabs(s.x) + std::fabs(s.y) + std::fabs(s.z)) / 3.f;
}

void ParticleSystem::Awake() {
  // The low bit is forced on because xorshift started from zero yields only zeros.
  rng_ = uint32_t(creationSequence() * 2654435761u) | 1u;
}

void ParticleSystem::OnEnable() {
  RenderWorld::Get().Add(this);
  if (playOnAwake) Play();
}

void ParticleSystem::OnDisable() {
  if (RenderWorld* w = RenderWorld::Find()) w->Remove(this);
}

void ParticleSystem::Update() {
  Simulate(Time::deltaTime());
}

void ParticleSystem::Play() {
  particles_.clear();
  emitting_ = true;
  time_ = 0.f;
  emitCarry_ = 0.f;
  nextBurst_ = 0;
  Simulate(0.f);  // bursts at time 0 come at once
}

void ParticleSystem::Stop(bool clear) {
  emitting_ = false;
  if (clear) particles_.clear();
}

void ParticleSystem::Emit(int count) {
  for (int i = 0; i < count && int(particles_.size()) < maxParticles; ++i) EmitOne();
}

void ParticleSystem::EmitOne() {
  if (int(particles_.size()) >= maxParticles) return;
  const float k = Scale();
  Vec3 dir, pos;
  if (shape == ParticleShape::Sphere) {
    // Uniform direction; start anywhere inside the sphere.
    const float z = Random01() * 2.f - 1.f, a = Random01() * 6.2831853f, r = std::sqrt(1.f - z * z);
    dir = Vec3(r * std::cos(a), r * std::sin(a), z);
    // The cube root keeps the density even: half the radius holds an eighth of the volume.
    pos = dir * shapeRadius * std::cbrt(Random01());
  } else {
    // Along +z within the cone's half-angle, from a disc of the base radius.
    const float a = Random01() * 6.2831853f, spread = std::sqrt(Random01());
    // Tilt and start offset share one spread, so at 0.5 a 25 degree cone tilts 12.5 degrees from
    // half the radius.
    const float tilt = shapeAngle * kDeg2Rad * spread;
    dir = Vec3(std::sin(tilt) * std::cos(a), std::sin(tilt) * std::sin(a), std::cos(tilt));
    pos = Vec3(std::cos(a), std::sin(a), 0.f) * shapeRadius * spread;
  }
  Particle p;
  p.position = pos * k;
  p.velocity = dir * Vary(startSpeed) * k;
  if (worldSpace) {
    // Scale is already in through k, so only rotation and translation remain.
    p.position = transform().position() + transform().rotation() * p.position;
    p.velocity = transform().rotation() * p.velocity;
  }
  p.lifetime = std::fmax(Vary(startLifetime), 1e-3f);
  p.size = Vary(startSize) * k;
  p.color = startColor;
  particles_.push_back(p);
}

void ParticleSystem::Simulate(float dt) {
  if (dt < 0.f) dt = 0.f;
  // Age and move the living; drop the dead.
  const Vec3 gravity = Vec3(0.f, -9.81f, 0.f) * gravityModifier;
  // Local particles need gravity turned into the object's axes to fall down in the world.
  const Vec3 g = worldSpace ? gravity : glm::inverse(transform().rotation()) * gravity;
  for (Particle& p : particles_) {
    p.age += dt;
    p.velocity += g * dt;
    p.position += p.velocity * dt;
  }
  // Removal comes before emission, so the dead free their places under maxParticles.
  particles_.erase(
      std::remove_if(particles_.begin(), particles_.end(), [](const Particle& p) { return p.age >= p.lifetime; }),
      particles_.end());
  if (!emitting_) return;
  const float start = time_;
  time_ += dt;
  // Bursts whose time has come in this cycle.
  auto fireBursts = [&](float until) {
    while (nextBurst_ < bursts.size() && bursts[nextBurst_].time <= until) Emit(bursts[nextBurst_++].count);
  };
  std::sort(bursts.begin(), bursts.end(),
            [](const ParticleBurst& a, const ParticleBurst& b) { return a.time < b.time; });
  const float cycleEnd = std::fmax(duration, 1e-3f);
  float t = start;
  while (true) {
    const float until = std::fmin(time_, cycleEnd);
    fireBursts(until);
    // At rate 10 and steps of 0.016 the carry grows by 0.16; the seventh step reaches 1.12, emits
    // one and keeps 0.12.
    emitCarry_ += rateOverTime * (until - t);
    // A hair of slack so float sums such as 0.1 * 20 still give whole particles.
    const int n = int(emitCarry_ + 1e-4f);
    emitCarry_ -= float(n);
    Emit(n);
    if (time_ < cycleEnd) break;
    if (!loop) {
      emitting_ = false;
      time_ = cycleEnd;
      break;
    }
    // Next cycle.
    time_ -= cycleEnd;
    t = 0.f;
    nextBurst_ = 0;
    // Landing exactly on the end fires the new cycle's time 0 bursts now; nextBurst_ moves past
    // them, so they don't repeat.
    if (time_ <= 0.f) {
      fireBursts(0.f);
      break;
    }
  }
}

}  // namespace engine::render
