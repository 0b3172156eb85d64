/*
 * Drives the engine's frame loop and keeps the objects, components, subsystems, routines, scenes
 * and templates it works on. Frame() merges new components into a sorted list, runs the phases in
 * a fixed order, then frees what was destroyed and handles queued scene loads at its end. A build,
 * from BeginBuild to EndBuild, holds back Awake and OnEnable until a whole tree stands. Routines
 * resume once the pass counter of their phase has moved past the value stored at their wait. One
 * runtime is current per thread; the constructor saves the previous one and the destructor
 * restores it.
 */
#include "platform/scene/runtime.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/core/time.h"
#include "platform/storage/data_folder.h"
#include "platform/storage/prefs.h"

namespace engine {
namespace {
// Per thread, so runtimes on different threads do not see each other; the version and frame rate
// below are likewise set for the calling thread alone.
thread_local Runtime* tCurrent = nullptr;
thread_local std::string tVersion = "0.1.0";
thread_local int tTargetFrameRate = 60;

// Bounds the catch-up work after a slow frame; whole steps beyond this number are dropped in
// Frame().
constexpr int kMaxStepsPerFrame = 8;
// Longest real time one frame passes on to game time: a stall of two seconds advances it by a
// third of a second at time scale 1.
constexpr double kMaxFrameTime = 1.0 / 3.0;

double ClockSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string LastPathComponent(const std::string& path) {
  // "props/Crate" gives "Crate"; a path without a slash is returned whole.
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

Runtime::Runtime(RuntimeOptions options) : options_(std::move(options)) {
  // Runtimes on one thread nest like a stack, so they must be destroyed in reverse order of
  // construction.
  previous_ = tCurrent;
  tCurrent = this;
  Time::Mutable() = Time::State{};
  Random::InitState(options_.seed);
  if (!options_.peerLabel.empty()) Log::SetPeerLabel(options_.peerLabel);
  if (!options_.dataDir.empty()) storage::DataFolder::Set(options_.dataDir);
  storage::Prefs::Reset();
  persistent_ = NewScene(-1, "DontDestroyOnLoad");
  persistent_->persistent_ = true;
  persistent_->loaded_ = true;
  // Gives root objects a scene to belong to before the first load; a Single load unloads it like
  // other scenes.
  activeScene_ = NewScene(-1, "Untitled");
  activeScene_->loaded_ = true;
}

Runtime::~Runtime() {
  shuttingDown_ = true;
  ForEachSystem([](Subsystem& s) { s.OnShutdown(); });
  // Every object goes, with its OnDisable and OnDestroy.
  for (int pass = 0; pass < 4; ++pass) {
    // Hooks may create new objects while the old ones go, so look again, up to four times, and
    // stop early once nothing is left.
    std::vector<SceneObject*> roots;
    ForEachObject([&](SceneObject* o) {
      if (!o->transform_.parent()) roots.push_back(o);
    });
    if (roots.empty() && destroyQueue_.empty() && removedComponents_.empty()) break;
    for (SceneObject* o : roots) DestroyObject(o);
    ProcessDestroyQueue();
  }
  // Coroutine frames are destroyed while the subsystems still exist, since this runs the
  // destructors of the routines' locals.
  for (auto& s : routines_) {
    if (s->handle) s->handle.destroy();
    s->handle = {};
  }
  routines_.clear();
  // Subsystems go in reverse creation order; each leaves the index before it
  // goes, so a destructor that looks up another subsystem finds none or a live one.
  while (!systems_.empty()) {
    std::unique_ptr<Subsystem> last = std::move(systems_.back().system);
    systemIndex_.erase(systems_.back().type);
    systems_.pop_back();
    last.reset();
  }
  storage::Prefs::Reset();
  tCurrent = previous_;
}

Runtime* Runtime::Current() {
  return tCurrent;
}
// Ends the process when the thread has no runtime; Current() returns null instead.
Runtime& Runtime::Get() {
  if (!tCurrent) {
    Log::Error("no runtime on this thread");
    std::abort();
  }
  return *tCurrent;
}

void Runtime::AddSystem(std::type_index type, std::unique_ptr<Subsystem> sys, int order) {
  Subsystem* raw = sys.get();
  // upper_bound places a system behind those of equal order: adding order 10 to 0, 10, 20 gives it
  // the third place.
  auto it = std::upper_bound(systems_.begin(), systems_.end(), order,
                             [](int o, const SystemEntry& e) { return o < e.order; });
  systems_.insert(it, SystemEntry{type, order, std::move(sys)});
  systemIndex_[type] = raw;
}

void Runtime::ForEachSystem(const std::function<void(Subsystem&)>& fn) {
  // A phase may create a subsystem; iterate by index over a stable snapshot.
  std::vector<Subsystem*> snapshot;
  snapshot.reserve(systems_.size());
  for (auto& e : systems_) snapshot.push_back(e.system.get());
  for (Subsystem* s : snapshot) fn(*s);
}

void Runtime::Post(std::function<void()> fn) {
  // Post may run on another thread than Frame(), which swaps the list out under the same lock.
  std::lock_guard<std::mutex> lock(postMutex_);
  posted_.push_back(std::move(fn));
}

// ---- objects and components ----

SceneObject* Runtime::CreateObject(std::string name, Transform* parent) {
  if (parent && parent->gameObject().destroyed_) {
    Log::Warning(Str("parent of new object \"", name, "\" is destroyed; created at the root"));
    parent = nullptr;
  }
  auto* o = new SceneObject(std::move(name));
  // Lets MarkDestroyed clear the slot without a search; CompactLists rewrites the index when it
  // moves the object.
  o->registryIndex_ = uint32_t(objects_.size());
  objects_.push_back(o);
  ++liveObjects_;
  if (parent) {
    o->transform_.parent_ = parent;
    parent->AppendChild(&o->transform_);
    o->scene_ = parent->gameObject().scene_;
    o->activeInHierarchy_ = parent->gameObject().activeInHierarchy_;
  } else {
    // A scene under construction takes precedence over the active one, while a child follows its
    // parent's scene in either case.
    o->scene_ = buildingScene_ ? buildingScene_ : activeScene_;
  }
  if (buildingScene_) o->sceneOrdinal_ = ++buildingOrdinal_;
  if (buildDepth_ > 0) built_.emplace_back(o);
  return o;
}

void Runtime::RegisterComponent(Component* c) {
  // Creation order breaks ties between equal priorities. The priority is read once, here, so a
  // later change of what InitPriority() returns does not move the component.
  c->sequence_ = nextSequence_++;
  c->priority_ = c->InitPriority();
  components_.push_back(c);
  // Joins the sorted list at the next RunStarts, so adding a component from an Update does not
  // shift the entries being walked.
  pending_.push_back(c);
  if (buildDepth_ > 0) {
    // Woken when the build ends, also when the object was made before it.
    if (built_.empty() || built_.back().get() != c->owner_) built_.emplace_back(c->owner_);
  } else if (c->owner_->activeInHierarchy()) {
    Wake(c);
  }
}

void Runtime::Wake(Component* c) {
  if (c->awoken_ || c->removed_) return;
  // Set before the hook, so an activation from inside Awake cannot run it twice.
  c->awoken_ = true;
  c->Awake();
  // Checked afresh because Awake may have removed or disabled the component, deactivated its
  // object, or already caused OnEnable by toggling the enabled state.
  if (!c->removed_ && c->enabled_ && c->owner_->activeInHierarchy() && !c->enabledCalled_) Enable(c);
}

void Runtime::Enable(Component* c) {
  c->enabledCalled_ = true;
  c->OnEnable();
}

void Runtime::Disable(Component* c) {
  // Also routines started before OnEnable ran (in Awake, or while building).
  StopRoutinesOf(c);
  // enabledCalled_ pairs the hooks: OnDisable runs only after an OnEnable, and once for it.
  if (!c->enabledCalled_) return;
  c->enabledCalled_ = false;
  c->OnDisable();
}

void Runtime::BeginBuild() {
  ++buildDepth_;
}

void Runtime::EndBuild() {
  // A surplus EndBuild is ignored. Builds nest and only the outermost end wakes components, so a
  // template instantiated by a scene builder wakes with the whole scene.
  if (buildDepth_ == 0) return;
  if (--buildDepth_ > 0) return;
  // Taken out first, because the hooks run below may begin a build of their own, which needs an
  // empty list.
  std::vector<Ref<SceneObject>> built = std::move(built_);
  built_.clear();
  std::vector<Component*> wake;
  for (auto& r : built) {
    SceneObject* o = r.get();
    if (!o || !o->activeInHierarchy()) continue;
    // New components wake; awoken ones of an object activated during the build are enabled.
    for (auto& c : o->components_)
      if (c && !c->removed_ && (!c->awoken_ || (c->enabled_ && !c->enabledCalled_))) wake.push_back(c.get());
  }
  // Lower priority first, then creation order. An object can be listed twice; since sequence
  // numbers are unique, its repeated components end up side by side, where unique() can drop them.
  std::stable_sort(wake.begin(), wake.end(), [](Component* a, Component* b) {
    if (a->priority_ != b->priority_) return a->priority_ < b->priority_;
    return a->sequence_ < b->sequence_;
  });
  wake.erase(std::unique(wake.begin(), wake.end()), wake.end());
  WakeOrEnable(wake);
}

void Runtime::WakeOrEnable(const std::vector<Component*>& components) {
  // Held by reference: a hook may destroy components further down the list.
  std::vector<Ref<Component>> refs(components.begin(), components.end());
  for (auto& r : refs) {
    Component* c = r.get();
    if (!c || !c->owner_->activeInHierarchy()) continue;
    if (!c->awoken_) {
      Wake(c);
    } else if (c->enabled_ && !c->enabledCalled_) {
      Enable(c);
    }
  }
}

void Runtime::SetHierarchyActive(SceneObject* o, bool parentActive, std::vector<Component*>& toEnable,
                                 std::vector<Component*>& toDisable) {
  bool now = parentActive && o->activeSelf_;
  // Nothing below changes if this object does not: activating a parent leaves the subtree of a
  // child with activeSelf_ false alone.
  if (now == o->activeInHierarchy_) return;
  o->activeInHierarchy_ = now;
  for (auto& c : o->components_) {
    if (!c || c->removed_) continue;
    (now ? toEnable : toDisable).push_back(c.get());
  }
  for (Transform* t : o->transform_.children()) SetHierarchyActive(&t->gameObject(), now, toEnable, toDisable);
}

void Runtime::OnActiveChanged(SceneObject* o) {
  Transform* p = o->transform_.parent();
  bool parentActive = p ? p->gameObject().activeInHierarchy_ : true;
  std::vector<Component*> toEnable, toDisable;
  // The whole subtree gets its flags before any of the hooks below run, so a hook does not see a
  // half-changed hierarchy.
  SetHierarchyActive(o, parentActive, toEnable, toDisable);
  if (buildDepth_ > 0 && !toEnable.empty()) {
    // Woken when the build ends; make sure they are in its list.
    for (Component* c : toEnable) built_.emplace_back(c->owner_);
    toEnable.clear();
  }
  for (Component* c : toDisable)
    if (!c->removed_) Disable(c);
  WakeOrEnable(toEnable);
}

void Runtime::OnComponentEnabledChanged(Component* c) {
  // Before Awake only the flag matters, since Wake reads it when the object becomes active.
  if (!c->awoken_ || !c->owner_->activeInHierarchy()) return;
  if (c->enabled_ && !c->enabledCalled_) {
    Enable(c);
  } else if (!c->enabled_) {
    Disable(c);
  }
}

void Runtime::MarkDestroyed(SceneObject* o) {
  o->destroyed_ = true;
  for (auto& c : o->components_) {
    if (!c || c->removed_) continue;
    c->removed_ = true;
    c->OnRemoved();
  }
  for (auto& c : o->components_)
    if (c) c->InvalidateHandle();
  // From here on a Ref to the object or its components yields null, which is how pending wakes,
  // delayed destruction and routines learn that it is gone.
  o->InvalidateHandle();
  if (o->registryIndex_ < objects_.size() && objects_[o->registryIndex_] == o) {
    // Left as a hole so that the other objects' indices stay right.
    objects_[o->registryIndex_] = nullptr;
    ++objectHoles_;
  }
  --liveObjects_;
  for (Transform* t : o->transform_.children()) MarkDestroyed(&t->gameObject());
}

void Runtime::DestroyObject(SceneObject* o) {
  if (!o || o->destroyed_) return;
  // Routines of the whole subtree stop now; their frames go at the end of the frame.
  MarkDestroyed(o);
  Transform& t = o->transform_;
  if (Transform* p = t.parent_) {
    // Keep the world pose for OnDestroy, then leave the parent.
    Vec3 wp = t.position();
    Quat wr = t.rotation();
    Vec3 ws = t.lossyScale();
    // Leaving the parent also keeps this subtree from being reached, and deleted, twice if the
    // parent is destroyed in the same frame.
    p->RemoveChild(&t);
    t.parent_ = nullptr;
    t.localPosition_ = wp;
    t.localRotation_ = wr;
    t.localScale_ = ws;
    t.dirty_ = false;
    t.MarkDirty();
  }
  // Only the top of the subtree is queued; ProcessDestroyQueue finds the rest through its
  // children.
  destroyQueue_.push_back(o);
}

void Runtime::DestroyComponent(Component* c) {
  if (!c || c->removed_) return;
  SceneObject* o = c->owner_;
  c->removed_ = true;
  c->OnRemoved();
  c->InvalidateHandle();
  for (auto it = o->components_.begin(); it != o->components_.end(); ++it) {
    if (it->get() == c) {
      // The component leaves its object now but stays allocated until ProcessDestroyQueue has run
      // its last hooks.
      removedComponents_.push_back(std::move(*it));
      o->components_.erase(it);
      break;
    }
  }
}

void Runtime::DestroyLater(SceneObject* o, float seconds) {
  if (seconds <= 0.f) {
    DestroyObject(o);
    return;
  }
  // The deadline is in scaled time, so it comes no closer while the time scale is 0. The Ref goes
  // null if the object is destroyed earlier.
  delayed_.push_back({Ref<SceneObject>(o), Time::timeAsDouble() + seconds});
}

void Runtime::MakePersistent(SceneObject* o) {
  if (o->destroyed_) return;
  if (o->transform_.parent()) {
    Log::Warning(Str("DontDestroyOnLoad only works for root objects (\"", o->name, "\")"));
    return;
  }
  std::vector<SceneObject*> stack{o};
  while (!stack.empty()) {
    SceneObject* x = stack.back();
    stack.pop_back();
    // UnloadScene picks objects by this field, so moving the whole tree is what lets it outlive
    // its old scene.
    x->scene_ = persistent_;
    for (Transform* t : x->transform_.children()) stack.push_back(&t->gameObject());
  }
}

// Works in three steps: run the hooks, take the dead out of the lists, then free the memory.
// Nothing in the batch is freed while its hooks run, so an OnDestroy can still reach other objects
// that are going with it.
void Runtime::ProcessDestroyQueue() {
  std::vector<SceneObject*> freeObjects;
  std::vector<std::unique_ptr<Component>> freeComponents;
  while (!destroyQueue_.empty() || !removedComponents_.empty()) {
    // Taken out per round, since hooks may destroy more; the loop ends when a round has added
    // nothing.
    auto comps = std::move(removedComponents_);
    removedComponents_.clear();
    auto objs = std::move(destroyQueue_);
    destroyQueue_.clear();
    for (auto& c : comps) {
      if (c->enabledCalled_) Disable(c.get());
      if (c->awoken_) c->OnDestroy();
      freeComponents.push_back(std::move(c));
    }
    for (SceneObject* o : objs) {
      std::vector<SceneObject*> stack{o};
      std::vector<SceneObject*> order;
      while (!stack.empty()) {
        SceneObject* x = stack.back();
        stack.pop_back();
        order.push_back(x);
        for (Transform* t : x->transform_.children()) stack.push_back(&t->gameObject());
      }
      for (SceneObject* x : order) {
        // OnDisable runs for all components of an object before the first OnDestroy, and a parent
        // comes before its children. Components that never woke get no OnDestroy.
        for (auto& c : x->components_) {
          if (!c) continue;
          if (c->enabledCalled_) Disable(c.get());
        }
        for (auto& c : x->components_)
          if (c && c->awoken_) c->OnDestroy();
      }
      freeObjects.push_back(o);
    }
  }
  if (freeObjects.empty() && freeComponents.empty()) return;
  // Must precede the deletes, because it reads removed_ through the component pointers.
  CompactLists();
  for (SceneObject* o : freeObjects) {
    std::vector<SceneObject*> stack{o}, order;
    while (!stack.empty()) {
      SceneObject* x = stack.back();
      stack.pop_back();
      order.push_back(x);
      for (Transform* t : x->transform_.children()) stack.push_back(&t->gameObject());
    }
    // Walks the parent-first order backwards, so children are deleted before their parent.
    for (auto it = order.rbegin(); it != order.rend(); ++it) delete *it;
  }
  freeComponents.clear();
}

void Runtime::CompactLists() {
  auto dead = [](Component* c) { return c->removed_; };
  components_.erase(std::remove_if(components_.begin(), components_.end(), dead), components_.end());
  // remove_if keeps the order of what stays, so this list remains sorted.
  ordered_.erase(std::remove_if(ordered_.begin(), ordered_.end(), dead), ordered_.end());
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(), dead), pending_.end());
  if (objectHoles_ > 0) {
    // Slides live objects down over the holes: A, null, B becomes A, B, and the index of B goes
    // from 2 to 1.
    size_t w = 0;
    for (size_t r = 0; r < objects_.size(); ++r) {
      if (objects_[r]) {
        objects_[r]->registryIndex_ = uint32_t(w);
        objects_[w++] = objects_[r];
      }
    }
    objects_.resize(w);
    objectHoles_ = 0;
  }
}

void Runtime::MergePending() {
  if (pending_.empty()) return;
  std::vector<Component*> pending = std::move(pending_);
  pending_.clear();
  for (Component* c : pending) {
    if (c->removed_) continue;
    // With (priority 0, sequence 1) and (10, 2) in place, (0, 3) goes between them.
    auto it = std::upper_bound(ordered_.begin(), ordered_.end(), c, [](Component* a, Component* b) {
      if (a->priority_ != b->priority_) return a->priority_ < b->priority_;
      return a->sequence_ < b->sequence_;
    });
    ordered_.insert(it, c);
  }
}

bool Runtime::Callable(Component* c) const {
  return !c->removed_ && c->awoken_ && c->enabled_ && c->owner_->activeInHierarchy();
}

// Called before each physics step and before Update, so a component's Start comes before its first
// FixedUpdate or Update.
void Runtime::RunStarts() {
  MergePending();
  const size_t n = ordered_.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = ordered_[i];
    // A component that is not callable now stays unstarted and is tried again on the next call.
    if (!c->started_ && Callable(c)) {
      c->started_ = true;
      c->Start();
    }
  }
}

