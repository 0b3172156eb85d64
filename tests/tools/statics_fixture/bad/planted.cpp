// Every variable in this file is a shared mutable static and must be found.
#include <vector>

int gFrameCounter = 0;
static std::vector<int> sCache;

namespace game {
namespace {
float lastDamage{1.5f};
}
struct Registry {
  static Registry* instance;
  static inline int count = 0;
};
Registry* Registry::instance = nullptr;

int NextId() {
  static int next = 0;
  return ++next;
}
}  // namespace game
