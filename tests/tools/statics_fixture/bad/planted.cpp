// Every variable in this file is a shared mutable static and must be found.
#include <functional>
#include <vector>

int gFrameCounter = 0;
static std::vector<int> sCache;
// "const" here is what they point at or hold; the variables themselves change.
const char* gLastMap = "Flat";
static std::vector<const char*> sSeen;
std::function<void(const int&)> gOnHit;
constinit int gTicks = 0;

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
