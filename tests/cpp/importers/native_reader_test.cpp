#include <string>

#include <gtest/gtest.h>

#include "importers/import_dispatch.h"
#include "records/file_io.h"

namespace korvex {
namespace {

constexpr const char* kUnrecognized =
    "Unrecognized evaluation trial format. Expected an array of EvalTrial objects or a supported "
    "framework export.";

std::string fixture(const std::string& name) {
  return read_file_bytes(std::string(KORVEX_FIXTURES_DIR) + "/native/" + name).value();
}

TEST(NativeReader, DocumentShapes) {
  struct Case {
    const char* text;
    std::size_t trials;  // when the read succeeds
    const char* message;  // nullptr: succeeds
  };
  const Case cases[] = {
      {"[]", 0, nullptr},
      {"[1, \"x\", null, {}]", 4, nullptr},
      {"{\"trials\": []}", 0, nullptr},
      {"{\"trials\": [{}, {}], \"results\": []}", 2, nullptr},
      {"{\"trials\": {}}", 0, kUnrecognized},
      {"{\"trial\": []}", 0, kUnrecognized},
      {"\"trials\"", 0, kUnrecognized},
      {"null", 0, kUnrecognized},
  };
  for (const Case& c : cases) {
    auto trials = import_eval_data(c.text, InputFormat::Korvex);
    if (c.message == nullptr) {
      ASSERT_TRUE(trials.has_value()) << c.text << ": " << trials.error();
      EXPECT_EQ(trials->size(), c.trials) << c.text;
    } else {
      ASSERT_FALSE(trials.has_value()) << c.text;
      EXPECT_EQ(trials.error(), c.message);
    }
  }
  auto invalid = import_eval_data("[1,", InputFormat::Korvex);
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(invalid.error().rfind("Invalid JSON: ", 0), 0u);
}

TEST(NativeReader, ReadsTrialsWithTheirSourceObjects) {
  auto trials = import_eval_data(fixture("trials.json"), InputFormat::Auto);
  ASSERT_TRUE(trials.has_value()) << trials.error();
  ASSERT_EQ(trials->size(), 2u);
  const EvalTrial& first = (*trials)[0];
  EXPECT_EQ(first.trial_id, "t1");
  EXPECT_EQ(first.config_name, "A");
  EXPECT_EQ(first.cost_usd, 0.01);
  EXPECT_EQ(first.prompt_tokens, 100.0);
  ASSERT_TRUE(first.source_json.has_value());
  EXPECT_EQ(first.source_json->object().at("custom"), boost::json::value({{"kept", true}}));
  const EvalTrial& second = (*trials)[1];
  EXPECT_EQ(second.config_id, "cfg-b");
  EXPECT_EQ(second.cost_usd, 0.002);
  EXPECT_EQ(second.error_category, "timeout");

  auto wrapped = import_eval_data(fixture("wrapped_trials.json"), InputFormat::Auto);
  ASSERT_TRUE(wrapped.has_value()) << wrapped.error();
  ASSERT_EQ(wrapped->size(), 1u);
  EXPECT_EQ((*wrapped)[0].trial_id, "w1");
  EXPECT_TRUE((*wrapped)[0].passed);
}

}  // namespace
}  // namespace korvex
