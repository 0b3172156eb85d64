/*
 * Computes rotations, angle arithmetic, eased motion, projections, boxes and a byte hash. The free
 * functions keep no state; SmoothDamp carries its speed between calls in a variable the caller
 * owns. Many degenerate inputs, such as parallel directions or a zero normal, are caught by small
 * thresholds and get a fixed answer instead of a division by zero. Angles are degrees at the
 * interface and radians inside.
 */
#include "platform/core/math.h"

#include <algorithm>

namespace engine {

Quat AngleAxis(float degrees, const Vec3& axis) {
  Vec3 n = SafeNormalize(axis);
  float half = degrees * kDeg2Rad * 0.5f;
  float s = std::sin(half);
  return Quat(std::cos(half), n.x * s, n.y * s, n.z * s);
}

Quat Euler(const Vec3& d) {
  // The rightmost factor acts first: roll about z, then pitch about x, then yaw about y. ToEuler
  // relies on this order.
  return AngleAxis(d.y, kVecUp) * AngleAxis(d.x, kVecRight) * AngleAxis(d.z, kVecForward);
}

float Repeat360(float degrees) {
  float r = std::fmod(degrees, 360.f);
  if (r < 0.f) r += 360.f;
  if (r >= 360.f) r = 0.f;  // -tiny + 360 rounds to 360
  return r;
}

Vec3 ToEuler(const Quat& qIn) {
  Quat q = glm::normalize(qIn);
  glm::mat3 m = glm::mat3_cast(q);  // m[col][row]
  // In Ry * Rx * Rz the forward column is (sin y cos x, -sin x, cos y cos x), which yields x here
  // and y below.
  float sx = -m[2][1];
  float x, y, z;
  // Looking straight up or down, cos x is near zero and yaw and roll turn about the same axis.
  // Roll is set to 0 and yaw takes the whole turn, read from the right column (cos y, 0, -sin y).
  if (sx >= 0.99999f || sx <= -0.99999f) {
    x = sx > 0 ? 90.f : -90.f;
    z = 0.f;
    y = std::atan2(-m[0][2], m[0][0]) * kRad2Deg;
  } else {
    x = std::asin(Clamp(sx, -1.f, 1.f)) * kRad2Deg;
    y = std::atan2(m[2][0], m[2][2]) * kRad2Deg;
    z = std::atan2(m[0][1], m[1][1]) * kRad2Deg;
  }
  return Vec3(Repeat360(x), Repeat360(y), Repeat360(z));
}

Quat LookRotation(const Vec3& forward, const Vec3& up) {
  if (glm::dot(forward, forward) < 1e-12f) return kQuatIdentity;
  Vec3 z = glm::normalize(forward);
  Vec3 u = up;
  // An up parallel to forward gives no right axis, so another is chosen: world up, or world
  // forward when the view is itself vertical.
  if (glm::length(glm::cross(u, z)) < 1e-6f) u = std::fabs(z.y) < 0.999f ? kVecUp : kVecForward;
  Vec3 x = glm::normalize(glm::cross(u, z));
  Vec3 y = glm::cross(z, x);
  glm::mat3 m(x, y, z);
  return glm::normalize(glm::quat_cast(m));
}

Quat FromToRotation(const Vec3& from, const Vec3& to) {
  Vec3 a = SafeNormalize(from), b = SafeNormalize(to);
  float d = glm::dot(a, b);
  if (d >= 1.f - 1e-6f) return kQuatIdentity;
  // For opposite vectors the cross product vanishes, and any perpendicular axis serves for the
  // half turn. The second choice covers a lying along x.
  if (d <= -1.f + 1e-6f) {
    Vec3 axis = glm::cross(kVecRight, a);
    if (glm::dot(axis, axis) < 1e-6f) axis = glm::cross(kVecUp, a);
    return AngleAxis(180.f, axis);
  }
  Vec3 c = glm::cross(a, b);
  // s is twice the cosine of the half angle, so no trigonometric call is needed. At 90 degrees d =
  // 0, s = 1.414 and w = 0.707.
  float s = std::sqrt((1.f + d) * 2.f);
  return glm::normalize(Quat(s * 0.5f, c.x / s, c.y / s, c.z / s));
}

float Angle(const Quat& a, const Quat& b) {
  // q and -q are the same rotation, hence the absolute value. The threshold below turns
  // differences under about 0.16 degrees into exactly 0, which RotateTowards tests before
  // dividing.
  float d = std::min(std::fabs(glm::dot(a, b)), 1.f);
  return d > 1.f - 1e-6f ? 0.f : std::acos(d) * 2.f * kRad2Deg;
}

float Angle(const Vec3& a, const Vec3& b) {
  float denom = std::sqrt(glm::dot(a, a) * glm::dot(b, b));
  if (denom < 1e-15f) return 0.f;
  // Rounding can push the cosine slightly past 1, where acos would return NaN.
  return std::acos(Clamp(glm::dot(a, b) / denom, -1.f, 1.f)) * kRad2Deg;
}

float SignedAngle(const Vec3& from, const Vec3& to, const Vec3& axis) {
  float angle = Angle(from, to);
  Vec3 c = glm::cross(from, to);
  return glm::dot(axis, c) < 0.f ? -angle : angle;
}

Quat Slerp(const Quat& a, const Quat& b, float t) {
  return glm::slerp(a, b, Clamp01(t));
}

Quat RotateTowards(const Quat& from, const Quat& to, float maxDegrees) {
  float angle = Angle(from, to);
  if (angle == 0.f) return to;
  // With 90 degrees to go and a limit of 30, t is 1/3; the cap at 1 prevents passing the target.
  return glm::slerp(from, to, std::min(1.f, maxDegrees / angle));
}

float Repeat(float t, float length) {
  // Using floor wraps negatives upward: Repeat(-1, 5) is -1 + 5 = 4. The clamp absorbs rounding at
  // the ends.
  return Clamp(t - std::floor(t / length) * length, 0.f, length);
}
float PingPong(float t, float length) {
  // Folds a double-length cycle: PingPong(7, 5) gives 5 - |7 - 5| = 3.
  t = Repeat(t, length * 2.f);
  return length - std::fabs(t - length);
}
float DeltaAngle(float a, float b) {
  // From 350 to 10 the wrapped difference is 20; from 10 to 350 it is 340, which becomes -20.
  float d = Repeat(b - a, 360.f);
  if (d > 180.f) d -= 360.f;
  return d;
}
float InverseLerp(float a, float b, float v) {
  return a != b ? Clamp01((v - a) / (b - a)) : 0.f;
}
float LerpAngle(float a, float b, float t) {
  // Takes the short way round without wrapping the result: 350 to 10 at t = 0.5 gives 360.
  return a + DeltaAngle(a, b) * Clamp01(t);
}
float MoveTowards(float current, float target, float maxDelta) {
  if (std::fabs(target - current) <= maxDelta) return target;
  return current + Sign(target - current) * maxDelta;
}
Vec3 MoveTowards(const Vec3& current, const Vec3& target, float maxDelta) {
  Vec3 d = target - current;
  float len = glm::length(d);
  if (len <= maxDelta || len == 0.f) return target;
  return current + d / len * maxDelta;
}
// Steps a critically damped spring towards target. e approximates exp(-x) by a polynomial, and
// velocity must be kept by the caller and passed back on the next call.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float deltaTime, float maxSpeed) {
  smoothTime = std::max(0.0001f, smoothTime);
  float omega = 2.f / smoothTime;
  float x = omega * deltaTime;
  float e = 1.f / (1.f + x + 0.48f * x * x + 0.235f * x * x * x);
  float change = current - target;
  float original = target;
  float maxChange = maxSpeed * smoothTime;
  // Limits the distance the spring sees, and so its speed, by moving the working target closer;
  // original keeps the real one.
  change = Clamp(change, -maxChange, maxChange);
  target = current - change;
  float temp = (velocity + omega * change) * deltaTime;
  velocity = (velocity - omega * temp) * e;
  float out = target + (change + temp) * e;
  // True when the step has passed the real target from either side, so the result is set to the
  // target.
  if ((original - current > 0.f) == (out > original)) {
    out = original;
    velocity = (out - original) / deltaTime;
  }
  return out;
}

