// OpenAL for real, on OpenAL Soft's null output (CI has no sound card).
#include "platform/audio/openal_backend.h"

#include <AL/alext.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/audio/audio_filters.h"
#include "platform/audio/audio_listener.h"
#include "platform/audio/audio_source.h"
#include "platform/audio/audio_system.h"
#include "platform/scene/runtime.h"
#include "platform/testing/log_capture.h"
#include "platform/testing/peer_group.h"

using namespace engine;
using namespace engine::audio;

namespace {

// Read by OpenAL Soft when it first opens a device.
const bool kNullOutput = setenv("ALSOFT_DRIVERS", "null", 1) == 0;

// Ten seconds of sound at 22050 Hz, far longer than the few frames a test runs, so a source is
// still playing when its state is read. One channel, because OpenAL places only mono buffers in
// space.
ClipPtr Long(std::string name = "loop") {
  return AudioClip::Create(std::move(name), std::vector<int16_t>(22050 * 10, 1000), 1, 22050);
}

Vec3 SourceVec(ALuint s, ALenum what) {
  Vec3 v;
  alGetSource3f(s, what, &v.x, &v.y, &v.z);
  return v;
}
// Starts from zero because OpenAL leaves the output alone when the source or parameter is invalid.
// The error itself then shows in the alGetError() check at a test's end.
float SourceFloat(ALuint s, ALenum what) {
  float v = 0;
  alGetSourcef(s, what, &v);
  return v;
}
ALint SourceInt(ALuint s, ALenum what) {
  ALint v = 0;
  alGetSourcei(s, what, &v);
  return v;
}

// Members are built in declaration order, so the runtime stands before AudioSystem::Get() is asked
// for the system.
class OpenAlDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kNullOutput);
    ASSERT_TRUE(audio.Open(AudioOutput::Device));
    // Taken only after Open(), since a failed open leaves the silent backend in place and the cast
    // would give null.
    al = dynamic_cast<OpenAlBackend*>(&audio.backend());
    ASSERT_NE(al, nullptr);
  }
  AudioSource* MakeSource(const char* name, Vec3 position) {
    SceneObject* o = SceneObject::Create(name);
    o->transform().SetPosition(position);
    return o->AddComponent<AudioSource>();
  }
  RuntimeOptions Options() {
    RuntimeOptions o;
    o.fixedFrameTime = 1.f / 60.f;
    return o;
  }
  Runtime runtime{Options()};
  AudioSystem& audio = AudioSystem::Get();
  OpenAlBackend* al = nullptr;
};

