/*
 * Checks the contact and trigger hooks that components receive, and the settings that suppress
 * contacts. A Recorder on an object turns each hook call into a log entry while Steps runs; the
 * tests then compare the order of kinds, or look into a single entry. Tests that care only about
 * later events let the scene settle first and clear the log. Contact events carry data seen from
 * the receiver's side, so the two objects of a pair get opposite velocities and normals.
 */
#include "physics_fixture.h"

namespace physics_test {
namespace {

using ContactTest = PhysicsTest;

// Records the contact and trigger hooks its object receives.
class Recorder : public Component {
 public:
  // Trigger entries fill only the first two fields and leave the rest at their defaults. The
  // other's name is copied as text, so it can be read after that object is destroyed.
  struct Entry {
    std::string what;
    std::string other;
    Vec3 relativeVelocity{0.f};
    int contacts = 0;
    Vec3 normal{0.f};
    Collider* thisCollider = nullptr;
  };
  std::vector<Entry> log;
  // Where entries go; point it elsewhere to read them after this component is gone.
  std::vector<Entry>* out = &log;
  bool destroyOtherOnEnter = false;

  // Takes normal and collider from the first contact only. An event without contacts, such as the
  // exit checked below, keeps a zero normal and a null collider.
  void Note(const char* what, const Collision& c) {
    Entry e{what, c.collider->name(), c.relativeVelocity, c.contactCount()};
    if (c.contactCount() > 0) {
      e.normal = c.GetContact(0).normal;
      e.thisCollider = c.GetContact(0).thisCollider;
    }
    out->push_back(e);
  }
  void OnCollisionEnter(const Collision& c) override {
    Note("enter", c);
    // Runs after the entry is stored, since the collision's objects should not be read once they
    // are destroyed.
    if (destroyOtherOnEnter) Destroy(&c.gameObject());
  }
  void OnCollisionStay(const Collision& c) override { Note("stay", c); }
  void OnCollisionExit(const Collision& c) override { Note("exit", c); }
  void OnTriggerEnter(Collider& other) override { out->push_back({"trigger enter", other.name()}); }
  void OnTriggerStay(Collider& other) override { out->push_back({"trigger stay", other.name()}); }
  void OnTriggerExit(Collider& other) override { out->push_back({"trigger exit", other.name()}); }