Vec3 ClampMagnitude(const Vec3& v, float maxLength) {
  float l2 = glm::dot(v, v);
  if (l2 > maxLength * maxLength && l2 > 0.f) return v / std::sqrt(l2) * maxLength;
  return v;
}
Vec3 Project(const Vec3& v, const Vec3& n) {
  float d = glm::dot(n, n);
  // Dividing by the squared length lets n have any length. A zero n gives a zero vector, so
  // ProjectOnPlane then returns v unchanged.
  return d < 1e-15f ? Vec3(0) : n * (glm::dot(v, n) / d);
}
Vec3 ProjectOnPlane(const Vec3& v, const Vec3& n) {
  return v - Project(v, n);
}
Vec3 SafeNormalize(const Vec3& v) {
  float l = glm::length(v);
  return l > 1e-5f ? v / l : Vec3(0);
}
float Distance(const Vec3& a, const Vec3& b) {
  return glm::length(a - b);
}

Mat4 TRS(const Vec3& p, const Quat& r, const Vec3& s) {
  glm::mat3 m = glm::mat3_cast(r);
  Mat4 out(1.f);
  // Scaling the rotated axes means a point is scaled first, then rotated, then moved.
  out[0] = Vec4(m[0] * s.x, 0.f);
  out[1] = Vec4(m[1] * s.y, 0.f);
  out[2] = Vec4(m[2] * s.z, 0.f);
  out[3] = Vec4(p, 1.f);
  return out;
}

void Bounds::Encapsulate(const Vec3& p) {
  SetMinMax(glm::min(min(), p), glm::max(max(), p));
}
void Bounds::Encapsulate(const Bounds& b) {
  SetMinMax(glm::min(min(), b.min()), glm::max(max(), b.max()));
}
bool Bounds::Contains(const Vec3& p) const {
  Vec3 mn = min(), mx = max();
  return p.x >= mn.x && p.y >= mn.y && p.z >= mn.z && p.x <= mx.x && p.y <= mx.y && p.z <= mx.z;
}
bool Bounds::Intersects(const Bounds& b) const {
  Vec3 a0 = min(), a1 = max(), b0 = b.min(), b1 = b.max();
  return a0.x <= b1.x && a1.x >= b0.x && a0.y <= b1.y && a1.y >= b0.y && a0.z <= b1.z && a1.z >= b0.z;
}
Vec3 Bounds::ClosestPoint(const Vec3& p) const {
  return glm::clamp(p, min(), max());
}
float Bounds::SqrDistance(const Vec3& p) const {
  // A point inside the box is its own closest point, so the distance is 0.
  Vec3 d = p - ClosestPoint(p);
  return glm::dot(d, d);
}

Color Color::Lerp(const Color& a, const Color& b, float t) {
  t = Clamp01(t);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

uint32_t Fnv1a32(const void* data, size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) {
    // The xor comes before the multiply, which wraps modulo 2^32. Changing the order or a constant
    // would change every hash.
    h ^= p[i];
    h *= 16777619u;
  }
  return h;
}

}  // namespace engine
