/*
 * Packs messages into length-prefixed frames, cuts these into packets and rebuilds the messages on
 * arrival. Queue appends to one buffer per channel, and Flush hands the buffers out as packets cut
 * between frames. Receive joins reliable pieces in a buffer that persists between calls, so
 * reliable packets must be fed to it in order and without gaps.
 */
#include "platform/net/message_stream.h"

#include "platform/core/log.h"
#include "platform/net/wire.h"

namespace engine::net {
namespace {
// A 5-byte payload gets header 10 when it ends its message and 11 when more follows.
void AppendFrame(std::vector<uint8_t>& out, std::span<const uint8_t> payload, bool more) {
  WireWriter w(out);
  w.WriteVarUInt((uint64_t(payload.size()) << 1) | (more ? 1 : 0));
  w.WriteBytes(payload);
}
}  // namespace

bool MessageStream::Queue(Channel channel, std::span<const uint8_t> message) {
  if (channel == Channel::Unreliable) {
    if (message.size() > kMaxUnreliableMessage) return false;
    AppendFrame(unreliable_, message, false);
    return true;
  }
  size_t pos = 0;
  // Runs at least once, so an empty message still travels as one frame. A message of 40000 bytes
  // becomes frames of 16384, 16384 and 7232 bytes, the last with the flag clear.
  do {
    size_t n = std::min(kMaxFramePayload, message.size() - pos);
    AppendFrame(reliable_, message.subspan(pos, n), pos + n < message.size());
    pos += n;
  } while (pos < message.size());
  return true;
}

void MessageStream::CutPackets(const std::vector<uint8_t>& frames, size_t limit, Channel channel, const Sender& send) {
  size_t start = 0, pos = 0;
  while (pos < frames.size()) {
    WireReader r(frames.data() + pos, frames.size() - pos);
    uint64_t header = 0;
    r.ReadVarUInt(header);
    size_t frameSize = r.position() + size_t(header >> 1);
    // With a limit of 1200, frames of 700, 400 and 300 bytes leave as packets of 1100 and 300. The
    // second test avoids sending an empty packet when a single frame exceeds the limit. The spans
    // point into the buffer, which Flush clears afterwards, so the sender must not keep them.
    if (pos + frameSize - start > limit && pos > start) {
      send(channel, std::span<const uint8_t>(frames.data() + start, pos - start));
      start = pos;
    }
    pos += frameSize;
  }
  if (pos > start) send(channel, std::span<const uint8_t>(frames.data() + start, pos - start));
}

void MessageStream::Flush(const Sender& send) {
  if (!reliable_.empty()) CutPackets(reliable_, kMaxPacketSize, Channel::Reliable, send);
  if (!unreliable_.empty()) CutPackets(unreliable_, kMaxUnreliablePacket, Channel::Unreliable, send);
  reliable_.clear();
  unreliable_.clear();
}

bool MessageStream::Receive(Channel channel, std::span<const uint8_t> packet, std::vector<std::vector<uint8_t>>& out,
                            std::string& error) {
  error.clear();
  WireReader r(packet);
  while (!r.AtEnd()) {
    uint64_t header;
    std::span<const uint8_t> payload;
    if (!r.ReadVarUInt(header) || (header >> 1) > r.remaining() || !r.ReadSpan(size_t(header >> 1), payload)) {
      error = "a frame runs past the end of its packet";
      assembling_.clear();
      discarding_ = false;
      return false;
    }
    bool more = header & 1;
    if (channel == Channel::Unreliable) {
      if (more) {
        error = "an unreliable message is split";
        return false;
      }
      out.emplace_back(payload.begin(), payload.end());
      continue;
    }
    // The rest of an oversized message is skipped up to its last frame, so the next message starts
    // on a clean boundary. The loop goes on, and later messages in the packet are still delivered
    // although the call returns false.
    if (!discarding_ && assembling_.size() + payload.size() > maxIncoming_) {
      error = Str("a message is longer than ", maxIncoming_, " bytes");
      assembling_.clear();
      assembling_.shrink_to_fit();
      discarding_ = true;
    }
    if (!discarding_) assembling_.insert(assembling_.end(), payload.begin(), payload.end());
    if (!more) {
      if (!discarding_) out.push_back(std::move(assembling_));
      assembling_.clear();
      discarding_ = false;
    }
  }
  return error.empty();
}

}  // namespace engine::net