  // Folds runs of equal kinds into one, so enter, stay, stay, exit gives enter, stay, exit and
  // tests don't depend on the number of steps. It reads the component's own log even when entries
  // are sent elsewhere; the local list hides the member of the same name.
  std::vector<std::string> Kinds() const {
    std::vector<std::string> out;
    for (const Entry& e : log)
      if (out.empty() || out.back() != e.what) out.push_back(e.what);
    return out;
  }
  // The pointer leads into the log, so a later entry or a clear can make it dangle; use it before
  // stepping again.
  const Entry* First(const std::string& what) const {
    for (const Entry& e : log)
      if (e.what == what) return &e;
    return nullptr;
  }
};

TEST_F(ContactTest, LandingReportsTheSpeedFromBeforeTheImpact) {
  SceneObject* ground = Ground();
  auto* groundLog = ground->AddComponent<Recorder>();
  SceneObject* ball = Place("ball", Vec3(0.f, 7.f, 0.f));
  ball->AddComponent<SphereCollider>(0.5f);
  auto* rb = ball->AddComponent<Rigidbody>();
  auto* ballLog = ball->AddComponent<Recorder>();
  Vec3 velocityBeforeContact(0.f);
  // Stops at the step that reports the landing, leaving the speed from just before that step in
  // the variable.
  for (int i = 0; i < 200 && !ballLog->First("enter"); ++i) {
    velocityBeforeContact = rb->velocity();
    Steps(1);
  }
  const Recorder::Entry* enter = ballLog->First("enter");
  ASSERT_NE(enter, nullptr);
  // About sqrt(2 g h) after falling 6.5 m; the event carries it although the body has stopped.
  EXPECT_GT(enter->relativeVelocity.y, 10.f);
  // The tolerance allows for the speed gravity still adds in the last step, roughly 0.2.
  EXPECT_NEAR(enter->relativeVelocity.y, -velocityBeforeContact.y, 0.25f);
  EXPECT_NEAR(enter->relativeVelocity.x, 0.f, 1e-4f);
  // The body itself must have lost at least half of that speed by now, which proves the event did
  // not simply read its current velocity.
  EXPECT_LT(std::fabs(rb->velocity().y), 0.5f * enter->relativeVelocity.y);
  EXPECT_EQ(enter->other, "ground");
  EXPECT_GT(enter->contacts, 0);
  EXPECT_NEAR(enter->normal.y, 1.f, 1e-3f);  // out of the ground, towards the ball
  // The ground sees the same contact from its side: the other body's velocity minus its own.
  const Recorder::Entry* groundEnter = groundLog->First("enter");
  ASSERT_NE(groundEnter, nullptr);
  EXPECT_EQ(groundEnter->other, "ball");
  EXPECT_NEAR(groundEnter->relativeVelocity.y, -enter->relativeVelocity.y, 1e-4f);
  EXPECT_NEAR(groundEnter->normal.y, -1.f, 1e-3f);

  // Resting: one enter, then stays; lifting it away ends the contact.
  Steps(30);
  EXPECT_EQ(ballLog->Kinds(), (std::vector<std::string>{"enter", "stay"}));
  ball->transform().SetPosition(Vec3(0.f, 5.f, 0.f));
  Steps(2);
  EXPECT_EQ(ballLog->Kinds(), (std::vector<std::string>{"enter", "stay", "exit"}));
  // Nothing touches any more when the exit is sent, so it carries no contact points.
  EXPECT_EQ(ballLog->log.back().contacts, 0);
}

TEST_F(ContactTest, SomethingFallingOnAStandingBodyComesFromAbove) {
  Ground();
  SceneObject* player = Place("player", Vec3(0.f, 1.f, 0.f));
  player->AddComponent<CapsuleCollider>(0.4f, 2.f);
  auto* body = player->AddComponent<Rigidbody>();
  body->SetFreezeRotation(true);
  auto* playerLog = player->AddComponent<Recorder>();
  Steps(30);
  // Removes the player's own landing on the ground, so only what happens from here on is searched.
  playerLog->log.clear();
  Rigidbody* crate = DynamicBox("crate", Vec3(0.f, 9.f, 0.f), Vec3(0.5f));
  crate->SetVelocity(Vec3(0.f, -12.f, 0.f));
  Steps(40);
  const Recorder::Entry* hit = nullptr;
  for (const auto& e : playerLog->log)
    if (e.what == "enter" && e.other == "crate") hit = &e;
  ASSERT_NE(hit, nullptr);
  // The value is the other's velocity minus the receiver's own, so something coming down on a
  // standing body is negative, and gravity takes it beyond the starting 12.
  EXPECT_LT(hit->relativeVelocity.y, -12.f);
}

TEST_F(ContactTest, TriggerReportsEnterAndExitAndLetsBodiesThrough) {
  SceneObject* zone = StaticBox("zone", Vec3(0.f), Vec3(2.f));
  zone->GetComponent<BoxCollider>()->SetTrigger(true);
  auto* zoneLog = zone->AddComponent<Recorder>();
  Rigidbody* ball = DynamicBox("ball", Vec3(-3.f, 0.f, 0.f), Vec3(0.5f));
  ball->SetUseGravity(false);
  // At 5 per second, 80 steps of 0.02 s cover 8 units: from -3 to about 5, right through the zone
  // between -1 and 1.
  ball->SetVelocity(Vec3(5.f, 0.f, 0.f));
  auto* ballLog = ball->gameObject().AddComponent<Recorder>();
  Steps(80);
  EXPECT_EQ(zoneLog->Kinds(), (std::vector<std::string>{"trigger enter", "trigger stay", "trigger exit"}));
  EXPECT_EQ(ballLog->Kinds(), zoneLog->Kinds());
  EXPECT_EQ(zoneLog->log.front().other, "ball");
  EXPECT_EQ(ballLog->log.front().other, "zone");
  // Unchanged speed shows that the trigger reported the body without pushing it.
  EXPECT_NEAR(ball->velocity().x, 5.f, 1e-3f);
  EXPECT_GT(ball->transform().position().x, 3.f);

  // A kinematic body moved through it is seen too; a static collider never.
  zoneLog->log.clear();
  Rigidbody* door = DynamicBox("door", Vec3(0.f, 5.f, 0.f));
  door->SetKinematic(true);
  StaticBox("wall", Vec3(0.f, 0.5f, 0.f));
  Steps(2);
  // The wall reaches into the zone and yet logs nothing, and the door is still well above it, so
  // the next entries can come only from the door's move.
  EXPECT_TRUE(zoneLog->log.empty());
  // The centre is outside the zone, but the box reaches back to z = 0.7 and so overlaps the zone's
  // edge at 1.
  door->transform().SetPosition(Vec3(0.f, 0.5f, 1.2f));
  Steps(2);
  EXPECT_EQ(zoneLog->Kinds(), (std::vector<std::string>{"trigger enter", "trigger stay"}));
  EXPECT_EQ(zoneLog->log.front().other, "door");
}

TEST_F(ContactTest, EventsReachTheColliderObjectAndItsBodyObject) {
  Ground();
  SceneObject* car = Place("car", Vec3(0.f, 3.f, 0.f));
  car->AddComponent<Rigidbody>()->SetFreezeRotation(true);
  // The car's object has no collider of its own, so what this log gets comes from the child
  // objects.
  auto* carLog = car->AddComponent<Recorder>();
  SceneObject* wheel = SceneObject::Create("wheel", car);
  wheel->transform().SetLocalPosition(Vec3(0.f, -0.5f, 0.f));
  auto* wheelBox = wheel->AddComponent<BoxCollider>(Vec3(1.f, 0.5f, 1.f));
  auto* wheelLog = wheel->AddComponent<Recorder>();
  SceneObject* roof = SceneObject::Create("roof", car);
  roof->transform().SetLocalPosition(Vec3(0.f, 1.f, 0.f));
  roof->AddComponent<BoxCollider>(Vec3(2.f, 0.2f, 2.f));
  auto* roofLog = roof->AddComponent<Recorder>();
  Steps(120);
  const Recorder::Entry* onCar = carLog->First("enter");
  ASSERT_NE(onCar, nullptr);
  // The body's object learns from thisCollider which of its parts was touched.
  EXPECT_EQ(onCar->thisCollider, wheelBox);
  ASSERT_NE(wheelLog->First("enter"), nullptr);
  EXPECT_EQ(wheelLog->First("enter")->other, "ground");
  EXPECT_TRUE(roofLog->log.empty());  // the roof never touched anything
}

TEST_F(ContactTest, HookMayDestroyTheOtherObject) {
  Ground();
  SceneObject* mine = Place("mine", Vec3(0.f, 0.25f, 0.f));
  mine->AddComponent<BoxCollider>(Vec3(1.f, 0.5f, 1.f));
  auto* mineLog = mine->AddComponent<Recorder>();
  mineLog->destroyOtherOnEnter = true;
  Rigidbody* crate = DynamicBox("crate", Vec3(0.f, 3.f, 0.f));
  std::vector<Recorder::Entry> crateHooks;
  // Sent to a vector of the test, because the crate's Recorder is destroyed along with the crate
  // and its own log with it.
  crate->gameObject().AddComponent<Recorder>()->out = &crateHooks;
  Ref<SceneObject> crateRef(crate->gameObject());
  Steps(100);
  EXPECT_FALSE(crateRef);
  // No exit follows for an object destroyed inside the enter hook.
  EXPECT_EQ(mineLog->Kinds(), (std::vector<std::string>{"enter"}));
  // The mine's side came first (older collider) and destroyed the crate before its side was told.
  EXPECT_TRUE(crateHooks.empty());
  // The crate would have come to rest around y = 1. The sphere's lowest point is 0.6, above the
  // mine's top at 0.5, so it can find only the crate.
  EXPECT_FALSE(Physics::CheckSphere(Vec3(0.f, 1.f, 0.f), 0.4f));
}

TEST_F(ContactTest, ColliderTurnedTriggerWhileTouchingEndsOneContactAndBeginsTheOther) {
  BoxCollider* floor = Ground()->GetComponent<BoxCollider>();
  Rigidbody* box = DynamicBox("box", Vec3(0.f, 0.5f, 0.f));
  auto* boxLog = box->gameObject().AddComponent<Recorder>();
  Steps(5);
  boxLog->log.clear();
  // The floor no longer holds the box, so only two steps are run: the box has barely sunk and
  // still overlaps the floor for the switch back.
  floor->SetTrigger(true);
  Steps(2);
  // The old contact has to end before the new kind begins, and the same holds in the other
  // direction below.
  EXPECT_EQ(boxLog->Kinds(), (std::vector<std::string>{"exit", "trigger enter", "trigger stay"}));
  boxLog->log.clear();
  floor->SetTrigger(false);
  Steps(2);
  EXPECT_EQ(boxLog->Kinds(), (std::vector<std::string>{"trigger exit", "enter", "stay"}));
}

TEST_F(ContactTest, IgnoredPairsAndLayersPassThroughEachOther) {
  SceneObject* floor = Ground();
  Rigidbody* ghost = DynamicBox("ghost", Vec3(-2.f, 2.f, 0.f));
  auto* ghostLog = ghost->gameObject().AddComponent<Recorder>();
  Physics::IgnoreCollision(*ghost->gameObject().GetComponent<BoxCollider>(), *floor->GetComponent<BoxCollider>());
  // Asked with the two colliders swapped: the ignored pair has no order. The layer pair below is
  // checked the same way.
  EXPECT_TRUE(Physics::GetIgnoreCollision(*floor->GetComponent<BoxCollider>(),
                                          *ghost->gameObject().GetComponent<BoxCollider>()));
  Rigidbody* spirit = DynamicBox("spirit", Vec3(2.f, 2.f, 0.f));
  spirit->gameObject().layer = 9;
  Physics::IgnoreLayerCollision(9, 0);
  EXPECT_TRUE(Physics::GetIgnoreLayerCollision(0, 9));
  // An ordinary body as a control: it lands, so the other two fall through because of their
  // settings and not because the floor is missing.
  Rigidbody* crate = DynamicBox("crate", Vec3(0.f, 2.f, 0.f));
  Steps(60);
  EXPECT_LT(ghost->transform().position().y, -2.f);
  EXPECT_LT(spirit->transform().position().y, -2.f);
  EXPECT_NEAR(crate->transform().position().y, 0.5f, 0.02f);
  EXPECT_TRUE(ghostLog->log.empty());
  // Queries still see them: ignoring is about contacts.
  EXPECT_TRUE(Physics::CheckSphere(ghost->transform().position(), 0.1f));

  // Undone, the next body on that layer lands.
  Physics::IgnoreLayerCollision(9, 0, false);
  // A new body, since the first one on that layer is already far below the floor.
  Rigidbody* second = DynamicBox("second", Vec3(4.f, 2.f, 0.f));
  second->gameObject().layer = 9;
  Steps(60);
  EXPECT_NEAR(second->transform().position().y, 0.5f, 0.02f);
}

}  // namespace
}  // namespace physics_test
