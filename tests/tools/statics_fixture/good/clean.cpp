// Nothing here may be reported.
#include <functional>
#include <string>
#include <vector>

constexpr int kMax = 20;
// The pointer is const as well as the characters, so the variable can't be pointed at another
// string.
const char* const kName = "rubble";
thread_local int tCounter = 0;
constinit thread_local int tTicks = 0;
thread_local std::function<void(const int&)> tOnHit;
const std::vector<const char*> kMaps = {"Flat"};
static thread_local std::vector<int> tCache;
namespace fs_alias = std;
using Names = std::vector<std::string>;
static_assert(kMax > 0);
void Declared(int a);
static int Helper(int a) { return a + 1; }
extern int declaredElsewhere;
auto const kLambda = [](int x) { static_assert(sizeof(x) == 4); return x; };

namespace game {
enum class Kind { A, B };
struct Thing {
  static constexpr int kLimit = 4;
  // Declared here and defined after the struct, where thread_local is repeated; every thread has
  // its own pointer.
  static thread_local Thing* instance;
  static const std::string& Name();
  static Thing Make() { return {}; }
  int field = 0;
  std::string text{"x"};
};
thread_local Thing* Thing::instance = nullptr;

// rubble:shared-static the process-wide device; opened once for every peer
static int sDevice = 0;

int Use() {
  static constexpr int kTable[] = {1, 2, 3};
  static const std::string kText = "t";
  // Static in lifetime yet one per thread, so a write on one thread doesn't reach another.
  static thread_local int perPeer = 0;
  int local = kTable[0];
  for (int i = 0; i < 3; ++i) local += i;
  // The declaration is text inside a string literal, so no variable notCode exists.
  const auto s = "static int notCode = 0;";
  return local + perPeer + int(kText.size()) + sDevice + (s ? 1 : 0);
}
}  // namespace game
