/*
 * Builds the first-person arms under the camera and the animator controller that moves them. The
 * clips find bones by path below the object holding the Animator, so the names given in
 * BuildFirstPersonHands must match kBob and kArm. One layer poses the arms and a second moves
 * their common parent, so the walking sway adds to whatever the arms do. Callers can extend the
 * arms' layer with states and transitions of their own through HandsExtra.
 */
#include "content/figures/hands.h"

#include <memory>

#include "content/figures/figure_parts.h"
#include "content/figures/humanoid.h"
#include "platform/anim/animator.h"
#include "platform/core/log.h"
#include "platform/scene/scene_object.h"

using namespace engine;
using namespace engine::anim;

namespace content {
namespace {

// Paths start below "HandsModel", which carries the Animator. A renamed bone has to be renamed
// here too, or the clips no longer reach it.
constexpr const char* kBob = "Bob";
constexpr const char* kArm[2] = {"Bob/LeftArm", "Bob/RightArm"};
constexpr float kSide[2] = {-1.f, 1.f};

// Metres in front of the camera, in the hands' scaled space.
Vec3 Local(const Vec3& metres) {
  // Dividing by the scale set on the hands' root cancels it, so lengths can be written in real
  // metres.
  return metres / kHandsScale;
}

// The arms' ready pose, where the bones are built.
Vec3 ArmPosition(int side) {
  return Local(Vec3(0.19f * kSide[side], -0.25f, 0.3f));
}
// The yaw is mirrored like the position: 6 degrees for the left arm and -6 for the right.
Quat ArmRotation(int side) {
  return Euler(0.f, -6.f * kSide[side], 0.f);
}

// A single key at time 0 holds the pose throughout, so the length matters only for when an exit
// time is reached.
ClipPtr Ready(const char* name, float length) {
  auto c = std::make_shared<AnimationClip>(name, length, false);
  for (int s = 0; s < 2; ++s) c->KeyPosition(kArm[s], 0.f, ArmPosition(s)).KeyRotation(kArm[s], 0.f, ArmRotation(s));
  return c;
}

// The arms come up from below the view.
ClipPtr Take() {
  // The last keys equal the ready pose, which lets the controller cut to Idle without a blend and
  // without a visible jump.
  auto c = std::make_shared<AnimationClip>("Take", 0.4f, false);
  for (int s = 0; s < 2; ++s)
    c->KeyPosition(kArm[s], 0.f, ArmPosition(s) + Local(Vec3(0.f, -0.25f, -0.05f)))
        .KeyPosition(kArm[s], 0.4f, ArmPosition(s))
        .KeyRotation(kArm[s], 0.f, ArmRotation(s) * Euler(35.f, 0.f, 0.f))
        .KeyRotation(kArm[s], 0.4f, ArmRotation(s));
  return c;
}

// Both arms jerk back and up, the right one more, and settle.
ClipPtr Kick() {
  auto c = std::make_shared<AnimationClip>("Shoot", 0.2f, false);
  for (int s = 0; s < 2; ++s) {
    // The right arm goes back 4 cm and tips 8 degrees, the left 2.4 cm and 4.8 degrees. Both peak
    // at 0.04 s and take the remaining 0.16 s to return.
    const float k = s == 1 ? 1.f : 0.6f;
    c->KeyPosition(kArm[s], 0.f, ArmPosition(s))
        .KeyPosition(kArm[s], 0.04f, ArmPosition(s) + Local(Vec3(0.f, 0.01f, -0.04f * k)))
        .KeyPosition(kArm[s], 0.2f, ArmPosition(s))
        .KeyRotation(kArm[s], 0.f, ArmRotation(s))
        .KeyRotation(kArm[s], 0.04f, ArmRotation(s) * Euler(-8.f * k, 0.f, 0.f))
        .KeyRotation(kArm[s], 0.2f, ArmRotation(s));
  }
  return c;
}

// A figure of eight, one step per half loop, at a stick pushed fully.
ClipPtr Bob() {
  auto c = std::make_shared<AnimationClip>("Bob", 0.7f, true);
  // The first and last keys are equal, so the loop closes without a jump. The five keys lie 0.175
  // s apart.
  const Vec3 keys[] = {Vec3(0.f), Vec3(0.008f, -0.012f, 0.f), Vec3(0.f), Vec3(-0.008f, -0.012f, 0.f), Vec3(0.f)};
  for (int i = 0; i < 5; ++i) c->KeyPosition(kBob, 0.7f * float(i) / 4.f, Local(keys[i]));
  return c;
}

ClipPtr Still() {
  auto c = std::make_shared<AnimationClip>("Still", 1.f, true);
  // Keys the bone at rest, so that blending here from Walking brings the arms back to the centre.
  c->KeyPosition(kBob, 0.f, Vec3(0.f));
  return c;
}

// Parameters go in first, then states, then transitions, because transitions look both up by name.
// They may also name the built-in states. A parameter whose name is taken is skipped, and the
// existing one stays as it is.
void AddExtra(AnimatorController& c, const HandsExtra& extra) {
  for (const Parameter& p : extra.parameters)
    if (c.FindParameter(p.name) < 0) c.AddParameter(p);
  for (const HandsState& s : extra.states) {
    if (c.FindState(0, s.name) >= 0) {
      Log::Warning(Str("Hands: the state \"", s.name, "\" is there already; the extra one is left out"));
      continue;
    }
    ClipPtr clip = s.clip;
    // A state without a clip gets an empty one that moves nothing but has the length for exit
    // times and carries the events. The state's own events are used only in this case; a supplied
    // clip is taken as it is.
    if (!clip) {
      auto made = std::make_shared<AnimationClip>(s.name, s.length, s.loop);
      for (const AnimationEvent& e : s.events) made->AddEvent(e.time, e.name);
      clip = made;
    }
    c.AddState(0, s.name, std::move(clip), s.tag, s.speed);
  }
  for (const HandsTransition& t : extra.transitions) {
    // An empty source name means the transition may start from any state. The check below
    // therefore reports a missing source only when a name was given.
    const int from = t.from.empty() ? Transition::kAnyState : c.FindState(0, t.from);
    const int to = c.FindState(0, t.to);
    if ((!t.from.empty() && from < 0) || to < 0) {
      Log::Warning(Str("Hands: no state \"", to < 0 ? t.to : t.from, "\" for a transition; it is left out"));
      continue;
    }
    Transition& added = c.AddTransition(0, from, to, t.duration, t.exitTime);
    added.canTransitionToSelf = t.canTransitionToSelf;
    for (const HandsCondition& k : t.conditions) c.When(added, k.parameter, k.mode, k.threshold);
  }
}

}  // namespace

// Layer numbers follow the order of the AddLayer calls: 0 is the arms, 1 the sway. The state and
// transition calls below rely on these numbers.
ControllerPtr HandsController(const HandsExtra& extra) {
  auto c = std::make_shared<AnimatorController>();
  c->name = "Hands";
  c->AddFloat("WalkSpeed");
  c->AddBool("Walking");
  c->AddTrigger("Shoot");

  c->AddLayer("Arms");
  const int take = c->AddState(0, "Take", Take(), "Take");
  // Short, so that a shot may follow the last one as soon as its kick ends.
  const int idle = c->AddState(0, "Idle", Ready("Idle", 0.1f), "Take");
  const int shoot = c->AddState(0, "Shoot", Kick());
  // Take runs to its end before Idle follows. A shot starts only from Idle, and Shoot returns
  // there after its full clip with a 0.05 s blend.
  c->AddTransition(0, take, idle, 0.f, 1.f);
  c->When(c->AddTransition(0, idle, shoot), "Shoot", ConditionMode::If);
  c->AddTransition(0, shoot, idle, 0.05f, 1.f);

  // The mask limits this layer to the common parent, so at full weight it still leaves the arm
  // poses of layer 0 alone.
  c->AddLayer("Bob", 1.f, {kBob});
  const int still = c->AddState(1, "Still", Still());
  const int walking = c->AddState(1, "Walking", Bob());
  // The parameter scales playback: at 1 a loop takes 0.7 s, at 2 it takes 0.35 s.
  c->SetSpeedParameter(1, walking, "WalkSpeed");
  c->When(c->AddTransition(1, still, walking, 0.15f), "Walking", ConditionMode::If);
  c->When(c->AddTransition(1, walking, still, 0.2f), "Walking", ConditionMode::IfNot);

  // Comes last, so that extra transitions can find the built-in states and name clashes are
  // settled in favour of the built-in ones.
  AddExtra(*c, extra);
  return c;
}

SceneObject* BuildFirstPersonHands(SceneObject& camera, const HandsExtra& extra) {
  const HumanoidLook look;
  const figure_parts::Paint skin = figure_parts::Material("HandsSkin", look.skin);
  const figure_parts::Paint sleeve = figure_parts::Material("HandsSleeve", look.shirt);
  using figure_parts::Bone;
  using figure_parts::Box;

  SceneObject* hands = Bone(camera, "Hands", Vec3(0.f));
  hands->transform().SetLocalScale(kHandsScale);
  SceneObject* model = Bone(*hands, "HandsModel", Vec3(0.f));
  SceneObject* bob = Bone(*model, "Bob", Vec3(0.f));
  for (int s = 0; s < 2; ++s) {
    // The bones start in the same ready pose that the clips key, so both must keep using
    // ArmPosition and ArmRotation.
    SceneObject* arm = Bone(*bob, s == 0 ? "LeftArm" : "RightArm", ArmPosition(s), ArmRotation(s));
    // The forearm reaches forward from the arm's root, the hand at its end.
    Box(*arm, Local(Vec3(0.f, 0.f, 0.2f)), Local(Vec3(0.085f, 0.085f, 0.4f)), sleeve);
    // The sleeve ends at 0.4 m and the hand begins at 0.395 m, a slight overlap that hides the
    // seam. The new name sets it apart from the sleeve, which Box named after the same bone.
    Box(*arm, Local(Vec3(0.f, 0.01f, 0.45f)), Local(Vec3(0.09f, 0.06f, 0.11f)), skin)->name = arm->name + "Hand";
  }
  // The Animator sits on the model and not on the scaled root, which is why the clip paths begin
  // with "Bob".
  model->AddComponent<Animator>(HandsController(extra));
  return hands;
}

}  // namespace content
