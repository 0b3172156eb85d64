#pragma once
// Wire form of remote-call arguments and replicated values:
//  - integers: LEB128 varints; signed ones zig-zag folded first (unsigned
//    ones have no sign to fold)
//  - floats, vectors and quaternions: raw little-endian 4-byte values
//    (quaternions x, y, z, w)
//  - bools: one byte
//  - texts: a presence byte, a 32-bit little-endian count of UTF-16 code
//    units, then the units
//  - arrays: a presence byte, a 32-bit little-endian count, then the
//    elements (numbers raw at their full width, other types in their own form)
//  - fixed-size records (a `kWireSize`, `Write(uint8_t*)` and
//    `Read(const uint8_t*, size_t)`): their bytes as they stand
// Everything read comes from another peer: every read is bounds-checked, and
// a read past the end, an overlong varint or a value out of range fails and
// leaves the reader failed. Other types specialise Serializer<T>.
#include <array>
#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/core/math.h"

namespace engine::net {

static_assert(std::endian::native == std::endian::little, "the wire form is little-endian");

// Largest element count an array or list may claim, whatever its element size.
constexpr uint32_t kMaxWireArrayCount = 1u << 24;

class WireWriter {
 public:
  WireWriter() = default;
  explicit WireWriter(std::vector<uint8_t>& target) : out_(&target) {}

  std::vector<uint8_t>& bytes() { return *out_; }
  const std::vector<uint8_t>& bytes() const { return *out_; }
  size_t size() const { return out_->size(); }
  void Clear() { out_->clear(); }

  void WriteByte(uint8_t b) { out_->push_back(b); }
  void WriteBytes(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    out_->insert(out_->end(), p, p + size);
  }
  void WriteBytes(std::span<const uint8_t> data) { WriteBytes(data.data(), data.size()); }
  void WriteVarUInt(uint64_t v) {
    while (v >= 0x80) {
      out_->push_back(uint8_t(v) | 0x80);
      v >>= 7;
    }
    out_->push_back(uint8_t(v));
  }
  void WriteVarInt(int64_t v) { WriteVarUInt((uint64_t(v) << 1) ^ uint64_t(v >> 63)); }
  template <class T>
  requires std::is_arithmetic_v<T>
  void WriteRaw(T v) { WriteBytes(&v, sizeof v); }
  void WriteBool(bool v) { out_->push_back(v ? 1 : 0); }
  // A present text: presence byte 1, count, UTF-16 units.
  void WriteText(std::string_view utf8);
  // An absent text: presence byte 0.
  void WriteNoText() { out_->push_back(0); }

  template <class T>
  void Write(const T& value);

 private:
  std::vector<uint8_t> own_;
  std::vector<uint8_t>* out_ = &own_;
};

class WireReader {
 public:
  WireReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit WireReader(std::span<const uint8_t> data) : WireReader(data.data(), data.size()) {}

  bool ok() const { return !failed_; }
  bool AtEnd() const { return pos_ == size_; }
  size_t remaining() const { return size_ - pos_; }
  size_t position() const { return pos_; }
  // Marks the reader failed (a value was read but is not acceptable).
  bool Fail() {
    failed_ = true;
    return false;
  }

  bool ReadByte(uint8_t& out);
  bool PeekByte(uint8_t& out);
  bool Skip(size_t size);
  bool ReadBytes(void* out, size_t size);
  // A view of the next `size` bytes, consumed.
  bool ReadSpan(size_t size, std::span<const uint8_t>& out);
  // The rest of the input, consumed.
  std::span<const uint8_t> ReadRest();
  bool ReadVarUInt(uint64_t& out);
  bool ReadVarInt(int64_t& out);
  template <class T>
  requires std::is_arithmetic_v<T>
  bool ReadRaw(T& out) { return ReadBytes(&out, sizeof out); }
  bool ReadBool(bool& out);
  // Absent texts read as empty; `present` tells them apart.
  bool ReadText(std::string& out, bool* present = nullptr);
  // A 32-bit count that must leave room for `minElementSize` bytes per element.
  bool ReadCount(uint32_t& out, size_t minElementSize);