void Runtime::RunFixedUpdate() {
  const size_t n = ordered_.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = ordered_[i];
    // started_ is tested as well as Callable, because a component enabled since the last RunStarts
    // has not had its Start yet.
    if (c->started_ && Callable(c)) c->FixedUpdate();
  }
}

void Runtime::RunUpdate() {
  const size_t n = ordered_.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = ordered_[i];
    if (c->started_ && Callable(c)) c->Update();
  }
}

void Runtime::RunLateUpdate() {
  const size_t n = ordered_.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = ordered_[i];
    if (c->started_ && Callable(c)) c->LateUpdate();
  }
}

// ---- routines ----

uint64_t Runtime::PassCounter(WaitKind kind) const {
  // Has to agree with ResumeDue, which tests the other kinds of wait against updatePass_.
  switch (kind) {
    case WaitKind::FixedUpdate:
      return fixedPass_;
    case WaitKind::EndOfFrame:
      return endPass_;
    default:
      return updatePass_;
  }
}

RoutineHandle Runtime::StartRoutine(Component* owner, Routine routine) {
  if (!routine.valid()) return {};
  if (!owner || !owner->isActiveAndEnabled()) {
    // The Routine parameter still owns the coroutine on this path, and its destructor frees the
    // frame.
    Log::Warning(
        Str("routine not started: \"", owner ? owner->name() : std::string("?"), "\" is not active and enabled"));
    return {};
  }
  auto state = std::make_shared<RoutineState>();
  state->handle = routine.Release();
  // The promise shares ownership of the state, so the state lives at least as long as the
  // coroutine frame.
  state->handle.promise().state = state;
  state->owner = Ref<Component>(owner);
  state->sequence = routineSequence_++;
  // Listed before its first run, so disabling the owner from inside that run still finds and stops
  // it.
  routines_.push_back(state);
  Resume(state);
  return RoutineHandle(state);
}

