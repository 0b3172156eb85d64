/*
 * Checks when component hooks run relative to creation, frames, scene loads and destruction, by
 * driving a Runtime by hand. Probe components append their id and the hook's name to one
 * thread-local list, and the hook tests compare that list with the exact sequence expected,
 * clearing it between phases so that just the step under test shows. The tests before the last
 * share a fixture with a constant frame of 1/60 s, which makes results that depend on time
 * repeatable. The last one builds its own Runtime in a block and reads a second list after the
 * block has ended, because it observes teardown.
 */
#include <gtest/gtest.h>

#include "platform/scene/runtime.h"
#include "platform/testing/log_capture.h"

using namespace engine;

namespace {

// Lives outside the probes, so hooks that run while a component is going away can still record. It
// also outlives each fixture, which is why the fixture's constructor empties it.
thread_local std::vector<std::string> tCalls;

class Probe : public Component {
 public:
  // The arguments given to AddComponent arrive here: AddComponent<Probe>("b", -5) makes a probe
  // with id "b" and priority -5.
  explicit Probe(std::string id = "", int priority = 0) : id_(std::move(id)), priority_(priority) {}
  // A lower number wakes earlier: in the scene build test -10 goes ahead of the default 0,
  // although its object was created second.
  int InitPriority() const override { return priority_; }
  void Awake() override { tCalls.push_back(id_ + ".Awake"); }
  void OnEnable() override { tCalls.push_back(id_ + ".OnEnable"); }
  void Start() override { tCalls.push_back(id_ + ".Start"); }
  void Update() override {
    if (logUpdates) tCalls.push_back(id_ + ".Update");
  }
  void OnDisable() override { tCalls.push_back(id_ + ".OnDisable"); }
  void OnDestroy() override { tCalls.push_back(id_ + ".OnDestroy"); }
  void OnRemoved() override { tCalls.push_back(id_ + ".Removed"); }
  // Turned off where a test runs frames but compares other hooks; otherwise each frame would add
  // an Update entry to the list.
  bool logUpdates = true;
  std::string id_;
  int priority_;
};

class LifecycleTest : public ::testing::Test {
 protected:
  LifecycleTest() { tCalls.clear(); }
  // Called from the initializer of runtime, before that member exists, so it must not touch
  // fixture state.
  RuntimeOptions Fixed() {
    RuntimeOptions o;
    o.fixedFrameTime = 1.f / 60.f;
    return o;
  }
  Runtime runtime{Fixed()};
};

// Destruction comes in two stages. After Destroy the refs, the child count and the lookups already
// treat the subtree as gone, with just the Removed hook run; OnDisable and OnDestroy follow in the
// next Frame.
TEST_F(LifecycleTest, DestroyIsLogicalAtOnceAndHooksRunAtEndOfFrame) {
  SceneObject* parent = SceneObject::Create("parent");
  SceneObject* obj = SceneObject::Create("obj", parent);
  SceneObject* child = SceneObject::Create("kid", obj);
  obj->SetTag("Item");
  auto* p = obj->AddComponent<Probe>("p");
  p->logUpdates = false;
  // One ref per level, the object, its child and its component, since destroying the object must
  // void all three.
  Ref<SceneObject> ref(obj);
  Ref<SceneObject> childRef(child);
  Ref<Probe> probeRef(p);
  // Drops the Awake and OnEnable entries that adding the component has just recorded.
  tCalls.clear();

  Destroy(obj);
  EXPECT_FALSE(ref);
  EXPECT_FALSE(childRef);
  EXPECT_FALSE(probeRef);
  EXPECT_EQ(parent->transform().childCount(), 0);
  EXPECT_EQ(SceneObject::Find("obj"), nullptr);
  EXPECT_EQ(SceneObject::Find("kid"), nullptr);
  EXPECT_EQ(SceneObject::FindWithTag("Item"), nullptr);
  EXPECT_EQ(FindObjectOfType<Probe>(), nullptr);
  EXPECT_EQ(tCalls, (std::vector<std::string>{"p.Removed"}));

  Destroy(obj);  // twice is harmless
  // Whatever get() yields for a voided ref must be accepted as well.
  Destroy(ref.get());
  runtime.Frame();
  EXPECT_EQ(tCalls, (std::vector<std::string>{"p.Removed", "p.OnDisable", "p.OnDestroy"}));
  // A further frame must not run the hooks again, so the count stays at three.
  runtime.Frame();
  EXPECT_EQ(tCalls.size(), 3u);
}

// A slot index may repeat once its object is freed, but the handle key must not. Code that still
// holds an old key then cannot take the new object for the old one.
TEST_F(LifecycleTest, HandleKeysTellApartObjectsThatShareASlotOverTime) {
  SceneObject* first = SceneObject::Create("first");
  SceneObject* other = SceneObject::Create("other");
  EXPECT_NE(first->handleKey(), other->handleKey());
  const uint32_t slot = first->handleIndex();
  const uint64_t key = first->handleKey();
  Destroy(first);
  runtime.Frame();
  // Objects made since then take the freed slot sooner or later: the key is new.
  SceneObject* reused = nullptr;
  // Assumes nothing about when a freed slot is handed out again: up to 64 objects are made,
  // stopping at the first that lands in the old slot. The assertion after the loop keeps the test
  // from passing without a reuse.
  for (int i = 0; i < 64 && !reused; ++i) {
    SceneObject* o = SceneObject::Create("next");
    if (o->handleIndex() == slot) reused = o;
  }
  ASSERT_NE(reused, nullptr);
  EXPECT_NE(reused->handleKey(), key);
}

TEST_F(LifecycleTest, SceneBuildIsTwoPhaseAndStartPrecedesFirstUpdate) {
  SceneManager::Register(3, "Test", [] {
    SceneObject* a = SceneObject::Create("a");
    a->AddComponent<Probe>("a");
    // Fields set after AddComponent are visible in Awake: waking comes after building.
    SceneObject* b = SceneObject::Create("b");
    b->AddComponent<Probe>("first", -10);  // init priority wakes it before everything else
    // Runs inside the builder: two probes have been added by now, yet no hook may have run.
    EXPECT_TRUE(tCalls.empty());
  });
  runtime.LoadSceneNow(3);
  // Each component gets its Awake and OnEnable as a pair before the next one is woken.
  EXPECT_EQ(tCalls, (std::vector<std::string>{"first.Awake", "first.OnEnable", "a.Awake", "a.OnEnable"}));
  tCalls.clear();
  runtime.Frame();
  // In the frame both Start calls come before either Update, and the priority order holds here
  // too.
  EXPECT_EQ(tCalls, (std::vector<std::string>{"first.Start", "a.Start", "first.Update", "a.Update"}));
}

// Outside a scene build AddComponent wakes the component at once, but Start waits for the next
// Frame, where it comes just ahead of the first Update.
TEST_F(LifecycleTest, ComponentAddedDuringFrameStartsNextFrameBeforeItsUpdate) {
  SceneObject* o = SceneObject::Create("o");
  o->AddComponent<Probe>("x");
  EXPECT_EQ(tCalls, (std::vector<std::string>{"x.Awake", "x.OnEnable"}));  // woken when created
  tCalls.clear();
  runtime.Frame();
  EXPECT_EQ(tCalls, (std::vector<std::string>{"x.Start", "x.Update"}));
}

// A component added under an inactive parent stays silent, even over a whole frame. Activating the
// parent runs Awake and OnEnable inside the SetActive call; deactivating it again runs OnDisable
// alone.
TEST_F(LifecycleTest, InactiveObjectsWakeWhenActivated) {
  SceneObject* parent = SceneObject::Create("parent");
  parent->SetActive(false);
  SceneObject* child = SceneObject::Create("child", parent);
  child->AddComponent<Probe>("c");
  EXPECT_TRUE(tCalls.empty());
  EXPECT_FALSE(child->activeInHierarchy());
  EXPECT_EQ(SceneObject::Find("child"), nullptr);
  // The second argument widens the search to inactive objects.
  EXPECT_EQ(SceneObject::Find("child", true), child);
  runtime.Frame();
  EXPECT_TRUE(tCalls.empty());
  parent->SetActive(true);
  EXPECT_EQ(tCalls, (std::vector<std::string>{"c.Awake", "c.OnEnable"}));
  tCalls.clear();
  parent->SetActive(false);
  EXPECT_EQ(tCalls, (std::vector<std::string>{"c.OnDisable"}));
}

TEST_F(LifecycleTest, FindsReturnCreationOrder) {
  SceneObject* a = SceneObject::Create("same");
  SceneObject* b = SceneObject::Create("same");
  a->SetTag("T");
  b->SetTag("T");
  // With priorities 5 and -5 a sort by priority would put b first, so the expected a, b shows that
  // creation order decides.
  auto* pa = a->AddComponent<Probe>("a", 5);
  auto* pb = b->AddComponent<Probe>("b", -5);
  EXPECT_EQ(SceneObject::Find("same"), a);
  EXPECT_EQ(SceneObject::FindGameObjectsWithTag("T"), (std::vector<SceneObject*>{a, b}));
  EXPECT_EQ(FindObjectsOfType<Probe>(), (std::vector<Probe*>{pa, pb}));  // creation order, not priority
}

TEST_F(LifecycleTest, TemplatesInstantiateWithPoseAndWakeAfterBuilding) {
  const Template& t = Resources::Register("Test/Thing", [](SceneObject& root) {
    root.AddComponent<Probe>("t");
    SceneObject::Create("part", &root);
  });
  // In place before the failing Load, so its log entry is caught: a missing path gives null and an
  // error that names the path.
  engine::testing::LogCapture log;
  EXPECT_EQ(Resources::Load("Missing/Thing"), nullptr);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "Missing/Thing"));
  // Compared by address: both lookups must yield the registered template itself, not a copy.
  EXPECT_EQ(Resources::Load("Test/Thing"), &t);
  EXPECT_EQ(Resources::FindByHash(t.hash), &t);
  SceneObject* o = Instantiate(t, Vec3(1, 2, 3), Euler(0, 90, 0));
  // The object is named after the last part of the path, so "Test/Thing" gives "Thing".
  EXPECT_EQ(o->name, "Thing");
  EXPECT_EQ(o->transform().position(), Vec3(1, 2, 3));
  EXPECT_NE(o->transform().Find("part"), nullptr);
  EXPECT_EQ(tCalls, (std::vector<std::string>{"t.Awake", "t.OnEnable"}));
}