  template <class T>
  bool Read(T& value);

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool failed_ = false;
};

// Fixed-size records that write and read their own bytes.
template <class T>
concept FixedWireRecord = requires(const T& c, T& m, uint8_t* out, const uint8_t* in, size_t n) {
  { T::kWireSize } -> std::convertible_to<size_t>;
  c.Write(out);
  { m.Read(in, n) } -> std::convertible_to<bool>;
};

// Serializer<T>: static void Write(WireWriter&, const T&); static bool Read(WireReader&, T&);
// kMinSize is the fewest bytes one value takes (bounds array counts).
template <class T>
struct Serializer;

template <class T>
requires std::is_integral_v<T> &&(!std::is_same_v<T, bool>)struct Serializer<T> {
  static constexpr size_t kMinSize = 1;
  static void Write(WireWriter& w, T v) {
    if constexpr (std::is_signed_v<T>) {
      w.WriteVarInt(int64_t(v));
    } else {
      w.WriteVarUInt(uint64_t(v));
    }
  }
  static bool Read(WireReader& r, T& v) {
    if constexpr (std::is_signed_v<T>) {
      int64_t x;
      if (!r.ReadVarInt(x)) return false;
      if (x < int64_t(std::numeric_limits<T>::min()) || x > int64_t(std::numeric_limits<T>::max())) return r.Fail();
      v = T(x);
    } else {
      uint64_t x;
      if (!r.ReadVarUInt(x)) return false;
      if (x > uint64_t(std::numeric_limits<T>::max())) return r.Fail();
      v = T(x);
    }
    return true;
  }
};

template <class T>
requires std::is_enum_v<T>
struct Serializer<T> {
  static constexpr size_t kMinSize = 1;
  using U = std::underlying_type_t<T>;
  static void Write(WireWriter& w, T v) { Serializer<U>::Write(w, U(v)); }
  static bool Read(WireReader& r, T& v) {
    U u;
    if (!Serializer<U>::Read(r, u)) return false;
    v = T(u);
    return true;
  }
};

template <class T>
requires std::is_floating_point_v<T>
struct Serializer<T> {
  static constexpr size_t kMinSize = sizeof(T);
  static void Write(WireWriter& w, T v) { w.WriteRaw(v); }
  static bool Read(WireReader& r, T& v) { return r.ReadRaw(v); }
};

template <>
struct Serializer<bool> {
  static constexpr size_t kMinSize = 1;
  static void Write(WireWriter& w, bool v) { w.WriteBool(v); }
  static bool Read(WireReader& r, bool& v) { return r.ReadBool(v); }
};

// glm vectors and quaternions as their float components.
template <glm::length_t N>
struct Serializer<glm::vec<N, float, glm::defaultp>> {
  static constexpr size_t kMinSize = 4 * N;
  using V = glm::vec<N, float, glm::defaultp>;
  static void Write(WireWriter& w, const V& v) {
    for (glm::length_t i = 0; i < N; ++i) w.WriteRaw(v[i]);
  }
  static bool Read(WireReader& r, V& v) {
    for (glm::length_t i = 0; i < N; ++i)
      if (!r.ReadRaw(v[i])) return false;
    return true;
  }
};

template <>
struct Serializer<Quat> {
  static constexpr size_t kMinSize = 16;
  static void Write(WireWriter& w, const Quat& q) {
    w.WriteRaw(q.x);
    w.WriteRaw(q.y);
    w.WriteRaw(q.z);
    w.WriteRaw(q.w);
  }
  static bool Read(WireReader& r, Quat& q) {
    return r.ReadRaw(q.x) && r.ReadRaw(q.y) && r.ReadRaw(q.z) && r.ReadRaw(q.w);
  }
};

template <>
struct Serializer<std::string> {
  static constexpr size_t kMinSize = 1;
  static void Write(WireWriter& w, const std::string& s) { w.WriteText(s); }
  static bool Read(WireReader& r, std::string& s) { return r.ReadText(s); }
};

template <FixedWireRecord T>
struct Serializer<T> {
  static constexpr size_t kMinSize = T::kWireSize;
  static void Write(WireWriter& w, const T& v) {
    std::array<uint8_t, T::kWireSize> buffer{};
    v.Write(buffer.data());
    w.WriteBytes(buffer.data(), buffer.size());
  }
  static bool Read(WireReader& r, T& v) {
    std::span<const uint8_t> bytes;
    if (!r.ReadSpan(T::kWireSize, bytes)) return false;
    if (!v.Read(bytes.data(), bytes.size())) return r.Fail();
    return true;
  }
};

template <class T>
constexpr size_t WireMinSize() {
  if constexpr (requires { Serializer<T>::kMinSize; }) {
    return Serializer<T>::kMinSize > 0 ? Serializer<T>::kMinSize : 1;
  } else {
    return 1;
  }
}

// Array elements: numbers at their full width, everything else in its own form.
template <class T>
void WriteElement(WireWriter& w, const T& v) {
  if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
    w.WriteRaw(v);
  } else {
    Serializer<T>::Write(w, v);
  }
}
template <class T>
bool ReadElement(WireReader& r, T& v) {
  if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
    return r.ReadRaw(v);
  } else {
    return Serializer<T>::Read(r, v);
  }
}
template <class T>
constexpr size_t ElementMinSize() {
  if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
    return sizeof(T);
  } else {
    return WireMinSize<T>();
  }
}

