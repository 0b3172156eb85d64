/*
 * Gives each object a slot and generation in a per-thread table, against which weak handles are
 * checked. Destruction clears the slot and raises its generation, so old handles stop matching
 * even after reuse. Objects must be looked up on the thread that created them.
 */
#include "platform/scene/object.h"

#include <vector>

namespace engine {
namespace {
struct Entry {
  Object* target = nullptr;
  uint32_t generation = 1;
};
struct HandleTable {
  std::vector<Entry> entries{Entry{}};  // index 0 is never used
  std::vector<uint32_t> freeList;
};
thread_local HandleTable tHandles;

void Allocate(Object* o, uint32_t& index, uint32_t& generation) {
  HandleTable& t = tHandles;
  if (!t.freeList.empty()) {
    index = t.freeList.back();
    t.freeList.pop_back();
  } else {
    index = uint32_t(t.entries.size());
    t.entries.push_back(Entry{});
  }
  t.entries[index].target = o;
  generation = t.entries[index].generation;
}
}  // namespace

Object::Object() {
  Allocate(this, index_, generation_);
}
Object::Object(const Object&) {
  Allocate(this, index_, generation_);
}

Object::~Object() {
  InvalidateHandle();
}

bool Object::IsAlive() const {
  const HandleTable& t = tHandles;
  return index_ != 0 && index_ < t.entries.size() && t.entries[index_].generation == generation_ &&
         t.entries[index_].target == this;
}

void Object::InvalidateHandle() {
  // The destructor calls this again after a logical destruction; returning here keeps the slot
  // from entering freeList twice.
  if (!IsAlive()) return;
  Entry& e = tHandles.entries[index_];
  e.target = nullptr;
  // Skips 0 on wrap-around, since Ref treats generation 0 as empty.
  if (++e.generation == 0) e.generation = 1;
  tHandles.freeList.push_back(index_);
}

namespace detail {
Object* LookupHandle(uint32_t index, uint32_t generation) {
  const HandleTable& t = tHandles;
  if (index == 0 || index >= t.entries.size()) return nullptr;
  const Entry& e = t.entries[index];
  return e.generation == generation ? e.target : nullptr;
}
}  // namespace detail

}  // namespace engine
