#pragma once
// Game time (scaled by timeScale) and real time of the current peer. The
// runtime advances it once per frame and once per physics step.
namespace engine {

class Time {
 public:
  // Inside a physics step these report the fixed step, as game code expects.
  static float deltaTime();
  static float time();
  static float unscaledDeltaTime();
  static float unscaledTime();
  static float realtimeSinceStartup();
  static float fixedDeltaTime();
  static float fixedTime();
  static float timeScale();
  static int frameCount();
  static bool inFixedTimeStep();
  static double timeAsDouble();
  static double realtimeAsDouble();

  static void SetTimeScale(float scale);
  static void SetFixedDeltaTime(float step);

  // Written by the runtime only.
  struct State {
    double time = 0, unscaledTime = 0, realtime = 0, fixedTime = 0;
    float deltaTime = 0, unscaledDeltaTime = 0;
    float fixedDeltaTime = 0.02f;
    float timeScale = 1.f;
    int frameCount = 0;
    bool inFixedStep = false;
  };
  static State& Mutable();
};

}  // namespace engine
