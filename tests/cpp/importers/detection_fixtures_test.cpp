// What each kind of file is read as: a table of files shaped like the tools'
// real output, each with the format detected and the trials read, or the
// refusal that says what the file looks like; and the reading of a growing
// file line by line against the reading of the whole file so far.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "importers/followed_lines.h"
#include "importers/format_detection.h"
#include "importers/import_dispatch.h"
#include "importers/input_files.h"
#include "importers/input_format.h"
#include "records/json_text.h"
#include "streamed_comparison.h"
#include "system/file_io.h"
#include "trial_printing.h"

namespace korvex {
namespace {

std::string fixture_path(std::string_view name) {
  return std::string(KORVEX_FIXTURES_DIR) + "/" + std::string(name);
}

std::string fixture_text(std::string_view name) {
  return read_file_bytes(fixture_path(name)).value();
}

constexpr std::string_view kNoMember =
    ": Unrecognized evaluation trial format: read as Korvex trials, but no element holds a trial "
    "member (trialId, configId, configName, model, passed, costUsd, promptTokens, "
    "completionTokens or taskId); the first is ";
constexpr std::string_view kExpected =
    ". Expected an array of EvalTrial objects or a supported framework export.";

std::string no_member(std::string_view path, std::string_view first) {
  return std::string(path) + std::string(kNoMember) + std::string(first) + std::string(kExpected);
}

TEST(DetectionFixtures, EachFileIsReadAsWhatItIsOrRefusedSayingWhatItLooksLike) {
  struct Case {
    std::string_view name;
    std::string_view format;  // as detected; empty for a file refused before detection
    std::size_t trials;       // when it is read
    std::string refusal;      // empty: read; the path is the fixture's
  };
  const std::string dir = fixture_path("detection") + "/";
  const Case cases[] = {
      // promptfoo's JSON Lines output, and the bare list jq '.results.results' writes.
      {"promptfoo_results.jsonl", "promptfoo", 20, ""},
      {"promptfoo_results_array.json", "promptfoo", 5, ""},
      {"langsmith_runs.jsonl", "langsmith", 4, ""},
      {"otel_collector_traces.jsonl", "opentelemetry", 2, ""},
      // Pretty-printed documents one after another, read document by document.
      {"spans_one_after_another.json", "opentelemetry", 2, ""},
      // Pretty-printed lists one after another: their elements joined.
      {"arrays_one_after_another.json", "korvex", 5, ""},
      {"native_trials.jsonl", "korvex", 6, ""},
      {"braintrust_records.jsonl", "braintrust", 3, ""},
      {"trials.csv", "csv", 3, ""},
      // A header alone, plain or promptfoo's CSV output: no trial, but a CSV all the same.
      {"header_only.csv", "csv", 0, ""},
      {"promptfoo_csv_header_only.csv", "csv", 0, ""},
      // Log lines printed among the JSON Lines are passed over.
      {"promptfoo_results_after_log_lines.jsonl", "promptfoo", 20, ""},
      {"empty_list.json", "korvex", 0, ""},
      // Lists that hold no trial.
      {"no_trial_members.json", "korvex", 0,
       no_member(dir + "no_trial_members.json", "an object holding foo")},
      {"langsmith_partial_dump.json", "korvex", 0,
       no_member(dir + "langsmith_partial_dump.json",
                 "an object holding id, name, start_time, end_time, inputs, outputs")},
      // The Python console span exporter: its ids under "context".
      {"console_exporter_spans.json", "opentelemetry", 2, ""},
      {"otel_metrics_and_logs.jsonl", "korvex", 0,
       dir + "otel_metrics_and_logs.jsonl: Unrecognized evaluation trial format: this holds "
             "OpenTelemetry metrics or log records but no span; Korvex reads traces "
             "(resourceSpans), one trial per trace: export the traces instead"},
      {".deepeval-cache.json", "korvex", 0,
       dir + ".deepeval-cache.json: Unrecognized evaluation trial format: this is DeepEval's "
             "metric cache (.deepeval-cache.json), not a test run; read the test run DeepEval "
             "saves in .deepeval/.latest_test_run.json instead"},
      // Files that are not text.
      {"results.zip", "", 0,
       dir + "results.zip is a zip archive, not an evaluation export: unpack it first"},
      {"results.jsonl.gz", "", 0,
       dir + "results.jsonl.gz is a gzip archive, not an evaluation export: unpack it first"},
      {"nul_bytes.json", "", 0,
       dir + "nul_bytes.json is a binary file (a NUL byte at offset 19), not an evaluation "
             "export: give the JSON, JSON Lines or CSV file the evaluation wrote"},
      {"windows1252.csv", "", 0,
       dir + "windows1252.csv is not UTF-8 text: the byte at offset 28 (0xE9) is not valid UTF-8; "
             "Korvex reads UTF-8 (convert it from the encoding it was saved in, e.g. iconv -f "
             "WINDOWS-1252 -t UTF-8)"},
  };
  for (const Case& c : cases) {
    const std::string path = dir + std::string(c.name);
    if (!c.format.empty()) {
      EXPECT_EQ(
          input_format_name(detect_input_format(fixture_text("detection/" + std::string(c.name)))),
          c.format)
          << c.name;
    }
    std::vector<std::string> warnings;
    const EvalLoadResult loaded = load_eval_files({path}, InputFormat::Auto, warnings);
    if (c.refusal.empty()) {
      ASSERT_TRUE(loaded) << c.name << ": " << loaded.error().message;
      EXPECT_EQ(loaded->size(), c.trials) << c.name;
    } else {
      ASSERT_FALSE(loaded) << c.name;
      EXPECT_EQ(loaded.error(), (LoadError{LoadError::Stage::Refused, c.refusal})) << c.name;
    }
  }
}

TEST(DetectionFixtures, AFormatGivenThatTheFileIsNotSaysWhatKorvexSees) {
  const std::string path = fixture_path("detection/trials.csv");
  std::vector<std::string> warnings;
  const EvalLoadResult loaded = load_eval_files({path}, InputFormat::Promptfoo, warnings);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message,
            "Invalid JSON: expected value at line 1 column 1 (read as promptfoo, the format "
            "given; Korvex sees a csv export of 3 trials in it: give the format csv or auto)");
  // Read as promptfoo, native trials give nothing: the count names the file and both formats.
  EXPECT_EQ(
      zero_trials_message({fixture_path("detection/native_trials.jsonl")}, InputFormat::Promptfoo),
      "Input file yielded 0 evaluation trials: " + fixture_path("detection/native_trials.jsonl") +
          " (read as promptfoo, the format given; Korvex sees a korvex export of 6 trials "
          "in it: give the format korvex or auto). Check file format or contents.");
  EXPECT_EQ(zero_trials_message({fixture_path("detection/empty_list.json")}, InputFormat::Auto),
            "Input file yielded 0 evaluation trials: " + fixture_path("detection/empty_list.json") +
                " read as korvex. Check file format or contents.");
}

TEST(DetectionFixtures, LogLinesAmongJsonLinesArePassedOverWithOneWarning) {
  const std::string path = fixture_path("detection/promptfoo_results_after_log_lines.jsonl");
  std::vector<std::string> warnings;
  const EvalLoadResult loaded = load_eval_files({path}, InputFormat::Auto, warnings);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded->size(), 20u);
  EXPECT_EQ(warnings, std::vector<std::string>{
                          path + ": 2 lines are not JSON and were passed over (first: line 1 "
                                 "\"Starting evaluation, 20 tests\")"});
  // Given its format, the file reads alike.
  warnings.clear();
  const EvalLoadResult given = load_eval_files({path}, InputFormat::Promptfoo, warnings);
  ASSERT_TRUE(given) << given.error().message;
  EXPECT_EQ(given->size(), 20u);
  EXPECT_EQ(warnings.size(), 1u);
}