void Runtime::Resume(const std::shared_ptr<RoutineState>& s) {
  // The running flag blocks a nested resume of a coroutine that is not suspended, which would be
  // undefined behaviour.
  if (s->done || s->stopped || s->running || !s->handle) return;
  if (!s->owner) {
    s->stopped = true;
    return;
  }
  s->running = true;
  s->wait = WaitKind::None;
  s->handle.resume();
  s->running = false;
  if (s->handle.done()) {
    s->done = true;
    // Waiters go on at once, in the same pass, not at the next update. A routine stopped while
    // suspended does not get here; ResumeDue releases its waiters.
    auto waiters = std::move(s->waiters);
    s->waiters.clear();
    for (auto& w : waiters)
      if (auto ws = w.lock(); ws && ws->wait == WaitKind::Routine && ws->waitingOn == s) Resume(ws);
  }
}

void Runtime::StopRoutine(const std::shared_ptr<RoutineState>& s) {
  if (!s || s->done || s->stopped) return;
  // Only marked, since it may be the routine running now: that one goes on to its next co_await or
  // its end and is not resumed again. Frame() destroys the coroutine later.
  s->stopped = true;
}

void Runtime::StopRoutinesOf(Component* owner) {
  for (auto& s : routines_) {
    Component* o = s->owner.get();
    if (o == owner || !o) s->stopped = true;
  }
}

