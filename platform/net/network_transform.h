#pragma once
// NetworkTransform: replicates an object's world position, rotation and
// (optionally) scale. The authority is the host, or the owner where
// `ownerAuthoritative` is set; it sends changes once per frame on the
// unreliable channel (teleports and set-states reliably), and the other peers
// follow, interpolated unless interpolation is switched off. An owner's
// updates reach the others through the host.
#include <cstdint>
#include <optional>

#include "platform/core/math.h"
#include "platform/net/network_component.h"

namespace engine::net {

class NetworkTransform : public NetworkComponent {
 public:
  NetworkTransform();

  // Set with the template.
  bool ownerAuthoritative = false;
  bool syncPosition = true;
  bool syncRotation = true;
  bool syncScale = false;
  float positionThreshold = 0.001f;  // metres
  float rotationThreshold = 0.01f;   // degrees
  float scaleThreshold = 0.001f;

  bool interpolate() const { return interpolate_; }
  // Off: the object jumps to every state received.
  void SetInterpolate(bool on);
  // This peer writes the pose.
  bool CanCommitToTransform() const;
  // Authority only: moves at once; the others jump there too.
  void Teleport(const Vec3& position, const Quat& rotation, const Vec3& scale);
  // Authority only: sets what is given; the others interpolate there unless `interpolate` is false.
  void SetState(std::optional<Vec3> position, std::optional<Quat> rotation, std::optional<Vec3> scale,
                bool interpolate = true);

  void OnNetworkSpawn() override;
  void OnOwnershipChanged(uint64_t previousOwner, uint64_t newOwner) override;
  void Update() override;

 protected:
  bool OnComponentData(WireReader& data, uint64_t senderClientId, Channel channel) override;
  void OnNetworkSend() override;

 private:
  struct Pose {
    Vec3 position{0};
    Quat rotation{1, 0, 0, 0};
    Vec3 scale{1};
  };
  Pose Sample() const;
  void Apply(const Pose& pose);
  bool Changed(const Pose& a, const Pose& b) const;
  void Send(const Pose& pose, bool jump, Channel channel);
  void Follow(const Pose& pose, bool jump);

  bool interpolate_ = true;
  uint32_t sequence_ = 0;      // last sent
  uint32_t lastReceived_ = 0;  // last applied
  Pose sent_;
  Pose from_, to_;
  float elapsed_ = 0, duration_ = 0;
  bool moving_ = false;
  double lastReceivedAt_ = 0;
  int receivedFrame_ = -1;
};

}  // namespace engine::net
