#pragma once
// MessageStream: the framing of one link. Messages are queued per channel
// and cut into packets once per frame; each message travels as frames of
// [varint (length << 1 | more)][bytes], a long reliable message as several
// frames of which only the last has `more` clear. The receiving side joins
// them again, refusing any message longer than its limit and any frame that
// claims more bytes than its packet holds.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/net/transport.h"

namespace engine::net {

// Longest unreliable message: one small datagram.
constexpr size_t kMaxUnreliableMessage = 1100;
constexpr size_t kMaxUnreliablePacket = 1200;
// Reliable messages are split into frames of at most this many bytes.
constexpr size_t kMaxFramePayload = 16 * 1024;

class MessageStream {
 public:
  explicit MessageStream(size_t maxIncomingMessage = 1u << 20) : maxIncoming_(maxIncomingMessage) {}

  // False when the message cannot travel on the channel.
  bool Queue(Channel channel, std::span<const uint8_t> message);
  bool HasOutgoing() const { return !reliable_.empty() || !unreliable_.empty(); }
  size_t queuedBytes() const { return reliable_.size() + unreliable_.size(); }
  using Sender = std::function<void(Channel, std::span<const uint8_t>)>;
  void Flush(const Sender& send);

  // Appends every message the packet completes to `out`. False when the
  // packet was malformed (`error` says why); what it held before the fault stays.
  bool Receive(Channel channel, std::span<const uint8_t> packet, std::vector<std::vector<uint8_t>>& out,
               std::string& error);

 private:
  static void CutPackets(const std::vector<uint8_t>& frames, size_t limit, Channel channel, const Sender& send);

  size_t maxIncoming_;
  std::vector<uint8_t> reliable_, unreliable_;
  std::vector<uint8_t> assembling_;
  bool discarding_ = false;
};

}  // namespace engine::net