void Runtime::ResumeDue(WaitKind phase) {
  if (routines_.empty()) return;
  // A resumed routine may start others, which are added to routines_; the copy keeps this loop
  // valid and leaves them for the next pass.
  std::vector<std::shared_ptr<RoutineState>> snapshot = routines_;
  const double now = Time::timeAsDouble();
  const double real = Time::realtimeAsDouble();
  for (auto& s : snapshot) {
    if (s->done || s->stopped || s->running) continue;
    if (!s->owner) {
      s->stopped = true;
      continue;
    }
    bool due = false;
    if (phase == WaitKind::FixedUpdate) {
      // A wait made inside FixedUpdate stores, say, 3; Frame() then counts to 4 and the wait is
      // due in that same step. Waiting again stores 4, so the routine next runs in the following
      // step.
      due = s->wait == WaitKind::FixedUpdate && s->passAtWait < fixedPass_;
    } else if (phase == WaitKind::EndOfFrame) {
      due = s->wait == WaitKind::EndOfFrame && s->passAtWait < endPass_;
    } else if (s->passAtWait < updatePass_) {
      switch (s->wait) {
        case WaitKind::NextFrame:
          due = true;
          break;
        case WaitKind::Seconds:
          // Even a wait of 0 seconds lasts until the next update pass, since the pass test comes
          // first.
          due = now >= s->until;
          break;
        case WaitKind::Realtime:
          due = real >= s->until;
          break;
        case WaitKind::Until:
          // An empty predicate keeps this wait from ever being due, whereas it ends a While wait
          // at its first check.
          due = s->predicate && s->predicate();
          break;
        case WaitKind::While:
          due = !s->predicate || !s->predicate();
          break;
        case WaitKind::Routine:
          // Covers targets that were stopped or lost their owner; one that finishes normally
          // resumes its waiters from Resume().
          due = !s->waitingOn || s->waitingOn->done || s->waitingOn->stopped || !s->waitingOn->owner;
          break;
        default:
          break;
      }
    }
    if (due) Resume(s);
  }
}

