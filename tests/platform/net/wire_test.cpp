/*
 * Checks the byte form of values and the packet stream that carries messages. Values go through
 * ToWireBytes and are compared with literal bytes or read back with WireReader; hand-made bad
 * input and seeded random bytes test how the reader fails. The stream tests queue messages into
 * one MessageStream, collect the packets that Flush hands out and pass them in the same order to
 * Receive on a second stream, which joins them under a size limit of its own.
 */
#include <random>

#include "net_test_support.h"
#include "platform/net/message_stream.h"

using namespace nettest;

namespace {

template <class T>
std::vector<uint8_t> Bytes(const T& v) {
  return ToWireBytes(v);
}

// Needs the value to come back equal and the reader to stand at the end, so a reader that consumes
// fewer bytes than the writer made fails here even when the value looks right.
template <class T>
bool RoundTrips(const T& v) {
  auto bytes = ToWireBytes(v);
  WireReader r(bytes);
  T back{};
  return r.Read(back) && r.AtEnd() && back == v;
}

TEST(Wire, ValuesTakeTheirDocumentedForm) {
  using B = std::vector<uint8_t>;
  // Integers: LEB128, signed ones zig-zag folded.
  EXPECT_EQ(Bytes(int32_t(0)), (B{0}));
  EXPECT_EQ(Bytes(int32_t(-1)), (B{1}));
  EXPECT_EQ(Bytes(int32_t(1)), (B{2}));
  // Zig-zag maps -64 to 127, the largest value that still fits the seven payload bits of one byte.
  EXPECT_EQ(Bytes(int32_t(-64)), (B{0x7F}));
  // 64 folds to 128, whose low seven bits are 0: the first byte is only the continuation bit, the
  // second holds the 1.
  EXPECT_EQ(Bytes(int32_t(64)), (B{0x80, 0x01}));
  // 300 folds to 600 = 4 x 128 + 88, so the bytes are 88 | 0x80 = 0xD8 and then 4. The unsigned
  // 300 below is not folded: 2 x 128 + 44 gives 0xAC and 2.
  EXPECT_EQ(Bytes(int16_t(300)), (B{0xD8, 0x04}));
  EXPECT_EQ(Bytes(uint64_t(300)), (B{0xAC, 0x02}));
  // Nine bytes carry 63 bits, so the 64th needs a tenth.
  EXPECT_EQ(Bytes(uint64_t(UINT64_MAX)).size(), 10u);
  // Floats raw little-endian; vectors as their components; bools one byte.
  EXPECT_EQ(Bytes(1.0f), (B{0x00, 0x00, 0x80, 0x3F}));
  EXPECT_EQ(Bytes(Vec3(1, 0, 0)), (B{0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0}));
  // The constructor takes w first but the wire puts it last, so the final byte is the top byte of
  // 1.0f.
  EXPECT_EQ(Bytes(Quat(1, 0, 0, 0)).back(), 0x3F);  // x, y, z, then w
  EXPECT_EQ(Bytes(true), (B{1}));
  // Texts: presence, 32-bit count of UTF-16 units, the units.
  EXPECT_EQ(Bytes(std::string("Я")), (B{1, 1, 0, 0, 0, 0x2F, 0x04}));
  EXPECT_EQ(Bytes(std::string("\xF0\x9F\x98\x80")).size(), 1u + 4u + 4u);  // a surrogate pair
  EXPECT_EQ(Bytes(std::optional<std::string>()), (B{0}));
  // Arrays: presence, 32-bit count, raw elements at their full width.
  EXPECT_EQ(Bytes(std::vector<int16_t>{1, -1}), (B{1, 2, 0, 0, 0, 1, 0, 0xFF, 0xFF}));
  EXPECT_EQ(Bytes(std::vector<float>(3)).size(), 1u + 4u + 12u);
  // Fixed records as their own bytes; a 21-byte hit as 21 bytes.
  EXPECT_EQ(Bytes(Record{2, 3}), (B{2, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0}));
  EXPECT_EQ(Bytes(Hit{}).size(), 21u);

  // The extremes use the full ten-byte varint: INT64_MIN folds to UINT64_MAX.
  EXPECT_TRUE(RoundTrips(int64_t(INT64_MIN)));
  EXPECT_TRUE(RoundTrips(uint64_t(UINT64_MAX)));
  EXPECT_TRUE(RoundTrips(std::string("Привет, мир \xF0\x9F\x98\x80")));
  // The empty text in the middle must stay an element of its own and not shift the ones after it.
  EXPECT_TRUE(RoundTrips(std::vector<std::string>{"a", "", "ёж"}));
  EXPECT_TRUE(RoundTrips(std::optional<std::vector<float>>(std::vector<float>{1.5f})));
}

TEST(Wire, MalformedInputFailsWithoutReadingPastTheEnd) {
  using B = std::vector<uint8_t>;
  // The closure fixes the type to read, so one loop can run each case whatever its type.
  struct Case {
    const char* what;
    B bytes;
    std::function<bool(WireReader&)> read;
  };
  auto i32 = [](WireReader& r) {
    int32_t v;
    return r.Read(v);
  };
  auto u8 = [](WireReader& r) {
    uint8_t v;
    return r.Read(v);
  };
  auto text = [](WireReader& r) {
    std::string v;
    return r.Read(v);
  };
  auto floats = [](WireReader& r) {
    std::vector<float> v;
    return r.Read(v);
  };
  auto texts = [](WireReader& r) {
    std::vector<std::string> v;
    return r.Read(v);
  };
  auto record = [](WireReader& r) {
    Record v;
    return r.Read(v);
  };
  // Each input breaks one rule. In the tenth-byte case nine bytes have filled 63 bits, so the last
  // may add only bit 63, and 2 would be bit 64. The int32 case decodes to 0x20 << 28 = 2^33, which
  // unfolds to 2^32. The uint8 case is 256, one too many. The counts ask for more than follows: 5
  // units need 10 bytes where 2 remain, 3 floats need 12 where 4 remain. The record is one byte
  // short of its 12.
  const Case cases[] = {
      {"empty", {}, i32},
      {"unterminated varint", {0x80, 0x80}, i32},
      {"overlong varint", B(11, 0x80), i32},
      {"tenth byte too big", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}, i32},
      {"int32 out of range", {0x80, 0x80, 0x80, 0x80, 0x20}, i32},
      {"uint8 out of range", {0x80, 0x02}, u8},
      {"text count past the end", {1, 5, 0, 0, 0, 0x41, 0}, text},
      {"text count near 2^32", {1, 0xFF, 0xFF, 0xFF, 0xFF}, text},
      {"array count past the end", {1, 3, 0, 0, 0, 0, 0, 0x80, 0x3F}, floats},
      {"huge array of texts", {1, 0xFF, 0xFF, 0xFF, 0x7F, 0}, texts},
      {"short record", B(11, 0), record},
  };
  for (const Case& c : cases) {
    WireReader r(c.bytes);
    EXPECT_FALSE(c.read(r)) << c.what;
    EXPECT_FALSE(r.ok()) << c.what;
    int32_t after;
    // The second read must fail because of the first failure, so a caller may read several values
    // and check ok() once at the end.
    EXPECT_FALSE(r.Read(after)) << c.what << ": a failed reader stays failed";
  }
}

