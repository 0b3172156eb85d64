/*
 * Stores an object's own flags, tag and components, and tells the Runtime when activity,
 * components or parents change. Lookups scan the Runtime's live objects, comparing tags as small
 * numbers from a per-thread table. Transform::SetParent ends in AfterReparent, which moves the
 * subtree to the new parent's scene, has its activity worked out again and only then notifies
 * components.
 */
#include "platform/scene/scene_object.h"

#include <unordered_map>

#include "platform/scene/runtime.h"

namespace engine {
namespace {
// An id is the tag's position in `names`, and `ids` maps back, so both must grow together. Both
// start with "Untagged", which fixes it at 0.
struct TagTable {
  std::vector<std::string> names{"Untagged"};
  std::unordered_map<std::string, TagId> ids{{"Untagged", 0}};
};
// Being per thread, an id has meaning only on the thread that interned it; elsewhere the same tag
// may have another number.
thread_local TagTable tTags;
}  // namespace

TagId InternTag(std::string_view tag) {
  TagTable& t = tTags;
  auto it = t.ids.find(std::string(tag));
  if (it != t.ids.end()) return it->second;
  TagId id = TagId(t.names.size());
  t.names.emplace_back(tag);
  t.ids.emplace(std::string(tag), id);
  return id;
}

const std::string& TagName(TagId id) {
  TagTable& t = tTags;
  // An unknown id reads as "Untagged". The reference points into the vector, so interning a new
  // tag can invalidate it.
  return id < t.names.size() ? t.names[id] : t.names[0];
}

SceneObject::SceneObject(std::string n) : name(std::move(n)), transform_(this) {}
SceneObject::~SceneObject() = default;

SceneObject* SceneObject::Create(std::string name, Transform* parent) {
  return Runtime::Get().CreateObject(std::move(name), parent);
}

bool SceneObject::CompareTag(std::string_view tag) const {
  return TagName(tag_) == tag;
}

void SceneObject::SetActive(bool active) {
  if (destroyed_ || activeSelf_ == active) return;
  activeSelf_ = active;
  Runtime::Get().OnActiveChanged(this);
}

std::vector<Component*> SceneObject::components() const {
  std::vector<Component*> out;
  for (const auto& c : components_)
    if (c && !c->removed_) out.push_back(c.get());
  return out;
}

Component* SceneObject::AttachComponent(std::unique_ptr<Component> c) {
  if (destroyed_) {
    Log::Error(Str("AddComponent on destroyed object \"", name, "\""));
    return nullptr;
  }
  Component* raw = c.get();
  raw->owner_ = this;
  // Owner and ownership are settled before the Runtime hears of the component; `raw` stays valid
  // because moving the pointer does not move the component.
  components_.push_back(std::move(c));
  Runtime::Get().RegisterComponent(raw);
  return raw;
}

void SceneObject::BeforeReparent() {}

namespace {
void SetSceneRecursive(SceneObject& o, Scene* s, std::vector<Component*>& notify) {
  for (Component* c : o.components()) notify.push_back(c);
  for (Transform* t : o.transform().children()) SetSceneRecursive(t->gameObject(), s, notify);
}
}  // namespace

void SceneObject::AfterReparent() {
  Transform* p = transform_.parent();
  // Gathered before any hook runs, so hooks that reparent or add components cannot disturb the
  // loop below.
  std::vector<Component*> notify;
  Scene* target = p ? p->gameObject().scene_ : scene_;
  SetSceneRecursive(*this, target, notify);
  // Scene membership follows the new root.
  if (p && target != scene_) {
    // Descendants move along with the object. A null parent skips this, so an object that becomes
    // a root stays in its scene.
    std::vector<SceneObject*> stack{this};
    while (!stack.empty()) {
      SceneObject* o = stack.back();
      stack.pop_back();
      o->scene_ = target;
      for (Transform* t : o->transform_.children()) stack.push_back(&t->gameObject());
    }
  }
  Runtime::Get().OnActiveChanged(this);
  for (Component* c : notify)
    if (!c->removed_) c->OnParentChanged();
}

SceneObject* SceneObject::Find(std::string_view name, bool includeInactive) {
  SceneObject* found = nullptr;
  Runtime::Get().ForEachObject([&](SceneObject* o) {
    // ForEachObject cannot stop early, so `!found` keeps the first match.
    if (!found && o->name == name && (includeInactive || o->activeInHierarchy())) found = o;
  });
  return found;
}

SceneObject* SceneObject::FindWithTag(std::string_view tag) {
  // Interning once turns the scan into number comparisons; a tag not seen before gets a new id
  // that no object carries yet.
  TagId id = InternTag(tag);
  SceneObject* found = nullptr;
  Runtime::Get().ForEachObject([&](SceneObject* o) {
    if (!found && o->tag_ == id && o->activeInHierarchy()) found = o;
  });
  return found;
}

std::vector<SceneObject*> SceneObject::FindGameObjectsWithTag(std::string_view tag) {
  TagId id = InternTag(tag);
  std::vector<SceneObject*> out;
  Runtime::Get().ForEachObject([&](SceneObject* o) {
    if (o->tag_ == id && o->activeInHierarchy()) out.push_back(o);
  });
  return out;
}

void Destroy(SceneObject* object) {
  if (object) Runtime::Get().DestroyObject(object);
}
void Destroy(Component* component) {
  if (component) Runtime::Get().DestroyComponent(component);
}
void Destroy(SceneObject* object, float seconds) {
  if (object) Runtime::Get().DestroyLater(object, seconds);
}
void DontDestroyOnLoad(SceneObject* object) {
  if (object) Runtime::Get().MakePersistent(object);
}

}  // namespace engine