TEST(DetectionFixtures, AHeaderAloneYieldsNoTrialReadAsCsv) {
  for (const char* name :
       {"detection/header_only.csv", "detection/promptfoo_csv_header_only.csv"}) {
    EXPECT_EQ(zero_trials_message({fixture_path(name)}, InputFormat::Auto),
              "Input file yielded 0 evaluation trials: " + fixture_path(name) +
                  " read as csv. Check file format or contents.");
  }
}

// A format given for a file of another shape whose elements carry nothing its reader takes is
// refused, saying what Korvex sees, instead of reading every element as a failed trial.
TEST(DetectionFixtures, AFormatGivenThatTakesNothingFromTheFileIsRefused) {
  struct Case {
    std::string_view name;
    InputFormat format;
    std::string_view refusal;  // after the path
  };
  const Case cases[] = {
      {"langsmith_runs.jsonl", InputFormat::Promptfoo,
       ": Unrecognized evaluation trial format: no element holds a member the promptfoo reader "
       "takes (provider, prompt, response, success, ...) (read as promptfoo, the format given; "
       "Korvex sees a langsmith export of 4 trials in it: give the format langsmith or auto)"},
      {"langsmith_runs.jsonl", InputFormat::Braintrust,
       ": Unrecognized evaluation trial format: no element holds a member the braintrust reader "
       "takes (scores, metrics, experiment_id, experimentId, ...) (read as braintrust, the format "
       "given; Korvex sees a langsmith export of 4 trials in it: give the format langsmith or "
       "auto)"},
      {"langsmith_runs.jsonl", InputFormat::Deepeval,
       ": Unrecognized evaluation trial format: no element holds a member the deepeval reader "
       "takes (test_results, testCases, testRunData, metricsData, ...) (read as deepeval, the "
       "format given; Korvex sees a langsmith export of 4 trials in it: give the format langsmith "
       "or auto)"},
      {"native_trials.jsonl", InputFormat::Langsmith,
       ": Unrecognized evaluation trial format: no element holds a member the langsmith reader "
       "takes (run_type, runType, runs, child_runs, ...) (read as langsmith, the format given; "
       "Korvex sees a korvex export of 6 trials in it: give the format korvex or auto)"},
      {"promptfoo_results_array.json", InputFormat::Csv,
       ": Unrecognized evaluation trial format: the file is JSON, not a CSV table (read as csv, "
       "the format given; Korvex sees a promptfoo export of 5 trials in it: give the format "
       "promptfoo or auto)"},
  };
  for (const Case& c : cases) {
    const std::string path = fixture_path("detection/" + std::string(c.name));
    std::vector<std::string> warnings;
    const EvalLoadResult loaded = load_eval_files({path}, c.format, warnings);
    ASSERT_FALSE(loaded) << c.name << " as " << input_format_name(c.format);
    EXPECT_EQ(loaded.error(), (LoadError{LoadError::Stage::Refused, path + std::string(c.refusal)}))
        << c.name;
  }
  // Given its own format, each file reads.
  std::vector<std::string> warnings;
  EXPECT_TRUE(load_eval_files({fixture_path("detection/langsmith_runs.jsonl")},
                              InputFormat::Langsmith, warnings));
  EXPECT_TRUE(load_eval_files({fixture_path("detection/promptfoo_results.jsonl")},
                              InputFormat::Promptfoo, warnings));
  EXPECT_TRUE(load_eval_files({fixture_path("detection/trials.csv")}, InputFormat::Csv, warnings));
}