// Random bytes read as random sequences of values: every read stays inside
// the input (the sanitizers watch), and no count makes a large allocation.
TEST(Wire, RandomInputNeverReadsOutOfBounds) {
  // A fixed seed and plain modulo instead of a distribution make the same inputs come up on each
  // run, so a failure can be repeated.
  std::mt19937 rng(2024);
  for (int round = 0; round < 20000; ++round) {
    std::vector<uint8_t> bytes(rng() % 64);
    // More than a quarter of the bytes are 0xFF, which favours long varints and huge counts over
    // plain small values.
    for (auto& b : bytes) b = uint8_t(rng() % 4 == 0 ? 0xFF : rng());
    WireReader r(bytes);
    for (int step = 0; step < 8 && r.ok(); ++step) {
      switch (rng() % 8) {
        case 0: {
          int64_t v;
          r.Read(v);
          break;
        }
        case 1: {
          uint16_t v;
          r.Read(v);
          break;
        }
        case 2: {
          std::string v;
          r.Read(v);
          break;
        }
        case 3: {
          std::vector<float> v;
          r.Read(v);
          // Each float takes four input bytes, so a longer vector would mean that the count was
          // believed before the bytes were there.
          EXPECT_LE(v.size() * 4, bytes.size());
          break;
        }
        case 4: {
          std::vector<std::string> v;
          r.Read(v);
          // An element needs at least its presence byte, so there can't be more texts than input
          // bytes.
          EXPECT_LE(v.size(), bytes.size());
          break;
        }
        case 5: {
          std::optional<std::vector<Record>> v;
          r.Read(v);
          break;
        }
        case 6: {
          Hit v;
          r.Read(v);
          break;
        }
        default: {
          Quat v;
          r.Read(v);
          break;
        }
      }
      // Checked after failed reads too: a failure must not leave the position beyond the input.
      EXPECT_LE(r.position(), bytes.size());
    }
  }
}