template <class T>
struct Serializer<std::vector<T>> {
  static constexpr size_t kMinSize = 1;
  static void Write(WireWriter& w, const std::vector<T>& v) {
    w.WriteByte(1);
    w.WriteRaw(uint32_t(v.size()));
    for (const T& e : v) WriteElement<T>(w, e);
  }
  static bool Read(WireReader& r, std::vector<T>& v) {
    v.clear();
    uint8_t present;
    if (!r.ReadByte(present)) return false;
    if (!present) return true;
    uint32_t count;
    if (!r.ReadCount(count, ElementMinSize<T>())) return false;
    v.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      T e{};
      if (!ReadElement<T>(r, e)) return false;
      v.push_back(std::move(e));
    }
    return true;
  }
};

// Absent values (presence byte 0) for texts and arrays.
template <class T>
struct OptionalSerializer {
  static constexpr size_t kMinSize = 1;
  static void Write(WireWriter& w, const std::optional<T>& v) {
    if (v) {
      Serializer<T>::Write(w, *v);
    } else {
      w.WriteByte(0);
    }
  }
  static bool Read(WireReader& r, std::optional<T>& v) {
    uint8_t present;
    if (!r.PeekByte(present)) return false;
    if (!present) {
      r.Skip(1);
      v.reset();
      return true;
    }
    T value{};
    if (!Serializer<T>::Read(r, value)) return false;
    v = std::move(value);
    return true;
  }
};
template <>
struct Serializer<std::optional<std::string>> : OptionalSerializer<std::string> {};
template <class T>
struct Serializer<std::optional<std::vector<T>>> : OptionalSerializer<std::vector<T>> {};

template <class T>
void WireWriter::Write(const T& value) {
  Serializer<T>::Write(*this, value);
}
template <class T>
bool WireReader::Read(T& value) {
  if (failed_) return false;
  return Serializer<T>::Read(*this, value);
}

// The wire bytes of one value.
template <class T>
std::vector<uint8_t> ToWireBytes(const T& value) {
  std::vector<uint8_t> out;
  WireWriter w(out);
  w.Write(value);
  return out;
}

}  // namespace engine::net
