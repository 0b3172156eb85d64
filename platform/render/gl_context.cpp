#include "platform/render/gl_context.h"

#include <atomic>

namespace engine::render {
namespace {
// rubble:shared-static context ids must be unique across every peer's thread
std::atomic<uint64_t> gNextContextId{1};
thread_local uint64_t tCurrentContext = 0;
}  // namespace

uint64_t GlContext::Current() {
  return tCurrentContext;
}
uint64_t GlContext::Begin() {
  tCurrentContext = gNextContextId.fetch_add(1);
  return tCurrentContext;
}
void GlContext::End() {
  tCurrentContext = 0;
}

}  // namespace engine::render
