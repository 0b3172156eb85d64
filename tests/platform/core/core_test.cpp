/*
 * Checks the engine's core helpers with small worked cases: rotations, rounding, random numbers,
 * events, seams and Unicode text. Most state is local to a test, but the Random functions use a
 * generator kept per thread, and log sinks are registered with the shared Log for as long as they
 * live.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/core/event.h"
#include "platform/core/log.h"
#include "platform/core/math.h"
#include "platform/core/random.h"
#include "platform/core/seam.h"
#include "platform/core/text.h"

using namespace engine;

namespace {

void ExpectVecNear(const Vec3& a, const Vec3& b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

TEST(Euler, ComposesYawOutermost) {
  // Ry(90) * Rx(90): forward goes first down (pitch), then the yaw turns it.
  Quat q = Euler(90, 90, 0);
  ExpectVecNear(q * kVecForward, Vec3(0, -1, 0));
  // Pitch takes up from (0, 1, 0) to (0, 0, 1), and yaw then takes it to (1, 0, 0). With yaw first
  // it would end at (0, 0, 1).
  ExpectVecNear(q * kVecUp, Vec3(1, 0, 0));
  ExpectVecNear(Euler(0, 90, 0) * kVecForward, Vec3(1, 0, 0));
}

TEST(Euler, RoundTripsIntoZeroTo360) {
  const Vec3 cases[] = {{10, 20, 30}, {-10, -20, -30}, {0, 359.5f, 0}, {80, 200, 300}, {0, 0, 0}, {45, -90, 180}};
  for (const Vec3& e : cases) {
    Vec3 back = ToEuler(Euler(e));
    for (int i = 0; i < 3; ++i) {
      EXPECT_GE(back[i], 0.f);
      EXPECT_LT(back[i], 360.f);
    }
    // Same rotation, whatever the representation.
    EXPECT_LT(Angle(Euler(back), Euler(e)), 0.01f) << e.x << "," << e.y << "," << e.z;
  }
  // With pitch this far from straight up or down the angles are unambiguous, so the values
  // themselves can be pinned: -10 comes back as 360 - 10 = 350.
  ExpectVecNear(ToEuler(Euler(-10, -20, -30)), Vec3(350, 340, 330), 1e-3f);
}

// Ties go to the even side, so 1.5 and 2.5 both give 2. Rounding halves away from zero, as
// std::round does, would give 3 for 2.5.
TEST(Rounding, HalvesGoToTheEvenNeighbour) {
  const std::pair<float, int> cases[] = {{0.5f, 0},   {1.5f, 2}, {2.5f, 2},  {-0.5f, 0},
                                         {-1.5f, -2}, {2.6f, 3}, {-2.4f, -2}};
  for (auto [v, want] : cases) EXPECT_EQ(RoundToInt(v), want) << v;
}

TEST(Random, RangesAndDeterminism) {
  Rng a(7), b(7);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(a.NextU32(), b.NextU32());
  Rng r(1);
  bool sawMin = false;
  for (int i = 0; i < 10000; ++i) {
    int v = r.Range(3, 6);
    ASSERT_GE(v, 3);
    ASSERT_LT(v, 6);  // upper bound excluded
    sawMin |= v == 3;
    // Unlike the integer overload, the float one may return its upper bound.
    float f = r.Range(-1.f, 1.f);
    ASSERT_GE(f, -1.f);
    ASSERT_LE(f, 1.f);
  }
  EXPECT_TRUE(sawMin);
  EXPECT_EQ(r.Range(5, 5), 5);
  // An empty or reversed range answers with its first argument.
  EXPECT_EQ(r.Range(5, 2), 5);
}

TEST(Random, PeerGeneratorIsPerThread) {
  Random::InitState(42);
  float first = Random::Value();
  Random::InitState(42);
  std::thread other([] {
    Random::InitState(99);
    (void)Random::Value();
  });
  other.join();
  // The other thread seeded and drew between this thread's InitState(42) and this draw. Getting
  // the first value of seed 42 again shows that it used a generator of its own.
  EXPECT_EQ(Random::Value(), first);
}

TEST(Event, HandlersRunInOrderAndSurviveChangesDuringDispatch) {
  Event<int> e;
  std::vector<std::string> calls;
  // Captured by reference: the first handler is subscribed before this handle is known, and reads
  // it only when the event fires.
  Event<int>::Handle second = 0;
  e.Subscribe([&](int v) {
    calls.push_back("a" + std::to_string(v));
    e.Unsubscribe(second);                                                     // removes a later handler
    e.Subscribe([&](int w) { calls.push_back("late" + std::to_string(w)); });  // not in this dispatch
  });
  second = e.Subscribe([&](int) { calls.push_back("b"); });
  e.Subscribe([&](int) { calls.push_back("c"); });
  e.Invoke(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"a1", "c"}));
  calls.clear();
  // Clear() also drops the "late" handler that was added during the dispatch.
  e.Clear();
  e.Invoke(2);
  EXPECT_TRUE(calls.empty());
}

TEST(Event, OwnedHandlerDropsWhenOwnerGoes) {
  Event<> e;
  bool alive = true;
  int calls = 0;
  // The first function tells whether the owner is still alive. Once it says no, the next Invoke()
  // skips the handler and removes it, so Count() falls to 0.
  e.Subscribe([&] { return alive; }, [&] { ++calls; });
  e.Invoke();
  alive = false;
  e.Invoke();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(e.Count(), 0u);
}

struct ErrorCounter : LogSink {
  ErrorCounter() { Log::AddSink(this); }
  ~ErrorCounter() override { Log::RemoveSink(this); }
  void Write(LogLevel level, std::string_view message) override {
    // The message is copied into a string, since a view need not outlive the call.
    if (level == LogLevel::Error) errors.emplace_back(message);
  }
  std::vector<std::string> errors;
};

TEST(Seam, ASecondInstallIsAnErrorAndTheFirstStays) {
  ErrorCounter log;
  Seam<int(int)> twice{"twice"};
  EXPECT_FALSE(twice.installed());
  EXPECT_EQ(twice(4), 0);  // nothing installed: a value-initialised answer
  EXPECT_TRUE(twice.Install([](int v) { return v * 2; }));
  EXPECT_FALSE(twice.Install([](int v) { return v * 3; }));
  // 4 * 2 = 8 comes from the first function; the refused one would have given 12.
  EXPECT_EQ(twice(4), 8);
  ASSERT_EQ(log.errors.size(), 1u);
  EXPECT_NE(log.errors[0].find("twice"), std::string::npos);
  twice.Uninstall();
  EXPECT_TRUE(twice.Install([](int v) { return v * 3; }));
  EXPECT_EQ(twice(4), 12);
  // Installing after Uninstall() is no error, so the count stays at one.
  EXPECT_EQ(log.errors.size(), 1u);
}

TEST(Seam, AnAbsentEntryAnswersWithItsDefault) {
  // The second argument answers while nothing is installed. Here it raises 1 to 2 and returns
  // true.
  Seam<bool(int&)> withFallback{"withFallback", [](int& v) { return ++v > 1; }};
  int value = 1;
  EXPECT_TRUE(withFallback(value));
  EXPECT_EQ(value, 2);  // arguments pass by reference as declared
  bool called = false;
  Seam<void()> command{"command"};
  command();  // nothing installed: nothing happens
  command.Install([&] { called = true; });
  command();
  EXPECT_TRUE(called);
}

TEST(Text, Utf8Utf16RoundTripWithSurrogates) {
  std::string s = "Hi \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xF0\x9F\x98\x80";  // "Hi Привет 😀"
  std::u16string u = Utf8ToUtf16(s);
  // "Hi " is 3 units, the Cyrillic word 6, the space 1, and the emoji a surrogate pair of 2.
  EXPECT_EQ(u.size(), 3u + 6u + 1u + 2u);
  EXPECT_EQ(Utf16Length(s), u.size());
  EXPECT_EQ(Utf16ToUtf8(u), s);
}

TEST(Text, InvalidInputIsReplacedNeverOverread) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Each bad byte becomes its own U+FFFD (EF BF BD), so the three bytes of an encoded surrogate
  // give three of them.
  const Case cases[] = {
      {"\xC3", "\xEF\xBF\xBD"},                                  // truncated two-byte form at the end
      {"a\xE2\x82", "a\xEF\xBF\xBD\xEF\xBF\xBD"},                // truncated three-byte form
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong '/'
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {"ok", "ok"},
  };
  for (auto& c : cases) EXPECT_EQ(SanitizeUtf8(c.in), c.out);
  // Unpaired surrogates in UTF-16.
  std::u16string lone = {u'a', char16_t(0xD800), u'b', char16_t(0xDC00)};
  // The expected literal is split because the letter b would otherwise be read as one more hex
  // digit of the escape.
  EXPECT_EQ(Utf16ToUtf8(lone),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  // Odd byte count: the trailing byte is dropped.
  const uint8_t bytes[] = {'A', 0, 'B'};
  EXPECT_EQ(Utf16FromLeBytes(bytes, 3), u"A");
}

TEST(Text, TruncationKeepsWholeCharacters) {
  std::string s = "ab\xF0\x9F\x98\x80";  // two units + a surrogate pair
  // Three units would cut the surrogate pair in half, so the whole emoji goes and two units
  // remain.
  EXPECT_EQ(TruncateUtf16(s, 3), "ab");
  EXPECT_EQ(TruncateUtf16(s, 4), s);
  // Each letter takes two bytes; a limit of 3 leaves room for only one.
  EXPECT_EQ(TruncateUtf8Bytes("\xD0\x9F\xD0\x9F", 3), "\xD0\x9F");
}

TEST(Text, CaseMappingCoversCyrillic) {
  EXPECT_EQ(ToLower("SETTINGS"), "settings");
  EXPECT_EQ(ToLower("\xD0\x9D\xD0\x90\xD0\xA1\xD0\xA2\xD0\xA0\xD0\x9E\xD0\x99\xD0\x9A\xD0\x98"),
            "\xD0\xBD\xD0\xB0\xD1\x81\xD1\x82\xD1\x80\xD0\xBE\xD0\xB9\xD0\xBA\xD0\xB8");  // НАСТРОЙКИ
  EXPECT_EQ(ToUpper("\xD1\x91\xD0\xB6"), "\xD0\x81\xD0\x96");                             // ёж -> ЁЖ
  // Where the letter pairs change parity: each letter maps to its own partner and a letter already in the
  // asked case stays as it is.
  struct Pair {
    const char* upper;
    const char* lower;
  };
  // U+04C1 pairs with U+04C2, capital on the odd code, but U+04D0 pairs with U+04D1, capital on
  // the even one. U+04C0 and U+04CF lie 15 apart, so no single step or parity rule fits them all.
  for (const Pair& p : {Pair{"\xD3\x80", "\xD3\x8F"},     // Ӏ ӏ (palochka)
                        Pair{"\xD3\x81", "\xD3\x82"},     // Ӂ ӂ
                        Pair{"\xD3\x8D", "\xD3\x8E"},     // Ӎ ӎ
                        Pair{"\xD3\x90", "\xD3\x91"},     // Ӑ ӑ
                        Pair{"\xD2\xBE", "\xD2\xBF"}}) {  // Ҿ ҿ
    SCOPED_TRACE(p.upper);
    EXPECT_EQ(ToLower(p.upper), p.lower);
    EXPECT_EQ(ToLower(p.lower), p.lower);
    EXPECT_EQ(ToUpper(p.lower), p.upper);
    EXPECT_EQ(ToUpper(p.upper), p.upper);
  }
  EXPECT_TRUE(EqualsIgnoreCase("Max Players", "max players"));
}

}  // namespace
