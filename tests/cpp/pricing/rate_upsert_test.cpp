/*
 * Tests upsert_rate_entry, which merges one rate object into a list of JSON catalogue entries and
 * returns the new list. Each case is written as JSON text. entries() parses an array into values,
 * and text_of() writes values back compactly, so results are compared as text with key order
 * included. A second check reparses the original text to show that the input list is left as it
 * was.
 */
#include "pricing/rate_upsert.h"

#include <vector>

#include <gtest/gtest.h>

#include "records/json_text.h"
#include "records/json_writer.h"

namespace korvex {
namespace {

std::vector<boost::json::value> entries(std::string_view text) {
  const auto document = read_json_document(text);
  EXPECT_TRUE(document.has_value()) << text;
  const auto& array = document->as_array();
  return {array.begin(), array.end()};
}

std::string text_of(const std::vector<boost::json::value>& values) {
  boost::json::array array(values.begin(), values.end());
  return to_json_text(array, false);
}

// Dereferences without a check, so every new_entry text must parse as an object.
boost::json::object entry(std::string_view text) {
  return read_json_document(text)->as_object();
}

struct UpsertCase {
  const char* name;
  const char* existing;
  const char* new_entry;
  const char* expected;
};

// An entry matches when its model and provider equal the new entry's after trimming white space, a
// no-break space included, and Unicode lower-casing. The first match is overwritten in place: it
// takes the new spellings, a null member removes its key, and other keys keep their order. Without
// a match, the new entry is appended minus its null members. A new entry without a provider
// matches only a missing, non-string or blank provider, and that provider is kept. Non-object
// entries never match and stay in place.
TEST(UpsertRateEntry, Cases) {
  const std::vector<UpsertCase> cases = {
      {"update in place, keeping other keys and replacing the names",
       R"([{"model":"x"},{"provider":"OpenAI ","model":"GPT-4o","note":"mine","promptUsdPerMillion":5}])",
       R"({"provider":"openai","model":"gpt-4o","promptUsdPerMillion":2.5,"lastUpdated":"2026-10-12"})",
       R"([{"model":"x"},{"provider":"openai","model":"gpt-4o","note":"mine","promptUsdPerMillion":2.5,"lastUpdated":"2026-10-12"}])"},
      {"null removes a key and the rest keep their order",
       R"([{"model":"m","provider":"p","a":1,"cachedPromptUsdPerMillion":0.5,"b":2,"c":3}])",
       R"({"model":"m","provider":"p","cachedPromptUsdPerMillion":null,"reasoningUsdPerMillion":null})",
       R"([{"model":"m","provider":"p","a":1,"b":2,"c":3}])"},
      {"appended copy leaves out null members",
       R"([{"model":"a","provider":"p"},{"model":"b","provider":"p"}])",
       R"({"model":"c","provider":"p","cachedPromptUsdPerMillion":null,"promptUsdPerMillion":1})",
       R"([{"model":"a","provider":"p"},{"model":"b","provider":"p"},{"model":"c","provider":"p","promptUsdPerMillion":1}])"},
      {"no provider matches only a missing, non-string or blank provider",
       R"([{"model":"m","provider":"p"},{"model":"m","provider":7,"k":1}])",
       R"({"model":"M ","v":2})",
       R"([{"model":"m","provider":"p"},{"model":"M ","provider":7,"k":1,"v":2}])"},
      {"entries that are not objects are skipped and kept",
       R"([3,"m",null,{"model":"m","provider":"p"}])", R"({"model":"m","provider":"p","v":1})",
       R"([3,"m",null,{"model":"m","provider":"p","v":1}])"},
      {"only the first of two matching entries is updated",
       R"([{"model":"m","provider":"p"},{"model":"m","provider":"p"}])",
       R"({"model":"m","provider":"p","v":1})",
       R"([{"model":"m","provider":"p","v":1},{"model":"m","provider":"p"}])"},
      {"empty list", "[]", R"({"model":"m","provider":"p","v":null})",
       R"([{"model":"m","provider":"p"}])"},
      {"Unicode case and white space", R"([{"model":"\u00c9CLAIR","provider":"\u00a0Acme"}])",
       R"({"model":"éclair","provider":"acme","v":1})",
       R"([{"model":"éclair","provider":"acme","v":1}])"},
  };
  for (const UpsertCase& c : cases) {
    const std::vector<boost::json::value> existing = entries(c.existing);
    const auto result = upsert_rate_entry(existing, entry(c.new_entry));
    EXPECT_EQ(text_of(result), text_of(entries(c.expected))) << c.name;
    EXPECT_EQ(text_of(existing), text_of(entries(c.existing))) << c.name << ": input changed";
  }
}

}  // namespace
}  // namespace korvex