TEST_F(OpenAlDevice, PlaysPositionalSoundsInOpenAlAxes) {
  EXPECT_FALSE(audio.silent());
  EXPECT_NE(audio.backend().Describe().find("OpenAL device"), std::string::npos);
  SceneObject* camera = SceneObject::Create("Camera");
  camera->transform().SetPositionAndRotation({1, 2, 3}, Euler(0, 90, 0));  // facing +x
  camera->AddComponent<AudioListener>();
  AudioListener::SetVolume(0.5f);

  AudioSource* s = MakeSource("AudioSource", {4, 5, 6});
  s->spatial = true;
  s->minDistance = 2;
  s->maxDistance = 10;
  s->volume = 3;
  s->pitch = 1.5f;
  s->PlayOneShot(Long("hit"));
  // The OpenAL values below are read after this frame, once the fields set above have had a frame
  // to reach the device. The later move and pitch change get a frame too.
  runtime.Frame();

  // Sound ids count from 1 in the order the sounds start, and SourceOf() gives the OpenAL source
  // playing that sound, or 0 if it has none.
  const ALuint src = al->SourceOf(1);
  ASSERT_NE(src, 0u);
  EXPECT_EQ(SourceInt(src, AL_SOURCE_STATE), AL_PLAYING);
  // OpenAL looks down -z where the engine looks down +z, so z changes sign: (4, 5, 6) becomes (4,
  // 5, -6).
  EXPECT_EQ(SourceVec(src, AL_POSITION), Vec3(4, 5, -6));
  EXPECT_EQ(SourceInt(src, AL_SOURCE_RELATIVE), AL_FALSE);
  EXPECT_FLOAT_EQ(SourceFloat(src, AL_GAIN), 3.f) << "volumes above 1 reach OpenAL";
  EXPECT_FLOAT_EQ(SourceFloat(src, AL_PITCH), 1.5f);
  EXPECT_FLOAT_EQ(SourceFloat(src, AL_REFERENCE_DISTANCE), 2.f);
  EXPECT_FLOAT_EQ(SourceFloat(src, AL_MAX_DISTANCE), 10.f);
  // Core OpenAL has one distance model for the whole context. Reading it from a source needs the
  // source distance model extension, which lets inverse and linear sources sound together.
  EXPECT_EQ(SourceInt(src, AL_DISTANCE_MODEL), AL_INVERSE_DISTANCE_CLAMPED);

  Vec3 position;
  alGetListener3f(AL_POSITION, &position.x, &position.y, &position.z);
  EXPECT_EQ(position, Vec3(1, 2, -3));
  float orientation[6];
  alGetListenerfv(AL_ORIENTATION, orientation);
  // The first three values are the forward vector, the last three the up vector. A yaw of 90 turns
  // (0, 0, 1) into (1, 0, 0), and index 4 is the y of up.
  EXPECT_NEAR(orientation[0], 1.f, 1e-6f);
  EXPECT_NEAR(orientation[2], 0.f, 1e-6f);
  EXPECT_NEAR(orientation[4], 1.f, 1e-6f);
  float gain = 0;
  alGetListenerf(AL_GAIN, &gain);
  // The global volume lands on the listener and not on the sources: the source above still has its
  // own gain of 3.
  EXPECT_FLOAT_EQ(gain, 0.5f);

  // The sounding one-shot follows its source.
  s->transform().SetPosition({0, 0, 9});
  s->pitch = 0.5f;
  runtime.Frame();
  EXPECT_EQ(SourceVec(src, AL_POSITION), Vec3(0, 0, -9));
  EXPECT_FLOAT_EQ(SourceFloat(src, AL_PITCH), 0.5f);

  s->Stop();
  EXPECT_EQ(al->SourceOf(1), 0u);
  // Stop() needs no frame. The id no longer leads to a source, so the state is read through the
  // name kept in src, which still exists in OpenAL.
  EXPECT_EQ(SourceInt(src, AL_SOURCE_STATE), AL_STOPPED);
  EXPECT_TRUE(audio.played().empty()) << "only the silent backend records";
  // OpenAL holds the first error until it is read, so one check at the end covers the calls before
  // it.
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(OpenAlDevice, FlatAndLinearSources) {
  AudioSource* flat = MakeSource("flat", {3, 3, 3});
  flat->clip = Long();
  flat->loop = true;
  flat->Play();
  AudioSource* linear = MakeSource("linear", {3, 3, 3});
  linear->spatial = true;
  linear->rolloffMode = AudioRolloffMode::Linear;
  linear->PlayOneShot(Long());
  runtime.Frame();

  const ALuint a = al->SourceOf(1), b = al->SourceOf(2);
  EXPECT_EQ(SourceInt(a, AL_SOURCE_RELATIVE), AL_TRUE);
  // A sound that is not spatial sits on the listener with no rolloff, so the object's place at (3,
  // 3, 3) has no effect on it.
  EXPECT_EQ(SourceVec(a, AL_POSITION), Vec3(0.f));
  EXPECT_FLOAT_EQ(SourceFloat(a, AL_ROLLOFF_FACTOR), 0.f);
  EXPECT_EQ(SourceInt(a, AL_LOOPING), AL_TRUE);
  EXPECT_EQ(SourceInt(b, AL_DISTANCE_MODEL), AL_LINEAR_DISTANCE_CLAMPED);
  EXPECT_EQ(SourceInt(b, AL_LOOPING), AL_FALSE);
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

// Takes one looping sound through three filter states, with a frame after each: low cutoff plus
// distortion, high cutoff with the distortion destroyed, then the low pass switched off. A
// rejected EFX call would show as an OpenAL error or a warning.
TEST_F(OpenAlDevice, FiltersGoThroughEfx) {
  ASSERT_TRUE(al->hasEfx());
  engine::testing::LogCapture log;
  AudioSource* s = MakeSource("Tank", {0, 0, 5});
  auto* lowPass = s->gameObject().AddComponent<AudioLowPassFilter>();
  auto* distortion = s->gameObject().AddComponent<AudioDistortionFilter>();
  lowPass->cutoffFrequency = 500;
  distortion->distortionLevel = 0.7f;
  s->clip = Long();
  s->loop = true;
  s->Play();
  runtime.Frame();
  lowPass->cutoffFrequency = 22000;  // surfaced
  Destroy(distortion);
  runtime.Frame();
  lowPass->SetEnabled(false);
  runtime.Frame();
  EXPECT_TRUE(s->isPlaying());
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
  EXPECT_EQ(log.Count(LogLevel::Warning), 0);

  // Cutoff to EFX gain at 5 kHz: open above, half power at 5 kHz, muffled below.
  EXPECT_GT(OpenAlBackend::LowPassGainHF(22000), 0.99f);
  // Half power is an amplitude of sqrt(0.5), about 0.707.
  EXPECT_NEAR(OpenAlBackend::LowPassGainHF(5000), std::sqrt(0.5f), 1e-6f);
  // 500 Hz is a tenth of 5 kHz. A second-order slope gives about (1/10)² = 0.01 there, within the
  // bound; a first-order one would give about 0.1 and fail.
  EXPECT_LT(OpenAlBackend::LowPassGainHF(500), 0.011f);
}

// More sounds than the device has sources: the oldest one-shots make room,
// loops keep theirs.
TEST_F(OpenAlDevice, ManySoundsReuseTheOldestOneShots) {
  engine::testing::LogCapture log;
  AudioSource* engineLoop = MakeSource("engine", {0, 0, 0});
  engineLoop->clip = Long();
  engineLoop->loop = true;
  engineLoop->Play();
  AudioSource* ring = MakeSource("ring", {0, 0, 0});
  const ClipPtr shot = Long("shot");
  // With the loop this makes 401 sounds, above OpenAL Soft's default of 256 sources, and all start
  // before a frame runs.
  for (int i = 0; i < 400; ++i) ring->PlayOneShot(shot);
  runtime.Frame();
  EXPECT_TRUE(engineLoop->isPlaying());
  // The loop is the oldest sound of all, so age alone must not decide which one gives way.
  EXPECT_EQ(SourceInt(al->SourceOf(1), AL_SOURCE_STATE), AL_PLAYING);
  EXPECT_TRUE(ring->isPlaying());
  EXPECT_EQ(al->SourceOf(2), 0u) << "the first one-shot gave way";
  // The loop has id 1 and the shots have 2 to 401, so this is the newest one.
  EXPECT_NE(al->SourceOf(401), 0u);
  EXPECT_EQ(log.Count(LogLevel::Warning), 0);
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

// The two volumes differ so that a shared context would show: both peers would then read the same
// gain.
TEST(OpenAlPeers, EachPeerOpensItsOwnDevice) {
  ASSERT_TRUE(kNullOutput);
  engine::testing::PeerGroup peers(2);
  for (int peer = 0; peer < 2; ++peer) {
    peers.Run(peer, [peer] {
      ASSERT_TRUE(AudioSystem::Get().Open(AudioOutput::Device));
      AudioListener::SetVolume(peer == 0 ? 0.25f : 0.75f);
      auto* s = SceneObject::Create("voice")->AddComponent<AudioSource>();
      s->PlayOneShot(Long());
    });
  }
  peers.Step(2);
  for (int peer = 0; peer < 2; ++peer) {
    peers.Run(peer, [peer] {
      auto& al = dynamic_cast<OpenAlBackend&>(AudioSystem::Get().backend());
      // Raw al calls act on whichever context is current, so the peer's own must be bound before
      // its listener and source are read.
      al.Bind();
      float gain = 0;
      alGetListenerf(AL_GAIN, &gain);
      EXPECT_FLOAT_EQ(gain, peer == 0 ? 0.25f : 0.75f);
      EXPECT_EQ(SourceInt(al.SourceOf(1), AL_SOURCE_STATE), AL_PLAYING);
    });
  }
}

TEST(OpenAlFallback, AMissingDeviceLeavesTheSilentBackend) {
  ASSERT_TRUE(kNullOutput);
  Runtime runtime;
  // Capturing starts before Open() so that the warning is caught.
  engine::testing::LogCapture log;
  AudioSystem& audio = AudioSystem::Get();
  EXPECT_FALSE(audio.Open(AudioOutput::Device, "Speakers that are not there"));
  EXPECT_TRUE(audio.silent());
  EXPECT_TRUE(log.Contains(LogLevel::Warning, "did not open; sounds are silent"));
  SceneObject::Create("gun")->AddComponent<AudioSource>()->PlayOneShot(Long("shot"));
  // The silent backend records a sound as it is played; no frame has run here.
  ASSERT_EQ(audio.played().size(), 1u);
  EXPECT_EQ(audio.played()[0].clip, "shot");
}

}  // namespace