// The copy is attached inside the tree it is made from. The shape has to be taken before
// attaching, or the copy would find itself among the children to be copied.
TEST_F(LifecycleTest, ACopyMadeInsideItsOriginalsTreeCopiesTheTreeAsItWas) {
  SceneObject* original = SceneObject::Create("original");
  SceneObject* first = SceneObject::Create("first", original);
  SceneObject::Create("second", original);
  first->transform().SetLocalPosition(Vec3(1, 0, 0));
  for (SceneObject* parent : {original, first}) {
    SCOPED_TRACE(parent->name);
    int before = parent->transform().childCount();
    // Read anew in each round, because the first copy has become a child of original: the shape is
    // 2 in the first round and 3 in the second, where the copy goes under first.
    int shape = original->transform().childCount();
    SceneObject* copy = Instantiate(*original, &parent->transform());
    EXPECT_EQ(copy->transform().parent(), &parent->transform());
    EXPECT_EQ(parent->transform().childCount(), before + 1);
    EXPECT_EQ(copy->transform().childCount(), shape);
    EXPECT_EQ(copy->transform().Find("first")->localPosition(), Vec3(1, 0, 0));
    EXPECT_EQ(copy->scene(), original->scene());
  }
}

// A component follows the same two stages as an object: the lookup misses at once and the last
// hooks come with the frame. Its owner must stay alive.
TEST_F(LifecycleTest, ComponentDestroyLeavesObject) {
  SceneObject* o = SceneObject::Create("o");
  auto* p = o->AddComponent<Probe>("p");
  tCalls.clear();
  Destroy(p);
  EXPECT_EQ(o->GetComponent<Probe>(), nullptr);
  runtime.Frame();
  EXPECT_EQ(tCalls, (std::vector<std::string>{"p.Removed", "p.OnDisable", "p.OnDestroy"}));
  EXPECT_TRUE(Ref<SceneObject>(o));
}

