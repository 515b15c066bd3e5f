// Imports build the parsed document in an arena that lives only as long as
// the import; readers may move parts of the document into the trials. Every
// JSON value a trial keeps must be on the heap, not in the (gone) arena.

#include <string>

#include <gtest/gtest.h>
#include <boost/json/storage_ptr.hpp>

#include "importers/import_dispatch.h"
#include "system/file_io.h"

namespace korvex {
namespace {

TEST(ImportArena, TrialsKeepNoValueOfTheDocument) {
  const boost::json::storage_ptr heap;
  std::size_t with_metadata = 0;
  for (const char* fixture :
       {"/native/trials.json", "/native/wrapped_trials.json", "/promptfoo/output_file.json",
        "/braintrust/experiment_records.json", "/braintrust/fetch_events.json",
        "/deepeval/test_results.json", "/deepeval/test_run_camel.json", "/langsmith/runs_flat.json",
        "/otel/otlp_traces.json", "/mixed/g_otel.jsonl"}) {
    const std::string text = read_file_bytes(std::string(KORVEX_FIXTURES_DIR) + fixture).value();
    const auto trials = import_eval_bytes(text, InputFormat::Auto);
    ASSERT_TRUE(trials.has_value()) << fixture << ": " << trials.error();
    ASSERT_FALSE(trials->empty()) << fixture;
    for (const EvalTrial& trial : *trials) {
      if (trial.metadata) {
        ++with_metadata;
        EXPECT_EQ(trial.metadata->storage().get(), heap.get()) << fixture;
      }
      if (const auto* source = trial.source_json ? trial.source_json->if_object() : nullptr) {
        EXPECT_EQ(source->storage().get(), heap.get()) << fixture;
      }
    }
  }
  EXPECT_GT(with_metadata, 0u);
}

}  // namespace
}  // namespace korvex
