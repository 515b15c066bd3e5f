// Inputs the fuzz targets under fuzz/ found faults with, kept as ordinary
// tests. The raw inputs are in tests/fixtures/regressions/, where the fuzz
// runs replay them.

#include <gtest/gtest.h>

#include "importers/input_files.h"

namespace korvex {
namespace {

// A "*" in the pattern matched a "*" in the name as a plain character, so
// "*" did not match "*bv" and "*.json" did not match "*x.json".
TEST(FuzzRegressions, PatternStarIsAWildcardAgainstAStarInTheName) {
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  };
  const Case cases[] = {
      {"*bv", "*", true},  {"*x.json", "*.json", true}, {"**", "*", true},
      {"*", "?*?", false}, {"a*b", "a*", true},         {"*a", "?a", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wildcard_match(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
  }
}

}  // namespace
}  // namespace korvex
