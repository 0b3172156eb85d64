/*
 * Holds one set of clock values per thread and hands them out through static getters. The values
 * are written through Mutable(), while the two setters clamp what they store.
 */
#include "platform/core/time.h"

#include <algorithm>

namespace engine {
namespace {
thread_local Time::State tTime;
}

float Time::deltaTime() {
  // In a physics step the fixed values stand in, so the same game code works in both kinds of
  // update.
  return tTime.inFixedStep ? tTime.fixedDeltaTime : tTime.deltaTime;
}
float Time::time() {
  return float(tTime.inFixedStep ? tTime.fixedTime : tTime.time);
}
float Time::unscaledDeltaTime() {
  return tTime.unscaledDeltaTime;
}
float Time::unscaledTime() {
  return float(tTime.unscaledTime);
}
float Time::realtimeSinceStartup() {
  return float(tTime.realtime);
}
float Time::fixedDeltaTime() {
  return tTime.fixedDeltaTime;
}
float Time::fixedTime() {
  return float(tTime.fixedTime);
}
float Time::timeScale() {
  return tTime.timeScale;
}
int Time::frameCount() {
  return tTime.frameCount;
}
bool Time::inFixedTimeStep() {
  return tTime.inFixedStep;
}
double Time::timeAsDouble() {
  return tTime.time;
}
double Time::realtimeAsDouble() {
  return tTime.realtime;
}
void Time::SetTimeScale(float scale) {
  tTime.timeScale = std::max(0.f, scale);
}
void Time::SetFixedDeltaTime(float step) {
  // Keeps the step positive: 0 or a negative value becomes 0.0001 s.
  tTime.fixedDeltaTime = std::max(1e-4f, step);
}
Time::State& Time::Mutable() {
  return tTime;
}

}  // namespace engine
