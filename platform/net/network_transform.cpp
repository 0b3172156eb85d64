#include "platform/net/network_transform.h"

#include <algorithm>

#include "platform/core/log.h"
#include "platform/core/time.h"
#include "platform/scene/scene_object.h"
#include "platform/scene/transform.h"

namespace engine::net {
namespace {
constexpr uint8_t kPosition = 1, kRotation = 2, kScale = 4, kJump = 8;
// Bounds of the time one received step is spread over.
constexpr float kMinStep = 1.f / 120.f, kMaxStep = 0.25f;
}  // namespace

NetworkTransform::NetworkTransform() {
  RequestSendHook();
}

NetworkTransform::Pose NetworkTransform::Sample() const {
  const Transform& t = transform();
  return Pose{t.position(), t.rotation(), t.localScale()};
}

void NetworkTransform::Apply(const Pose& pose) {
  Transform& t = transform();
  t.SetPositionAndRotation(pose.position, pose.rotation);
  if (syncScale) t.SetLocalScale(pose.scale);
}

bool NetworkTransform::Changed(const Pose& a, const Pose& b) const {
  if (syncPosition && glm::length(a.position - b.position) > positionThreshold) return true;
  if (syncRotation && Angle(a.rotation, b.rotation) > rotationThreshold) return true;
  if (syncScale && glm::length(a.scale - b.scale) > scaleThreshold) return true;
  return false;
}

bool NetworkTransform::CanCommitToTransform() const {
  if (!IsSpawned()) return false;
  return ownerAuthoritative ? IsOwner() : IsServer();
}

void NetworkTransform::SetInterpolate(bool on) {
  interpolate_ = on;
  if (!on && moving_) {
    Apply(to_);
    moving_ = false;
  }
}

void NetworkTransform::OnNetworkSpawn() {
  sent_ = from_ = to_ = Sample();
  moving_ = false;
  lastReceived_ = 0;
  lastReceivedAt_ = Time::timeAsDouble();
}

void NetworkTransform::OnOwnershipChanged(uint64_t, uint64_t) {
  // A new writer counts from its own start.
  lastReceived_ = 0;
  lastReceivedAt_ = Time::timeAsDouble();
  sent_ = Sample();
  moving_ = false;
}

void NetworkTransform::Teleport(const Vec3& position, const Quat& rotation, const Vec3& scale) {
  if (!CanCommitToTransform()) {
    Log::Error(Str("Teleport of \"", gameObject().name, "\": this peer does not move it"));
    return;
  }
  Pose pose{position, rotation, scale};
  Apply(pose);
  Send(Sample(), true, Channel::Reliable);
}

void NetworkTransform::SetState(std::optional<Vec3> position, std::optional<Quat> rotation, std::optional<Vec3> scale,
                                bool interpolate) {
  if (!CanCommitToTransform()) {
    Log::Error(Str("SetState of \"", gameObject().name, "\": this peer does not move it"));
    return;
  }
  Pose pose = Sample();
  if (position) pose.position = *position;
  if (rotation) pose.rotation = *rotation;
  if (scale) pose.scale = *scale;
  Apply(pose);
  Send(Sample(), !interpolate, Channel::Reliable);
}

void NetworkTransform::OnNetworkSend() {
  if (!CanCommitToTransform()) return;
  Pose now = Sample();
  if (Changed(now, sent_)) Send(now, false, Channel::Unreliable);
}

void NetworkTransform::Send(const Pose& pose, bool jump, Channel channel) {
  sent_ = pose;
  if (!IsSpawned()) return;
  std::vector<uint8_t> data;
  WireWriter w(data);
  w.WriteVarUInt(++sequence_);
  uint8_t flags =
      (syncPosition ? kPosition : 0) | (syncRotation ? kRotation : 0) | (syncScale ? kScale : 0) | (jump ? kJump : 0);
  w.WriteByte(flags);
  if (syncPosition) w.Write(pose.position);
  if (syncRotation) w.Write(pose.rotation);
  if (syncScale) w.Write(pose.scale);
  SendComponentData(channel, data);
}

bool NetworkTransform::OnComponentData(WireReader& r, uint64_t sender, Channel channel) {
  uint32_t sequence;
  uint8_t flags;
  if (!r.Read(sequence) || !r.ReadByte(flags) || flags > 15) return false;
  Pose pose = Sample();
  if ((flags & kPosition) && !r.Read(pose.position)) return false;
  if ((flags & kRotation) && !r.Read(pose.rotation)) return false;
  if ((flags & kScale) && !r.Read(pose.scale)) return false;
  if (!r.AtEnd()) return false;
  if (!std::isfinite(pose.position.x + pose.position.y + pose.position.z) ||
      !std::isfinite(pose.rotation.x + pose.rotation.y + pose.rotation.z + pose.rotation.w) ||
      !std::isfinite(pose.scale.x + pose.scale.y + pose.scale.z))
    return false;
  if (glm::length(pose.rotation) < 1e-6f) return false;
  pose.rotation = glm::normalize(pose.rotation);

  if (IsServer()) {
    if (!ownerAuthoritative || sender != OwnerClientId()) {
      Log::Warning(Str("refused a pose of \"", gameObject().name, "\" from client ", sender, ": it does not move it"));
      return true;
    }
  } else if (CanCommitToTransform()) {
    return true;  // this peer is the writer
  }
  // Older than what was applied (unreliable updates may overtake each other).
  if (int32_t(sequence - lastReceived_) <= 0 && lastReceived_ != 0) return true;
  lastReceived_ = sequence;
  if (IsServer()) {
    // Pass the owner's pose on to the others, numbered in the host's own
    // sequence: a late pose of an old owner then never outranks the new one's.
    std::vector<uint8_t> data;
    WireWriter w(data);
    w.WriteVarUInt(++sequence_);
    w.WriteByte(flags);
    if (flags & kPosition) w.Write(pose.position);
    if (flags & kRotation) w.Write(pose.rotation);
    if (flags & kScale) w.Write(pose.scale);
    SendComponentData(channel, data, sender);
  }
  Follow(pose, flags & kJump);
  return true;
}

void NetworkTransform::Follow(const Pose& pose, bool jump) {
  const double now = Time::timeAsDouble();
  float step = float(now - lastReceivedAt_);
  lastReceivedAt_ = now;
  if (jump || !interpolate_) {
    Apply(pose);
    from_ = to_ = pose;
    moving_ = false;
    return;
  }
  // Spread over the time the writer took to get there: after a pause the
  // object glides, while steady updates follow one frame behind. A pose that
  // comes before the last one was reached finishes that one first: updates
  // arriving every frame would otherwise restart the glide from where it
  // stood and never move the object at all.
  if (moving_) Apply(to_);
  from_ = Sample();
  to_ = pose;
  duration_ = std::clamp(step, kMinStep, kMaxStep);
  elapsed_ = 0;
  moving_ = true;
  receivedFrame_ = Time::frameCount();
}

void NetworkTransform::Update() {
  if (!moving_ || CanCommitToTransform() || Time::frameCount() == receivedFrame_) return;
  elapsed_ += Time::deltaTime();
  float t = duration_ > 0 ? std::min(1.f, elapsed_ / duration_) : 1.f;
  Pose p;
  p.position = glm::mix(from_.position, to_.position, t);
  p.rotation = Slerp(from_.rotation, to_.rotation, t);
  p.scale = glm::mix(from_.scale, to_.scale, t);
  Apply(p);
  if (t >= 1.f) moving_ = false;
}

}  // namespace engine::net