// ---- frame ----

void Runtime::Frame() {
  Time::State& T = Time::Mutable();
  double dt;
  if (options_.fixedFrameTime > 0.f) {
    // The clock is not read on this path, so each frame advances by the same unscaled amount
    // however long it really took.
    dt = options_.fixedFrameTime;
    T.realtime += dt;
  } else {
    double now = ClockSeconds();
    // The first timed frame counts as a sixtieth of a second.
    if (lastRealClock_ < 0) lastRealClock_ = now - 1.0 / 60.0;
    dt = std::min(now - lastRealClock_, kMaxFrameTime);
    // Realtime takes the full gap, while the scaled and unscaled game times are held to
    // kMaxFrameTime.
    T.realtime += now - lastRealClock_;
    lastRealClock_ = now;
  }
  T.unscaledDeltaTime = float(dt);
  T.deltaTime = float(dt * T.timeScale);
  T.time += double(T.deltaTime);
  T.unscaledTime += dt;
  T.frameCount++;

  // 1. network receive, posted continuations
  ForEachSystem([](Subsystem& s) { s.OnNetworkReceive(); });
  std::vector<std::function<void()>> posted;
  {
    std::lock_guard<std::mutex> lock(postMutex_);
    // Callbacks run after the lock is released, so one may call Post itself; what it posts runs
    // next frame.
    posted.swap(posted_);
  }
  for (auto& fn : posted) fn();

  // 2. input
  ForEachSystem([](Subsystem& s) { s.OnInput(); });

  // 3. physics steps
  const double step = T.fixedDeltaTime;
  fixedAccumulator_ += double(T.deltaTime);
  int steps = 0;
  // The small margin keeps a step from slipping to the next frame through rounding, as when ten
  // additions of 0.1 fall just short of 1.
  while (fixedAccumulator_ + 1e-9 >= step && steps < kMaxStepsPerFrame) {
    T.inFixedStep = true;
    T.fixedTime += step;
    RunStarts();
    RunFixedUpdate();
    ForEachSystem([&](Subsystem& s) { s.OnPhysicsStep(float(step)); });
    ++fixedPass_;
    ResumeDue(WaitKind::FixedUpdate);
    T.inFixedStep = false;
    fixedAccumulator_ -= step;
    ++steps;
  }
  // Drops the backlog but keeps the part of a step: with a step of 0.02 and 0.3333 accumulated,
  // eight steps leave 0.1733, which is cut to 0.0133.
  if (fixedAccumulator_ >= step) fixedAccumulator_ = std::fmod(fixedAccumulator_, step);
  T.inFixedStep = false;

  // 4. Update and routines
  ++updatePass_;
  // updatePass_ has moved on before Start and Update run, so a WaitForNextFrame begun in them is
  // due next frame; one begun in the network or input phase is due later in this frame.
  RunStarts();
  ForEachSystem([](Subsystem& s) { s.OnUpdate(); });
  RunUpdate();
  if (!delayed_.empty()) {
    const double now = T.time;
    // Entries not yet due with a live target move to the front and stay. The rest leave the list
    // before anything is destroyed, and dead targets drop out at get().
    auto due = std::stable_partition(delayed_.begin(), delayed_.end(),
                                     [&](const DelayedDestroy& d) { return d.at > now && d.target; });
    std::vector<DelayedDestroy> fire(std::make_move_iterator(due), std::make_move_iterator(delayed_.end()));
    delayed_.erase(due, delayed_.end());
    for (auto& d : fire)
      if (SceneObject* o = d.target.get()) DestroyObject(o);
  }
  ResumeDue(WaitKind::NextFrame);

  // 5. animation, LateUpdate
  ForEachSystem([](Subsystem& s) { s.OnAnimate(); });
  RunLateUpdate();

  // 6. network send
  ForEachSystem([](Subsystem& s) { s.OnNetworkSend(); });

  // 7. render
  if (!options_.headless) ForEachSystem([](Subsystem& s) { s.OnRender(); });

  // 8. end of frame
  ++endPass_;
  // A wait for the end of the frame begun earlier in this frame is due now; one begun during this
  // pass waits for the next frame.
  ResumeDue(WaitKind::EndOfFrame);
  ProcessDestroyQueue();
  ForEachSystem([](Subsystem& s) { s.OnEndOfFrame(); });
  ProcessDestroyQueue();
  // Comes after the phases, so none of their loops over ordered_ is under way when scenes are
  // exchanged.
  ProcessLoads();
  routines_.erase(std::remove_if(routines_.begin(), routines_.end(),
                                 [](const std::shared_ptr<RoutineState>& s) {
                                   bool finished = s->done || s->stopped || !s->owner;
                                   // A coroutine may only be destroyed while suspended, so a
                                   // running one stays listed until a later frame.
                                   if (!finished || s->running) return false;
                                   if (s->handle) s->handle.destroy();
                                   s->handle = {};
                                   return true;
                                 }),
                  routines_.end());
}