// The trials without the sources they were read from, which a line read on
// its own keeps or not as the whole file would.
TrialList without_sources(TrialList trials) {
  for (EvalTrial& trial : trials) trial.source_json.reset();
  return trials;
}

// At each complete line, the trials read line by line equal the trials the
// whole-file import reads from the lines written so far.
TEST(FollowedLines, AtEachLineTheTrialsAreWhatTheWholeFileSoFarGives) {
  const char* fixtures[] = {
      "detection/promptfoo_results.jsonl",
      "detection/native_trials.jsonl",
      "detection/langsmith_runs.jsonl",
      "detection/otel_collector_traces.jsonl",
      "detection/braintrust_records.jsonl",
      "detection/trials.csv",
      "promptfoo/output_file.jsonl",
      "mixed/g_otel.jsonl",
      "followed/braintrust_spans_with_merge.jsonl",
      "followed/otel_console_spans.json",
  };
  for (const char* name : fixtures) {
    const std::string text = fixture_text(name);
    FollowedLines lines(InputFormat::Auto);
    TrialList followed;
    TrialList last_read;
    std::size_t start = 0;
    std::size_t number = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      ASSERT_NE(end, std::string::npos) << name;
      lines.add_line(std::string_view(text).substr(start, end - start));
      start = end + 1;
      ++number;
      FollowedLines::Update update = lines.take();
      if (update.restart) followed.clear();
      for (EvalTrial& trial : update.trials) followed.push_back(std::move(trial));
      const std::string_view so_far = std::string_view(text).substr(0, start);
      if (only_json_whitespace(so_far)) continue;
      const auto whole = import_eval_bytes(so_far, InputFormat::Auto);
      // A CSV header alone is no table yet, nor a document still being written: the trials
      // stay those of the last reading that read.
      if (!whole) {
        EXPECT_EQ(written(without_sources(followed)), written(last_read))
            << name << " line " << number << ": " << whole.error();
        continue;
      }
      last_read = without_sources(*whole);
      EXPECT_EQ(written(without_sources(followed)), written(last_read))
          << name << " line " << number;
    }
    EXPECT_FALSE(followed.empty()) << name;
  }
}

// A format given by name is kept, and promptfoo's ids count the file's
// results, not a line's.
TEST(FollowedLines, SyntheticIdsCountTheFilesRecords) {
  FollowedLines lines(InputFormat::Auto);
  const std::string result = R"({"provider": "openai:gpt-4o", "prompt": {"raw": "p"}})";
  const std::string named = R"({"id": "promptfoo-0", "provider": "x", "prompt": {"raw": "p"}})";
  for (const std::string& line : {result, std::string(" "), result, named}) lines.add_line(line);
  EXPECT_EQ(lines.format(), InputFormat::Promptfoo);
  const FollowedLines::Update update = lines.take();
  ASSERT_EQ(update.trials.size(), 3u);
  EXPECT_EQ(update.trials[0].trial_id, "promptfoo-0");
  EXPECT_EQ(update.trials[1].trial_id, "promptfoo-1");
  // An id of the export's own stays, even where it looks like one made up.
  EXPECT_EQ(update.trials[2].trial_id, "promptfoo-0");
}

}  // namespace
}  // namespace korvex
