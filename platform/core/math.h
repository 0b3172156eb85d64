/*
 * Declares the shared vector types, rotation and scalar helpers, an axis-aligned box and a colour.
 * Small scalar helpers are inline here and the longer functions are only declared. Vectors,
 * matrices and quaternions are GLM types under short names, so GLM operators apply to them
 * directly. Box queries derive their corners from centre and extents on each call, so there is no
 * cached corner to keep in step.
 */
#pragma once
// Math conventions: metres, seconds, degrees in data; x right, y up, z
// forward. Euler angles compose as Ry(y) * Rx(x) * Rz(z) and read back in
// [0, 360). Rounding sends halves to the even neighbour.
#include <cmath>
#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace engine {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat4 = glm::mat4;

constexpr float kDeg2Rad = 0.017453292519943295f;
constexpr float kRad2Deg = 57.29577951308232f;
constexpr float kEpsilon = 1e-5f;

inline const Vec3 kVecRight{1, 0, 0};
inline const Vec3 kVecUp{0, 1, 0};
inline const Vec3 kVecForward{0, 0, 1};
// The constructor takes w first, so this is w = 1 with a zero vector part.
inline const Quat kQuatIdentity{1, 0, 0, 0};

Quat Euler(const Vec3& degrees);
inline Quat Euler(float x, float y, float z) {
  return Euler(Vec3(x, y, z));
}
Vec3 ToEuler(const Quat& q);
Quat AngleAxis(float degrees, const Vec3& axis);
Quat LookRotation(const Vec3& forward, const Vec3& up = Vec3(0, 1, 0));
Quat FromToRotation(const Vec3& from, const Vec3& to);
float Angle(const Quat& a, const Quat& b);
float Angle(const Vec3& a, const Vec3& b);
float SignedAngle(const Vec3& from, const Vec3& to, const Vec3& axis);
Quat RotateTowards(const Quat& from, const Quat& to, float maxDegrees);
Quat Slerp(const Quat& a, const Quat& b, float t);

// Wraps into [0, 360).
float Repeat360(float degrees);
// Signed difference b - a in (-180, 180].
float DeltaAngle(float a, float b);
float Repeat(float t, float length);
float PingPong(float t, float length);

// NaN fails both comparisons and comes back unchanged, so test with IsFinite where it can occur.
inline float Clamp(float v, float lo, float hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}
inline int Clamp(int v, int lo, int hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}
inline float Clamp01(float v) {
  return Clamp(v, 0.f, 1.f);
}
// t is held to [0, 1]: Lerp(2, 6, 1.5) gives 6, while LerpUnclamped gives 8.
inline float Lerp(float a, float b, float t) {
  return a + (b - a) * Clamp01(t);
}
inline float LerpUnclamped(float a, float b, float t) {
  return a + (b - a) * t;
}
inline Vec3 Lerp(const Vec3& a, const Vec3& b, float t) {
  return a + (b - a) * Clamp01(t);
}
// Returns the clamped fraction of v between a and b, or 0 when a equals b.
float InverseLerp(float a, float b, float v);
float LerpAngle(float a, float b, float t);
float MoveTowards(float current, float target, float maxDelta);
Vec3 MoveTowards(const Vec3& current, const Vec3& target, float maxDelta);
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float deltaTime,
                 float maxSpeed = INFINITY);
// Half-even rounding (the default floating-point mode).
inline float Round(float v) {
  return std::nearbyint(v);
}
// 0.5 gives 0 and 1.5 gives 2. As in the two functions below, the rounded value must fit in an
// int, or the conversion is undefined.
inline int RoundToInt(float v) {
  return int(std::nearbyint(v));
}
// Rounds down, unlike a plain cast: -0.5 gives -1, where the cast gives 0.
inline int FloorToInt(float v) {
  return int(std::floor(v));
}
inline int CeilToInt(float v) {
  return int(std::ceil(v));
}
// Zero counts as positive, so the result is never 0.
inline float Sign(float v) {
  return v >= 0.f ? 1.f : -1.f;
}
// The tolerance is a millionth of the larger magnitude, but at least about 9.5e-7 so that values
// near zero can still match. Around 1000 it is 0.001, so 1000 and 1000.0005 compare as equal.
inline bool Approximately(float a, float b) {
  return std::fabs(b - a) < std::fmax(1e-6f * std::fmax(std::fabs(a), std::fabs(b)), 1.1920929e-7f * 8.f);
}
inline bool IsFinite(float v) {
  return std::isfinite(v);
}
inline bool IsFinite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

