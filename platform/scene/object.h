#pragma once
// Base of scene objects and components: a generation-checked handle so that
// Ref<T> turns false the moment its target is destroyed.
#include <cstdint>
#include <type_traits>

namespace engine {

class Object {
 public:
  Object();
  // A copy is a new object with its own identity.
  Object(const Object&);
  Object& operator=(const Object&) { return *this; }
  virtual ~Object();

  uint32_t handleIndex() const { return index_; }
  uint32_t handleGeneration() const { return generation_; }
  // The handle as one number, for maps and sets keyed by object: an object
  // made later in a reused slot gets another key.
  uint64_t handleKey() const { return (uint64_t(index_) << 32) | generation_; }
  // False once the object has been destroyed (logically, before its memory goes).
  bool IsAlive() const;

 protected:
  // Called by the runtime at logical destruction.
  void InvalidateHandle();

 private:
  uint32_t index_ = 0;
  uint32_t generation_ = 0;
};

namespace detail {
Object* LookupHandle(uint32_t index, uint32_t generation);
}

// Weak handle to an Object subclass. Never keep a raw pointer to a scene
// object across frames; keep a Ref.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(const T* target) {
    if (target) {
      index_ = target->handleIndex();
      generation_ = target->handleGeneration();
    }
  }
  Ref(const T& target) : Ref(&target) {}
  template <class U, class = std::enable_if_t<std::is_base_of_v<T, U>>>
  Ref(const Ref<U>& other) : index_(other.rawIndex()), generation_(other.rawGeneration()) {}

  T* get() const {
    if (generation_ == 0) return nullptr;
    Object* o = detail::LookupHandle(index_, generation_);
    return o ? static_cast<T*>(o) : nullptr;
  }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool IsNull() const { return get() == nullptr; }
  void Reset() { index_ = generation_ = 0; }

  // Dynamic downcast; none when the target is gone or of another type.
  template <class U>
  U* As() const {
    return dynamic_cast<U*>(get());
  }

  bool operator==(const Ref& o) const { return get() == o.get(); }
  bool operator==(const T* p) const { return get() == p; }
  bool operator==(std::nullptr_t) const { return get() == nullptr; }

  uint32_t rawIndex() const { return index_; }
  uint32_t rawGeneration() const { return generation_; }

 private:
  uint32_t index_ = 0;
  uint32_t generation_ = 0;
};

}  // namespace engine