void Runtime::RunFrames(int count) {
  for (int i = 0; i < count && !quit_; ++i) Frame();
}

// ---- scenes ----

Scene* Runtime::NewScene(int buildIndex, std::string name) {
  auto s = std::make_unique<Scene>();
  s->buildIndex_ = buildIndex;
  s->name_ = std::move(name);
  s->handle_ = nextSceneHandle_++;
  Scene* raw = s.get();
  // Held by pointer, so a Scene* stays valid when the vector grows.
  scenes_.push_back(std::move(s));
  return raw;
}

std::vector<Scene*> Runtime::loadedScenes() const {
  std::vector<Scene*> out;
  for (auto& s : scenes_)
    if (s->loaded_ && !s->persistent_) out.push_back(s.get());
  return out;
}

void Runtime::RegisterScene(int buildIndex, std::string name, SceneManager::Builder builder) {
  sceneBuilders_[buildIndex] = SceneEntry{std::move(name), std::move(builder)};
}

std::string Runtime::SceneName(int buildIndex) const {
  auto it = sceneBuilders_.find(buildIndex);
  return it == sceneBuilders_.end() ? std::string() : it->second.name;
}

int Runtime::SceneIndex(std::string_view name) const {
  for (auto& [index, entry] : sceneBuilders_)
    if (entry.name == name) return index;
  return -1;
}

