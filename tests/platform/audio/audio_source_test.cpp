// Sources, one-shots and the listener on the silent backend, which headless
// peers use and which records what played.
#include "platform/audio/audio_source.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/audio/audio_listener.h"
#include "platform/audio/audio_system.h"
#include "platform/audio/silent_backend.h"
#include "platform/scene/runtime.h"
#include "platform/testing/log_capture.h"
#include "platform/testing/peer_group.h"

using namespace engine;
using namespace engine::audio;

namespace {

// One second at pitch 1; frames of a quarter second keep the arithmetic exact.
ClipPtr Second(std::string name = "tone") {
  // 1000 mono samples at 1000 Hz make exactly one second, or four frames.
  return AudioClip::Create(std::move(name), std::vector<int16_t>(1000, 100), 1, 1000);
}

class SilentAudio : public ::testing::Test {
 protected:
  static RuntimeOptions Options() {
    RuntimeOptions o;
    o.fixedFrameTime = 0.25f;
    return o;
  }
  AudioSource* MakeSource(const char* name, Vec3 position = Vec3(0.f)) {
    SceneObject* o = SceneObject::Create(name);
    // The position is set before the component is added, so the source is in place from the start.
    o->transform().SetPosition(position);
    auto* s = o->AddComponent<AudioSource>();
    return s;
  }
  // Returns 0 for a source that is already silent, and the limit for one that never stops, so a
  // loop cannot hang the test.
  int FramesUntilSilent(AudioSource& s, int limit = 40) {
    for (int frames = 0; frames < limit; ++frames) {
      if (!s.isPlaying()) return frames;
      runtime.Frame();
    }
    return limit;
  }
  // Members are initialized in the order they are declared, so the runtime exists before the audio
  // system is fetched below.
  Runtime runtime{Options()};
  AudioSystem& audio = AudioSystem::Get();
};

TEST_F(SilentAudio, RecordsAOneShotWithItsPositionVolumeAndPitch) {
  EXPECT_TRUE(audio.silent());
  AudioSource* s = MakeSource("AudioSource", {1, 2, 3});
  s->spatial = true;
  s->minDistance = 2;
  s->maxDistance = 10;
  s->pitch = 1.25f;
  s->volume = 0.5f;
  // The scale multiplies the source's volume: 0.5 * 3 = 1.5. The record keeps values above 1, as
  // the 10 below also shows.
  s->PlayOneShot(Second("hit"), 3.f);

  // A ring source moved and re-pitched for the next sound, the first still sounding.
  s->transform().SetPosition({-4, 0, 8});
  s->pitch = 0.75f;
  s->volume = 10.f;
  s->PlayOneShot(Second("glass"));

  ASSERT_EQ(audio.played().size(), 2u);
  const PlayedSound& a = audio.played()[0];
  EXPECT_EQ(a.clip, "hit");
  EXPECT_EQ(a.source, "AudioSource");
  EXPECT_EQ(a.position, Vec3(1, 2, 3));
  EXPECT_FLOAT_EQ(a.volume, 1.5f);
  EXPECT_FLOAT_EQ(a.pitch, 1.25f);
  EXPECT_FLOAT_EQ(a.minDistance, 2.f);
  EXPECT_FLOAT_EQ(a.maxDistance, 10.f);
  EXPECT_TRUE(a.spatial);
  EXPECT_TRUE(a.oneShot);
  EXPECT_FALSE(a.loop);
  const PlayedSound& b = audio.played()[1];
  EXPECT_EQ(b.clip, "glass");
  EXPECT_EQ(b.position, Vec3(-4, 0, 8));
  EXPECT_FLOAT_EQ(b.volume, 10.f);
  EXPECT_FLOAT_EQ(b.pitch, 0.75f);

  audio.ClearPlayed();
  EXPECT_TRUE(audio.played().empty());
}

TEST_F(SilentAudio, SoundsLastAsLongAsTheirClipAtTheirPitch) {
  struct Case {
    float pitch;
    int frames;
  };
  // The duration is the clip's length divided by the pitch: one second at pitch 2 is half a
  // second, or two frames, and at 0.5 it is two seconds, or eight.
  for (Case c : {Case{1.f, 4}, Case{2.f, 2}, Case{0.5f, 8}}) {
    SCOPED_TRACE(c.pitch);
    AudioSource* s = MakeSource("engine");
    s->clip = Second();
    s->pitch = c.pitch;
    s->Play();
    EXPECT_EQ(FramesUntilSilent(*s), c.frames);
  }
}

// The eleventh pooled sound retunes the first source: the new pitch applies
// to what still sounds on it.
TEST_F(SilentAudio, OneShotsFollowTheSourceUntilTheyEnd) {
  AudioSource* s = MakeSource("ring");
  s->PlayOneShot(Second());
  runtime.Frame();  // a quarter played
  s->pitch = 3.f;   // the remaining three quarters in one frame
  EXPECT_EQ(FramesUntilSilent(*s), 1);
}

// A clone starts silent, and both a clone and a source that sounded before
// the output was reopened keep following their fields.
TEST_F(SilentAudio, ClonesAndReopenedOutputsStillFollowTheSource) {
  // Plays a quarter of the clip, then triples the pitch: the rest ends in one frame if the sound
  // follows its source and in three if it does not. The source must be silent beforehand, because
  // isPlaying covers all of its sounds.
  auto followsPitch = [&](AudioSource& s) {
    s.pitch = 1.f;
    s.PlayOneShot(Second());
    runtime.Frame();
    s.pitch = 3.f;
    return FramesUntilSilent(s) == 1;
  };
  AudioSource* original = MakeSource("ring");
  original->clip = Second();
  original->loop = true;
  // With play on awake turned off, a clone that sounded could only have inherited the playing
  // state of its original.
  original->playOnAwake = false;
  original->Play();
  runtime.Frame();
  auto* copy = runtime.Clone(original->gameObject(), nullptr)->GetComponent<AudioSource>();
  EXPECT_TRUE(original->isPlaying());
  EXPECT_FALSE(copy->isPlaying()) << "a clone starts silent";
  EXPECT_TRUE(followsPitch(*copy));

  EXPECT_TRUE(audio.Open(AudioOutput::Silent));
  EXPECT_FALSE(original->isPlaying()) << "reopening stops what sounded";
  original->loop = false;
  EXPECT_TRUE(followsPitch(*original));
}

TEST_F(SilentAudio, StopDisableAndDestroySilenceEverySound) {
  AudioSource* s = MakeSource("skid");
  s->clip = Second();
  s->loop = true;
  s->Play();
  s->PlayOneShot(Second());
  // Twelve frames are three seconds. The one-shot ended after one, so only the loop can still be
  // heard.
  runtime.RunFrames(12);
  EXPECT_TRUE(s->isPlaying()) << "a loop sounds until stopped";
  s->Stop();
  EXPECT_FALSE(s->isPlaying());

  s->Play();
  s->PlayOneShot(Second());
  s->SetEnabled(false);
  EXPECT_FALSE(s->isPlaying());
  // Clearing the record leaves just what enabling starts: the looping clip plays again, while the
  // one-shot that was cut off does not come back.
  audio.ClearPlayed();
  s->SetEnabled(true);  // plays on enable
  ASSERT_EQ(audio.played().size(), 1u);
  EXPECT_TRUE(audio.played()[0].loop);
  EXPECT_TRUE(s->isPlaying());

  engine::testing::LogCapture log;
  s->gameObject().SetActive(false);
  EXPECT_FALSE(s->isPlaying());
  s->Play();
  EXPECT_TRUE(log.Contains(LogLevel::Warning, "\"skid\" cannot play: its audio source is disabled"));
  s->gameObject().SetActive(true);

  // The cast to a reference throws if the backend is of another type, so the test fails here
  // rather than reading a wrong object.
  auto& silent = dynamic_cast<SilentBackend&>(audio.backend());
  EXPECT_EQ(silent.sounding(), 1u);
  Destroy(&s->gameObject());
  // No frame runs after Destroy, so the sound has to stop within the call itself.
  EXPECT_EQ(silent.sounding(), 0u) << "a destroyed source falls silent at once";
}

TEST_F(SilentAudio, TemplatesPlayOnWakeUnlessTold) {
  const ClipPtr clip = Second("engine_loop");
  auto& looping = runtime.RegisterTemplate("Test/Engine", [&](SceneObject& o) {
    auto* s = o.AddComponent<AudioSource>();
    s->clip = clip;
    s->loop = true;
  });
  auto& quiet = runtime.RegisterTemplate("Test/Quiet", [&](SceneObject& o) {
    auto* s = o.AddComponent<AudioSource>();
    s->clip = clip;
    s->playOnAwake = false;
  });
  const Vec3 at(5, 0, 5);
  const Quat rot = kQuatIdentity;
  runtime.InstantiateTemplate(quiet, &at, &rot, nullptr);
  // The looping template is registered by now as well, so this also shows that building a template
  // makes no sound; only an instance does.
  EXPECT_TRUE(audio.played().empty());
  SceneObject* car = runtime.InstantiateTemplate(looping, &at, &rot, nullptr);
  ASSERT_EQ(audio.played().size(), 1u);
  EXPECT_EQ(audio.played()[0].clip, "engine_loop");
  // The instance must be placed before its source wakes, or the sound would be recorded at another
  // position.
  EXPECT_EQ(audio.played()[0].position, at);
  EXPECT_FALSE(audio.played()[0].oneShot);
  EXPECT_TRUE(car->GetComponent<AudioSource>()->isPlaying());
}

TEST_F(SilentAudio, ClipAtPointPlaysFromATemporaryObject) {
  AudioSource::PlayClipAtPoint(Second("vehicle_stop"), {7, 1, -2}, 0.8f);
  ASSERT_EQ(audio.played().size(), 1u);
  const PlayedSound& p = audio.played()[0];
  EXPECT_EQ(p.source, "One shot audio");
  EXPECT_EQ(p.position, Vec3(7, 1, -2));
  EXPECT_FLOAT_EQ(p.volume, 0.8f);
  EXPECT_TRUE(p.spatial);
  // The clip lasts four frames: the object must still exist after three and be gone after five.
  runtime.RunFrames(3);
  EXPECT_NE(SceneObject::Find("One shot audio"), nullptr);
  runtime.RunFrames(2);
  EXPECT_EQ(SceneObject::Find("One shot audio"), nullptr) << "gone once the sound ended";

  // With no clip there is no end to wait for, so no temporary object may be left behind.
  AudioSource::PlayClipAtPoint(nullptr, {0, 0, 0});
  EXPECT_EQ(SceneObject::Find("One shot audio"), nullptr);
}

TEST_F(SilentAudio, MasterVolumeStaysBetweenZeroAndOne) {
  engine::testing::LogCapture log;
  EXPECT_FLOAT_EQ(AudioListener::volume(), 1.f);
  AudioListener::SetVolume(0.3f);
  EXPECT_FLOAT_EQ(AudioListener::volume(), 0.3f);
  // Comparisons with NaN are false, so a plain clamp could let it through. It is refused and the
  // last volume stays, whereas numbers out of range are brought to the nearest bound.
  AudioListener::SetVolume(NAN);
  EXPECT_FLOAT_EQ(AudioListener::volume(), 0.3f);
  EXPECT_TRUE(log.Contains(LogLevel::Warning, "master volume is not a number"));
  AudioListener::SetVolume(4.f);
  EXPECT_FLOAT_EQ(AudioListener::volume(), 1.f);
  AudioListener::SetVolume(-1.f);
  EXPECT_FLOAT_EQ(AudioListener::volume(), 0.f);
}

TEST_F(SilentAudio, TheRecordKeepsTheLatestSounds) {
  AudioSource* s = MakeSource("gun");
  // Ten sounds more than the record holds push out shot0 to shot9, the oldest ones.
  for (size_t i = 0; i < AudioSystem::kMaxRecorded + 10; ++i)
    s->PlayOneShot(AudioClip::Create("shot" + std::to_string(i), {1, 2}, 1, 1000));
  ASSERT_EQ(audio.played().size(), AudioSystem::kMaxRecorded);
  EXPECT_EQ(audio.played().front().clip, "shot10");
}

TEST_F(SilentAudio, PlayingWithoutAClipIsHarmless) {
  engine::testing::LogCapture log;
  AudioSource* s = MakeSource("empty");
  // Neither call may start or record anything. The one-shot also logs a warning.
  s->Play();
  s->PlayOneShot(nullptr);
  EXPECT_FALSE(s->isPlaying());
  EXPECT_TRUE(audio.played().empty());
  EXPECT_TRUE(log.Contains(LogLevel::Warning, "one-shot without a clip"));
}

TEST(AudioPeers, EachPeerHasItsOwnAudio) {
  engine::testing::PeerGroup peers(2);
  // The sound and the volume change happen on peer 0 alone. Peer 1 must still have an empty record
  // and the default volume of 1 after a step, which shows that this state belongs to a peer and
  // not to the process.
  peers.Run(0, [] {
    auto* s = SceneObject::Create("host gun")->AddComponent<AudioSource>();
    s->PlayOneShot(Second());
    AudioListener::SetVolume(0.2f);
  });
  peers.Step(1);
  EXPECT_EQ(peers.Call(0, [] { return AudioSystem::Get().played().size(); }), 1u);
  EXPECT_EQ(peers.Call(1, [] { return AudioSystem::Get().played().size(); }), 0u);
  EXPECT_FLOAT_EQ(peers.Call(1, [] { return AudioListener::volume(); }), 1.f);
}

}  // namespace
