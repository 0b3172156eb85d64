#pragma once
// The player's settings as gameplay reads them. The settings screen writes
// them when it applies its stored preferences; until then they keep the
// values a program starts with.

class SettingsManager {
 public:
  // Debris shown by plate destruction: 0 disabled, 1 reduced, 2 ultra.
  static inline constinit thread_local int DebrisQuality = 0;
};
