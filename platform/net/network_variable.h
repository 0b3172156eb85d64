#pragma once
// Replicated values and lists, members of a NetworkComponent:
//
//   NetworkVariable<float> SpineRotation{this, "SpineRotation"};                  // the host writes
//   NetworkVariable<Vec3> throttle{this, "throttle", Vec3(0), NetworkWritePermission::Owner};
//   NetworkList<PlayerData> PlayersN{this, "PlayersN"};
//   SpineRotation = 12.f;  SpineRotation.Value();  SpineRotation.onValueChanged += handler;
//   PlayersN.Add(record);  PlayersN.Set(i, record);  PlayersN.onListChanged += handler;
//
// Once spawned, only the writer (the host, or the owner where declared) may
// change them; a change is sent in program order with the object's remote
// calls and raises the change event on every peer, the writer's at once. A
// change is detected by comparing wire bytes, never by a type's equality, so
// a record equal by its id but with new counters still replicates. Late
// joiners receive the current values with the spawn (no change event).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/event.h"
#include "platform/net/network_component.h"
#include "platform/net/wire.h"

namespace engine::net {

enum class NetworkWritePermission : uint8_t { Server, Owner };

// Most elements a peer's changes may grow a list to (the host's own writes are not limited).
constexpr int kMaxRemoteListCount = 1 << 16;

class NetworkVariableBase {
 public:
  NetworkVariableBase(const NetworkVariableBase&) = delete;
  NetworkVariableBase& operator=(const NetworkVariableBase&) = delete;
  virtual ~NetworkVariableBase() = default;

  const std::string& name() const { return name_; }
  uint32_t id() const { return id_; }
  NetworkWritePermission writePermission() const { return permission_; }
  NetworkComponent& component() const { return *owner_; }
  // This peer may change the value now.
  bool CanWrite() const;

  // Full state, for spawns.
  virtual void WriteState(WireWriter& w) const = 0;
  virtual bool ReadState(WireReader& r) = 0;
  // A change from another peer: applied and announced; false when malformed.
  virtual bool ApplyDelta(WireReader& r, bool fromClient) = 0;

 protected:
  NetworkVariableBase(NetworkComponent* owner, std::string name, NetworkWritePermission permission);
  // Logs and refuses a write from a peer that may not write.
  bool BeginWrite() const;
  // Sends a change when the object is spawned; `delta` is the body after the header.
  void SendDelta(std::span<const uint8_t> delta) const;

 private:
  NetworkComponent* owner_;
  std::string name_;
  uint32_t id_ = 0;
  NetworkWritePermission permission_;
};

template <class T>
class NetworkVariable final : public NetworkVariableBase {
 public:
  NetworkVariable(NetworkComponent* owner, std::string name, T initial = T{},
                  NetworkWritePermission permission = NetworkWritePermission::Server)
      : NetworkVariableBase(owner, std::move(name), permission),
        value_(std::move(initial)),
        bytes_(ToWireBytes(value_)) {}

  const T& Value() const { return value_; }
  operator const T&() const { return value_; }
  void SetValue(const T& value) {
    if (!BeginWrite()) return;
    std::vector<uint8_t> bytes = ToWireBytes(value);
    if (bytes == bytes_) return;
    T previous = value_;
    value_ = value;
    bytes_ = std::move(bytes);
    SendDelta(bytes_);
    onValueChanged.Invoke(previous, value_);
  }
  NetworkVariable& operator=(const T& value) {
    SetValue(value);
    return *this;
  }

  // (previous, current)
  Event<const T&, const T&> onValueChanged;

  void WriteState(WireWriter& w) const override { w.WriteBytes(bytes_); }
  bool ReadState(WireReader& r) override {
    T value{};
    if (!r.Read(value) || !r.AtEnd()) return false;
    value_ = std::move(value);
    bytes_ = ToWireBytes(value_);
    return true;
  }
  bool ApplyDelta(WireReader& r, bool /*fromClient*/) override {
    T value{};
    if (!r.Read(value) || !r.AtEnd()) return false;
    T previous = std::move(value_);
    value_ = std::move(value);
    bytes_ = ToWireBytes(value_);
    onValueChanged.Invoke(previous, value_);
    return true;
  }

 private:
  T value_;
  std::vector<uint8_t> bytes_;  // value_ in wire form
};

enum class NetworkListEventType : uint8_t { Add, Insert, Remove, RemoveAt, Value, Clear };

template <class T>
struct NetworkListEvent {
  NetworkListEventType type;
  int index = -1;
  T value{};
  T previousValue{};  // Value (set) only
};

template <class T>
class NetworkList final : public NetworkVariableBase {
 public:
  NetworkList(NetworkComponent* owner, std::string name,
              NetworkWritePermission permission = NetworkWritePermission::Server)
      : NetworkVariableBase(owner, std::move(name), permission) {}

