// The keep/remove policy of `baseline prune`: the newest records by creation time and the pin.

#include "baseline/prune.h"

#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace korvex {
namespace {

TEST(PlanBaselinePrune, KeepsTheNewestAndThePinned) {
  using Dated = std::vector<std::pair<std::string, std::string>>;
  const Dated dated = {
      {"b", "2026-01-02"}, {"a", "2026-01-03"}, {"c", "2026-01-01"}, {"d", "2026-01-02"}};
  struct Case {
    const char* name;
    std::uint64_t keep;
    std::optional<std::string> pinned;
    std::vector<std::string> kept;
    std::vector<std::string> removed;
  };
  const Case cases[] = {
      {"keep two: newest first, equal times in the given order",
       2,
       std::nullopt,
       {"a", "b"},
       {"d", "c"}},
      {"keep none", 0, std::nullopt, {}, {"a", "b", "d", "c"}},
      {"more than there are", 9, std::nullopt, {"a", "b", "d", "c"}, {}},
      {"the pin stays wherever it stands", 1, "c", {"a", "c"}, {"b", "d"}},
      {"a pin among the newest keeps no extra record", 2, "b", {"a", "b"}, {"d", "c"}},
      {"a pin of no record changes nothing", 1, "zzz", {"a"}, {"b", "d", "c"}},
  };
  for (const Case& c : cases) {
    const PrunePlan plan = plan_baseline_prune(dated, c.keep, c.pinned);
    EXPECT_EQ(plan.kept, c.kept) << c.name;
    EXPECT_EQ(plan.removed, c.removed) << c.name;
  }
  EXPECT_TRUE(plan_baseline_prune({}, 3, "a").kept.empty());
}

}  // namespace
}  // namespace korvex