std::shared_ptr<AsyncOperation> Runtime::RequestLoad(int buildIndex, LoadSceneMode mode, int delayFrames) {
  auto op = std::make_shared<AsyncOperation>();
  if (!SceneExists(buildIndex)) {
    Log::Error(Str("scene with build index ", buildIndex, " is not registered"));
    // The operation is done at once on this path, and its completed event is not invoked.
    op->done_ = true;
    return op;
  }
  loads_.push_back(LoadRequest{buildIndex, mode, 0, op, delayFrames});
  return op;
}

std::shared_ptr<AsyncOperation> Runtime::RequestUnload(Scene* scene) {
  auto op = std::make_shared<AsyncOperation>();
  if (!scene || !scene->loaded_ || scene->persistent_) {
    op->done_ = true;
    return op;
  }
  // Stores the handle, not the pointer: the scene may be gone when the request is handled, and
  // then no scene matches.
  loads_.push_back(LoadRequest{-1, LoadSceneMode::Additive, scene->handle_, op, 0});
  return op;
}

void Runtime::ProcessLoads() {
  if (loads_.empty()) return;
  std::vector<LoadRequest> now, later;
  // A delay of 0 runs now; a delay of 1 is put back once with 0 left and runs at the end of the
  // next frame.
  for (auto& r : loads_) (r.delayFrames-- > 0 ? later : now).push_back(std::move(r));
  loads_ = std::move(later);
  for (auto& r : now) {
    if (r.unload) {
      for (auto& s : scenes_)
        if (s->handle_ == r.unload) {
          UnloadScene(s.get());
          // UnloadScene has erased from scenes_, so the loop must not go on with its iterator.
          break;
        }
    } else {
      BuildScene(r.buildIndex, r.mode);
    }
    r.op->done_ = true;
    r.op->completed.Invoke();
  }
}

void Runtime::UnloadScene(Scene* s) {
  if (!s->loaded_) return;
  // Objects made in the scene by OnDisable or OnDestroy while it goes go with it.
  constexpr int kPasses = 8;
  for (int pass = 0;; ++pass) {
    std::vector<SceneObject*> roots;
    ForEachObject([&](SceneObject* o) {
      if (o->scene_ == s && !o->transform_.parent()) roots.push_back(o);
    });
    if (roots.empty()) break;
    // After eight rounds of destruction the remaining objects are cut loose, so that none points
    // at the scene freed below.
    if (pass == kPasses) {
      Log::Error(Str("scene \"", s->name_, "\" still makes objects while it unloads; they stay in no scene"));
      ForEachObject([&](SceneObject* o) {
        if (o->scene_ == s) o->scene_ = nullptr;
      });
      break;
    }
    for (SceneObject* o : roots) DestroyObject(o);
    ProcessDestroyQueue();
  }
  s->loaded_ = false;
  if (activeScene_ == s) {
    activeScene_ = nullptr;
    // The loop has no break, so the last loaded scene in the list becomes active; s is ruled out
    // because loaded_ is already false.
    for (auto& other : scenes_)
      if (other->loaded_ && !other->persistent_) activeScene_ = other.get();
  }
  // Listeners get the scene while it still exists; the next statement frees it.
  sceneUnloaded.Invoke(*s);
  scenes_.erase(std::remove_if(scenes_.begin(), scenes_.end(), [&](auto& p) { return p.get() == s; }), scenes_.end());
}

void Runtime::BuildScene(int buildIndex, LoadSceneMode mode) {
  auto it = sceneBuilders_.find(buildIndex);
  if (it == sceneBuilders_.end()) {
    Log::Error(Str("scene with build index ", buildIndex, " is not registered"));
    return;
  }
  if (mode == LoadSceneMode::Single) {
    // loadedScenes() returns its own vector, so UnloadScene can erase from scenes_ during this
    // loop.
    for (Scene* s : loadedScenes()) UnloadScene(s);
  }
  Scene* scene = NewScene(buildIndex, it->second.name);
  Scene* previousActive = activeScene_;
  if (mode == LoadSceneMode::Single || !activeScene_) activeScene_ = scene;
  buildingScene_ = scene;
  buildingOrdinal_ = 0;
  BeginBuild();
  SceneManager::Builder builder = it->second.builder;  // the builder may register scenes
  builder();
  // Awake and OnEnable run here with buildingScene_ still set, so root objects they create join
  // this scene.
  EndBuild();
  buildingScene_ = nullptr;
  scene->loaded_ = true;
  if (mode == LoadSceneMode::Additive && previousActive && previousActive->loaded_) activeScene_ = previousActive;
  sceneLoaded.Invoke(*scene, mode);
}