  int Count() const { return int(values_.size()); }
  const T& operator[](int index) const { return values_.at(size_t(index)); }
  auto begin() const { return values_.begin(); }
  auto end() const { return values_.end(); }
  const std::vector<T>& values() const { return values_; }
  // Searches use the type's equality (a player record matches by its id).
  int IndexOf(const T& value) const {
    for (size_t i = 0; i < values_.size(); ++i)
      if (values_[i] == value) return int(i);
    return -1;
  }
  bool Contains(const T& value) const { return IndexOf(value) >= 0; }

  void Add(const T& value) {
    if (!BeginWrite()) return;
    values_.push_back(value);
    Announce(NetworkListEventType::Add, int(values_.size()) - 1, value, T{});
  }
  void Insert(int index, const T& value) {
    if (!BeginWrite() || !InRange(index, true)) return;
    values_.insert(values_.begin() + index, value);
    Announce(NetworkListEventType::Insert, index, value, T{});
  }
  // Removes the first element equal to `value`; false when there is none.
  bool Remove(const T& value) {
    if (!BeginWrite()) return false;
    int index = IndexOf(value);
    if (index < 0) return false;
    T removed = values_[size_t(index)];
    values_.erase(values_.begin() + index);
    Announce(NetworkListEventType::Remove, index, removed, T{});
    return true;
  }
  void RemoveAt(int index) {
    if (!BeginWrite() || !InRange(index, false)) return;
    T removed = values_[size_t(index)];
    values_.erase(values_.begin() + index);
    Announce(NetworkListEventType::RemoveAt, index, removed, T{});
  }
  // Replaces an element; nothing happens when the new one has the same wire bytes.
  void Set(int index, const T& value) {
    if (!BeginWrite() || !InRange(index, false)) return;
    if (ToWireBytes(values_[size_t(index)]) == ToWireBytes(value)) return;
    T previous = values_[size_t(index)];
    values_[size_t(index)] = value;
    Announce(NetworkListEventType::Value, index, value, previous);
  }
  void Clear() {
    if (!BeginWrite()) return;
    values_.clear();
    Announce(NetworkListEventType::Clear, -1, T{}, T{});
  }

  Event<const NetworkListEvent<T>&> onListChanged;

  void WriteState(WireWriter& w) const override { w.Write(values_); }
  bool ReadState(WireReader& r) override {
    std::vector<T> values;
    if (!r.Read(values) || !r.AtEnd()) return false;
    values_ = std::move(values);
    return true;
  }
  bool ApplyDelta(WireReader& r, bool fromClient) override {
    uint8_t op;
    if (!r.ReadByte(op) || op > uint8_t(NetworkListEventType::Clear)) return false;
    auto type = NetworkListEventType(op);
    int32_t index = -1;
    T value{};
    bool hasIndex = type != NetworkListEventType::Add && type != NetworkListEventType::Clear;
    bool hasValue = type == NetworkListEventType::Add || type == NetworkListEventType::Insert ||
                    type == NetworkListEventType::Value;
    if (hasIndex && !r.Read(index)) return false;
    if (hasValue && !r.Read(value)) return false;
    if (!r.AtEnd()) return false;
    bool grows = type == NetworkListEventType::Add || type == NetworkListEventType::Insert;
    if (grows && fromClient && values_.size() >= size_t(kMaxRemoteListCount)) return false;
    bool insertLike = type == NetworkListEventType::Insert;
    if (hasIndex && (index < 0 || size_t(index) > values_.size() || (!insertLike && size_t(index) == values_.size())))
      return false;
    T previous{};
    switch (type) {
      case NetworkListEventType::Add:
        values_.push_back(value);
        index = int32_t(values_.size()) - 1;
        break;
      case NetworkListEventType::Insert:
        values_.insert(values_.begin() + index, value);
        break;
      case NetworkListEventType::Remove:
      case NetworkListEventType::RemoveAt:
        value = values_[size_t(index)];
        values_.erase(values_.begin() + index);
        break;
      case NetworkListEventType::Value:
        previous = values_[size_t(index)];
        values_[size_t(index)] = value;
        break;
      case NetworkListEventType::Clear:
        values_.clear();
        break;
    }
    onListChanged.Invoke(NetworkListEvent<T>{type, index, value, previous});
    return true;
  }

 private:
  bool InRange(int index, bool endAllowed) const;
  void Announce(NetworkListEventType type, int index, const T& value, const T& previous) {
    std::vector<uint8_t> delta;
    WireWriter w(delta);
    w.WriteByte(uint8_t(type));
    if (type != NetworkListEventType::Add && type != NetworkListEventType::Clear) w.Write(int32_t(index));
    if (type == NetworkListEventType::Add || type == NetworkListEventType::Insert ||
        type == NetworkListEventType::Value)
      w.Write(value);
    SendDelta(delta);
    onListChanged.Invoke(NetworkListEvent<T>{type, index, value, previous});
  }

  std::vector<T> values_;
};

// Logs an index outside the list.
bool CheckListIndex(const std::string& list, int index, size_t count, bool endAllowed);

template <class T>
bool NetworkList<T>::InRange(int index, bool endAllowed) const {
  return CheckListIndex(name(), index, values_.size(), endAllowed);
}

}  // namespace engine::net
