/*
 * Encodes texts and decodes the basic wire values from a bounded byte buffer. Composite reads are
 * built on ReadByte, ReadBytes and ReadSpan, which check the remaining bytes before they move the
 * shared position. The first failure sticks: every later read fails as well, and ReadRest then
 * returns an empty span.
 */
#include "platform/net/wire.h"

#include "platform/core/text.h"

namespace engine::net {

void WireWriter::WriteText(std::string_view utf8) {
  std::u16string units = Utf8ToUtf16(utf8);
  WriteByte(1);
  WriteRaw(uint32_t(units.size()));
  for (char16_t u : units) {
    WriteByte(uint8_t(u & 0xFF));
    WriteByte(uint8_t(u >> 8));
  }
}

bool WireReader::ReadByte(uint8_t& out) {
  if (failed_ || pos_ >= size_) return Fail();
  out = data_[pos_++];
  return true;
}

bool WireReader::PeekByte(uint8_t& out) {
  if (failed_ || pos_ >= size_) return Fail();
  out = data_[pos_];
  return true;
}

bool WireReader::Skip(size_t size) {
  // pos_ never exceeds size_, so this subtraction cannot wrap, whereas pos_ + size could for a
  // huge size.
  if (failed_ || size > size_ - pos_) return Fail();
  pos_ += size;
  return true;
}

bool WireReader::ReadBytes(void* out, size_t size) {
  if (failed_ || size > size_ - pos_) return Fail();
  if (size) std::memcpy(out, data_ + pos_, size);
  pos_ += size;
  return true;
}

bool WireReader::ReadSpan(size_t size, std::span<const uint8_t>& out) {
  if (failed_ || size > size_ - pos_) return Fail();
  out = std::span<const uint8_t>(data_ + pos_, size);
  pos_ += size;
  return true;
}

std::span<const uint8_t> WireReader::ReadRest() {
  if (failed_) return {};
  std::span<const uint8_t> out(data_ + pos_, size_ - pos_);
  pos_ = size_;
  return out;
}

bool WireReader::ReadVarUInt(uint64_t& out) {
  uint64_t v = 0;
  for (int i = 0; i < 10; ++i) {
    uint8_t b;
    if (!ReadByte(b)) return false;
    // The tenth byte holds only the top bit of a 64-bit value.
    if (i == 9 && b > 1) return Fail();
    // The lowest seven bits come first: bytes AC 02 give 0x2C + (2 << 7) = 300.
    v |= uint64_t(b & 0x7F) << (7 * i);
    if (!(b & 0x80)) {
      out = v;
      return true;
    }
  }
  return Fail();
}

bool WireReader::ReadVarInt(int64_t& out) {
  uint64_t u;
  if (!ReadVarUInt(u)) return false;
  // Undoes the zig-zag fold: 3 becomes 1 ^ -1 = -2, and 4 becomes 2 ^ 0 = 2.
  out = int64_t(u >> 1) ^ -int64_t(u & 1);
  return true;
}

bool WireReader::ReadBool(bool& out) {
  uint8_t b;
  if (!ReadByte(b)) return false;
  out = b != 0;
  return true;
}

bool WireReader::ReadCount(uint32_t& out, size_t minElementSize) {
  uint32_t count;
  if (!ReadRaw(count)) return false;
  if (count > kMaxWireArrayCount) return Fail();
  // Multiplied in 64 bits so that a large count cannot wrap. Refusing counts the input cannot hold
  // keeps callers from reserving memory for them.
  if (minElementSize > 0 && uint64_t(count) * minElementSize > remaining()) return Fail();
  out = count;
  return true;
}

bool WireReader::ReadText(std::string& out, bool* present) {
  out.clear();
  uint8_t flag;
  if (!ReadByte(flag)) return false;
  if (present) *present = flag != 0;
  if (!flag) return true;
  uint32_t count;
  if (!ReadCount(count, 2)) return false;
  std::span<const uint8_t> units;
  if (!ReadSpan(size_t(count) * 2, units)) return false;
  out = Utf16ToUtf8(Utf16FromLeBytes(units.data(), units.size()));
  return true;
}

}  // namespace engine::net