void Runtime::LoadSceneNow(int buildIndex, LoadSceneMode mode) {
  BuildScene(buildIndex, mode);
}

// ---- templates ----

const Template& Runtime::RegisterTemplate(std::string path, std::function<void(SceneObject&)> build) {
  uint32_t hash = Resources::HashPath(path);
  auto it = templates_.find(path);
  if (it != templates_.end()) {
    // Replaced in place, so Template pointers handed out earlier stay valid and use the new build
    // function.
    it->second->build = std::move(build);
    return *it->second;
  }
  if (auto h = templatesByHash_.find(hash); h != templatesByHash_.end()) {
    Log::Error(Str("template \"", path, "\" has the same hash as \"", h->second->path, "\""));
  }
  auto t = std::make_unique<Template>();
  t->path = path;
  t->hash = hash;
  t->build = std::move(build);
  Template* raw = t.get();
  templates_.emplace(std::move(path), std::move(t));
  // emplace keeps an existing entry on a hash clash: the first path stays the one found by hash,
  // and the second is found only by path.
  templatesByHash_.emplace(hash, raw);
  return *raw;
}

const Template* Runtime::FindTemplate(std::string_view path) const {
  auto it = templates_.find(path);
  return it == templates_.end() ? nullptr : it->second.get();
}

const Template* Runtime::FindTemplateByHash(uint32_t hash) const {
  auto it = templatesByHash_.find(hash);
  return it == templatesByHash_.end() ? nullptr : it->second;
}

std::vector<const Template*> Runtime::AllTemplates() const {
  std::vector<const Template*> out;
  for (auto& [path, t] : templates_) out.push_back(t.get());
  return out;
}

SceneObject* Runtime::InstantiateTemplate(const Template& t, const Vec3* position, const Quat* rotation,
                                          Transform* parent) {
  // Holds back the hooks so that Awake finds the components, children and pose set up below.
  // Inside an outer build they wait for that one to end.
  BeginBuild();
  SceneObject* o = CreateObject(LastPathComponent(t.path), parent);
  o->sourceTemplate_ = &t;
  if (t.build) t.build(*o);
  if (position && rotation) o->transform_.SetPositionAndRotation(*position, *rotation);
  EndBuild();
  return o;
}

namespace {
SceneObject* CloneTree(Runtime& rt, SceneObject& src, Transform* parent) {
  SceneObject* o = rt.CreateObject(src.name, parent);
  o->SetTagId(src.tagId());
  o->layer = src.layer;
  o->transform().SetLocalPositionAndRotation(src.transform().localPosition(), src.transform().localRotation());
  o->transform().SetLocalScale(src.transform().localScale());
  for (Component* c : src.components()) {
    if (auto copy = c->Clone()) {
      o->AddComponentInstance(std::move(copy));
    } else {
      Log::Warning(Str("component of \"", src.name, "\" cannot be cloned; left out"));
    }
  }
  for (Transform* child : src.transform().children()) CloneTree(rt, child->gameObject(), &o->transform());
  // Done after the children are copied, so the whole subtree takes on the inactive state and
  // EndBuild skips it.
  if (!src.activeSelf()) o->SetActive(false);
  return o;
}
}  // namespace

SceneObject* Runtime::Clone(SceneObject& original, Transform* parent) {
  if (original.destroyed()) return nullptr;
  Vec3 wp = original.transform().position();
  Quat wr = original.transform().rotation();
  BeginBuild();
  // Built at the root and moved under `parent` last, since the parent may lie inside the original's tree.
  SceneObject* o = CloneTree(*this, original, nullptr);
  o->sourceTemplate_ = original.sourceTemplate();
  if (parent) {
    o->transform().SetParent(parent, false);
  } else {
    // The copied local pose was relative to the original's parent; at the root the world pose read
    // above has to replace it.
    o->transform().SetPositionAndRotation(wp, wr);
  }
  EndBuild();
  return o;
}

// ---- Application ----

void Application::Quit() {
  if (Runtime* r = Runtime::Current()) r->RequestQuit();
}
bool Application::isHeadless() {
  Runtime* r = Runtime::Current();
  // A thread without a runtime counts as headless.
  return !r || r->headless();
}
const std::string& Application::version() {
  return tVersion;
}
void Application::SetVersion(std::string v) {
  tVersion = std::move(v);
}
int Application::targetFrameRate() {
  return tTargetFrameRate;
}
void Application::SetTargetFrameRate(int fps) {
  tTargetFrameRate = fps;
}

}  // namespace engine