TEST_F(LifecycleTest, ObjectsThatExistedBeforeABuildGetTheirHooksDuringIt) {
  SceneObject* shown = SceneObject::Create("shown");
  shown->AddComponent<Probe>("shown")->logUpdates = false;
  // Switched off before a frame has run, so shown is awake but its Start is still owed. It comes
  // in the frame after the build, while paused gets its Start in the frame below.
  shown->SetActive(false);
  Probe* paused = SceneObject::Create("paused")->AddComponent<Probe>("paused");
  paused->logUpdates = false;
  SceneObject* host = SceneObject::Create("host");
  runtime.Frame();
  tCalls.clear();
  SceneManager::Register(4, "Extra", [&] {
    shown->SetActive(true);
    paused->SetEnabled(false);
    host->AddComponent<Probe>("added")->logUpdates = false;
  });
  // Additive keeps what is already there; the builder's captured pointers refer to those objects.
  runtime.LoadSceneNow(4, LoadSceneMode::Additive);
  // The builder activates shown before it disables paused, yet paused.OnDisable is expected first
  // and shown.OnEnable comes along with the wakes.
  EXPECT_EQ(tCalls, (std::vector<std::string>{"paused.OnDisable", "shown.OnEnable", "added.Awake", "added.OnEnable"}));
  tCalls.clear();
  runtime.Frame();
  EXPECT_EQ(tCalls, (std::vector<std::string>{"shown.Start", "added.Start"}));
  tCalls.clear();
  // Outside a build both changes run their hooks inside the call, in the order of the calls.
  paused->SetEnabled(true);
  shown->SetActive(false);
  EXPECT_EQ(tCalls, (std::vector<std::string>{"paused.OnEnable", "shown.OnDisable"}));
}