Vec3 ClampMagnitude(const Vec3& v, float maxLength);
Vec3 ProjectOnPlane(const Vec3& v, const Vec3& normal);
Vec3 Project(const Vec3& v, const Vec3& onNormal);
Vec3 SafeNormalize(const Vec3& v);
float Distance(const Vec3& a, const Vec3& b);

// Composes a transform matrix from position, rotation and scale.
Mat4 TRS(const Vec3& position, const Quat& rotation, const Vec3& scale);

// Axis-aligned bounds by centre and extents.
struct Bounds {
  Vec3 center{0};
  // Half the size on each axis; negative values would put min above max and break the queries.
  Vec3 extents{0};
  // The default is a single point at the origin, not an empty box. Encapsulating points into it
  // keeps the origin inside, so start from the first point where that is unwanted.
  Bounds() = default;
  // Takes the full size: a size of (2, 4, 6) stores extents of (1, 2, 3).
  Bounds(const Vec3& c, const Vec3& size) : center(c), extents(size * 0.5f) {}
  Vec3 size() const { return extents * 2.f; }
  Vec3 min() const { return center - extents; }
  Vec3 max() const { return center + extents; }
  // Expects mn <= mx on each axis. Corners 0 and 4 give centre 2 and extent 2.
  void SetMinMax(const Vec3& mn, const Vec3& mx) {
    center = (mn + mx) * 0.5f;
    extents = (mx - mn) * 0.5f;
  }
  void Encapsulate(const Vec3& p);
  void Encapsulate(const Bounds& b);
  // Points on a face count as inside, and in Intersects boxes that merely touch count as
  // overlapping.
  bool Contains(const Vec3& p) const;
  bool Intersects(const Bounds& b) const;
  Vec3 ClosestPoint(const Vec3& p) const;
  float SqrDistance(const Vec3& p) const;
};

// Colour with float channels in [0, 1].
struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  constexpr Color() = default;
  // Channels are stored as given, without clamping to the range.
  constexpr Color(float r_, float g_, float b_, float a_ = 1.f) : r(r_), g(g_), b(b_), a(a_) {}
  static Color Lerp(const Color& a, const Color& b, float t);
  // Compares channels exactly, with no tolerance, so computed colours may differ by rounding.
  bool operator==(const Color&) const = default;
  Vec4 vec() const { return Vec4(r, g, b, a); }
  static constexpr Color White() { return {1, 1, 1, 1}; }
  static constexpr Color Black() { return {0, 0, 0, 1}; }
  static constexpr Color Clear() { return {0, 0, 0, 0}; }
  static constexpr Color Red() { return {1, 0, 0, 1}; }
  static constexpr Color Green() { return {0, 1, 0, 1}; }
  static constexpr Color Blue() { return {0, 0, 1, 1}; }
  static constexpr Color Gray() { return {0.5f, 0.5f, 0.5f, 1}; }
  static constexpr Color Yellow() { return {1, 0.92156863f, 0.015686275f, 1}; }
};

// 32-bit FNV-1a, used wherever a stable hash of a text travels between peers.
uint32_t Fnv1a32(const void* data, size_t size);
// Needs a non-null, NUL-terminated text. The terminator is not hashed, so the result equals that
// of the sized overload on the same characters.
inline uint32_t Fnv1a32(const char* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return Fnv1a32(text, n);
}

}  // namespace engine