TEST(MessageStream, LongMessagesAreSplitIntoPacketsAndJoinedAgain) {
  std::vector<uint8_t> big(3 * 1024 * 1024 + 17), small{1, 2, 3};
  // 31 is odd, so the pattern runs through all 256 byte values before it repeats, and lost or
  // swapped pieces are likely to show in the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 31);
  MessageStream out;
  out.Queue(Channel::Reliable, small);
  // The long message sits between two short ones to show that splitting keeps the order within the
  // channel.
  out.Queue(Channel::Reliable, big);
  out.Queue(Channel::Reliable, small);
  out.Queue(Channel::Unreliable, small);
  std::vector<std::pair<Channel, std::vector<uint8_t>>> packets;
  out.Flush([&](Channel c, std::span<const uint8_t> p) {
    EXPECT_LE(p.size(), c == Channel::Reliable ? kMaxPacketSize : kMaxUnreliablePacket);
    packets.push_back({c, {p.begin(), p.end()}});
  });
  EXPECT_GT(packets.size(), 40u);
  EXPECT_FALSE(out.HasOutgoing());

  // The limit of 4 MiB leaves room for the long message of just over 3 MiB.
  MessageStream in(4u << 20);
  std::vector<std::vector<uint8_t>> got;
  for (auto& [c, p] : packets) {
    std::string error;
    EXPECT_TRUE(in.Receive(c, p, got, error)) << error;
  }
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[1], big);
  EXPECT_EQ(got[2], small);
  // One byte over the unreliable limit is refused by Queue itself, before any packet is made.
  EXPECT_FALSE(out.Queue(Channel::Unreliable, std::vector<uint8_t>(kMaxUnreliableMessage + 1)));
}

TEST(MessageStream, AMessageOverTheLimitIsDroppedAndTheNextStillArrives) {
  MessageStream out, in(100 * 1024);
  out.Queue(Channel::Reliable, std::vector<uint8_t>(300 * 1024, 7));
  out.Queue(Channel::Reliable, std::vector<uint8_t>{9});
  std::vector<std::vector<uint8_t>> got;
  bool faulted = false;
  out.Flush([&](Channel c, std::span<const uint8_t> p) {
    std::string error;
    // Faults are gathered instead of ending the loop, because the stream has to be fed the rest of
    // the packets to reach the message after the dropped one.
    faulted |= !in.Receive(c, p, got, error);
  });
  EXPECT_TRUE(faulted);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], std::vector<uint8_t>{9});

  // A frame claiming more than its packet holds faults that packet only.
  std::string error;
  got.clear();
  EXPECT_FALSE(in.Receive(Channel::Reliable, std::vector<uint8_t>{0x10, 1}, got, error));
  // A good packet straight after the faulty one gives exactly its own message, so nothing of the
  // bad frame was kept for joining.
  EXPECT_TRUE(in.Receive(Channel::Reliable, std::vector<uint8_t>{0x02, 5}, got, error));
  EXPECT_EQ(got, (std::vector<std::vector<uint8_t>>{{5}}));
}

}  // namespace