TEST_F(LifecycleTest, ChildrenMovedAwayInOnDestroyStillGoWithTheirParent) {
  struct Mover : Component {
    Transform* to = nullptr;
    void OnDestroy() override {
      // Walks a copy of the list, because SetParent changes the children being walked.
      for (Transform* c : std::vector<Transform*>(transform().children())) c->SetParent(to);
    }
  };
  // Reports from the destructor rather than from a hook, so the flag shows that the component was
  // really freed and not just marked as destroyed.
  struct Freed : Component {
    bool* freed = nullptr;
    ~Freed() override { *freed = true; }
  };
  SceneObject* bystander = SceneObject::Create("bystander");
  // Null detaches the child to the top level, the other target is an object that lives on. The
  // cast gives both list entries one type.
  for (Transform* to : {static_cast<Transform*>(nullptr), &bystander->transform()}) {
    SCOPED_TRACE(to ? "moved under a live object" : "detached");
    SceneObject* parent = SceneObject::Create("parent");
    parent->AddComponent<Mover>()->to = to;
    bool freed = false;
    SceneObject::Create("child", parent)->AddComponent<Freed>()->freed = &freed;
    size_t before = runtime.objectCount();
    Destroy(parent);
    runtime.Frame();
    EXPECT_TRUE(freed);
    EXPECT_EQ(bystander->transform().childCount(), 0);
    // Parent and child were both counted before, so two fewer remain; bystander is in both counts.
    EXPECT_EQ(runtime.objectCount(), before - 2);
  }
}

// At 1/60 s per frame, 0.5 s is 30 frames. After 29 (about 0.483 s) the object still lives, after
// 31 (about 0.517 s) it is gone; frame 30 itself, where rounding decides, is not checked.
TEST_F(LifecycleTest, DelayedDestroyUsesGameTime) {
  SceneObject* o = SceneObject::Create("o");
  Ref<SceneObject> r(o);
  Destroy(o, 0.5f);
  runtime.RunFrames(29);
  EXPECT_TRUE(r);
  runtime.RunFrames(2);
  EXPECT_FALSE(r);
}

TEST_F(LifecycleTest, PhysicsStepsFollowGameTimeWithAtMostEightPerFrame) {
  struct Counter : Component {
    int steps = 0;
    void FixedUpdate() override { ++steps; }
  };
  auto* c = SceneObject::Create("c")->AddComponent<Counter>();
  runtime.SetFixedFrameTime(0.1f);  // five 0.02 s steps per frame
  runtime.Frame();
  EXPECT_EQ(c->steps, 5);
  runtime.SetFixedFrameTime(0.3f);  // would be 15: capped
  runtime.Frame();
  // The 5 steps from before plus the cap of 8.
  EXPECT_EQ(c->steps, 13);
  // With game time stopped no step is due, and the steps cut off by the cap are not made up
  // either.
  Time::SetTimeScale(0.f);
  runtime.Frame();
  EXPECT_EQ(c->steps, 13);
}

}  // namespace

namespace {
// What each subsystem saw of the others as it went.
thread_local std::vector<std::string> tSeen;
struct First : engine::Subsystem {};
// The lookup happens while the runtime is being torn down, so Get() must still work at that point.
// First was made earlier and must still be found.
struct Second : engine::Subsystem {
  ~Second() override { tSeen.push_back(engine::Runtime::Get().FindSystem<First>() ? "first alive" : "first gone"); }
};
// Fourth is declared inside so that this destructor can name a type whose subsystem is made after
// Third. Member function bodies see the whole class, so the later declaration is enough.
struct Third : engine::Subsystem {
  ~Third() override { tSeen.push_back(engine::Runtime::Get().FindSystem<Fourth>() ? "fourth listed" : "fourth gone"); }
  struct Fourth;
};
struct Third::Fourth : engine::Subsystem {};

// Made as First, Second, Third, Fourth and torn down backwards: Third reports on Fourth, then
// Second on First, which gives the two entries in that order.
TEST(RuntimeTeardown, SubsystemsGoInReverseOrderAndLeaveTheIndexFirst) {
  tSeen.clear();
  {
    engine::Runtime runtime;
    runtime.System<First>();
    runtime.System<Second>();
    runtime.System<Third>();
    runtime.System<Third::Fourth>();  // goes first: Third must not find it
  }
  EXPECT_EQ(tSeen, (std::vector<std::string>{"fourth gone", "first alive"}));
}
}  // namespace
