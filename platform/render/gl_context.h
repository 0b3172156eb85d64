#pragma once
// Bookkeeping of the GL context current on this thread: GPU objects remember
// the context that made them, so one made by a context that has gone (an
// earlier window in the same process) is made again, never reused or freed
// through the wrong context.
#include <cstdint>

namespace engine::render {

class GlContext {
 public:
  // Id of the live context current on this thread, 0 when none.
  static uint64_t Current();
  // A fresh id for a newly created context, made current on this thread.
  static uint64_t Begin();
  static void End();
};

// A new 2D texture with linear filtering and clamped edges (targets, shadow maps), left bound.
uint32_t NewTargetTexture(int internalFormat, int width, int height, int format, int type);

}  // namespace engine::render
