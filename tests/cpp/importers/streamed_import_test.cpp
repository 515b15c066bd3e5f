// The streamed import of promptfoo results (a results document element by
// element, JSON Lines line by line) against the import that parses the whole
// text: same trials, same errors, over every fixture and thousands of
// generated and damaged exports. The streamed import is what files get
// (their bytes come with the padding it needs); texts without padding take
// the whole-text import, so both are compared through import_eval_bytes.

#include "importers/streamed_import.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../records/json_test_documents.h"
#include "importers/import_dispatch.h"
#include "importers/input_files.h"
#include "records/json_stream.h"
#include "streamed_comparison.h"
#include "system/file_io.h"
#include "system/mapped_file.h"

namespace korvex {
namespace {

using testing_json::DocumentMaker;

// Whatever the streamed import reads, the whole-text import of the bytes
// reads alike; what it leaves, the whole-text import reads anyway.
::testing::AssertionResult imports_alike(std::string_view bytes, InputFormat format) {
  const std::string buffer = padded(bytes);
  const auto streamed = import_streamed(buffer, format).trials;
  if (!streamed) return ::testing::AssertionSuccess();
  return whole_text_reads(bytes, format, *streamed);
}

constexpr InputFormat kFormats[] = {InputFormat::Auto, InputFormat::Promptfoo};

TEST(StreamedImport, FixturesImportAlike) {
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(std::string(KORVEX_FIXTURES_DIR))) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = read_file_bytes(entry.path().string()).value();
    for (const InputFormat format : kFormats) {
      EXPECT_TRUE(imports_alike(bytes, format)) << entry.path();
    }
  }
}

// Native trials read one at a time draw the warnings of the whole-text import about values read
// by a default, but only where the streamed trials are the text's: a text left to the whole-text
// import (a single line, a last line cut short) gets them from that import alone.
TEST(StreamedImport, WarnsOnlyForTrialsItVouchesFor) {
  class DiscardingSink final : public TrialSink {
   public:
    void add(EvalTrial&&) override {}
  };
  const std::string odd = R"({"configId": "a", "passed": "ok", "costUsd": "$1"})";
  const std::string plain = R"({"configId": "a", "passed": "0"})";
  const struct {
    std::string text;
    bool streamed;
  } cases[] = {
      {odd + "\n" + plain + "\n", true},
      {"[" + odd + ", " + plain + "]", true},
      {odd + "\n", false},
      {odd + "\n" + plain + "\n{\"configId\": ", false},
  };
  for (const auto& c : cases) {
    DiscardingSink sink;
    std::vector<std::string> warnings;
    EXPECT_EQ(import_streamed_into(padded(c.text), InputFormat::Auto, false, sink, &warnings),
              c.streamed)
        << c.text;
    std::vector<std::string> whole;
    if (c.streamed) ASSERT_TRUE(import_eval_bytes(c.text, InputFormat::Auto, &whole)) << c.text;
    EXPECT_EQ(warnings, whole) << c.text;
    EXPECT_EQ(warnings.size(), c.streamed ? 2u : 0u) << c.text;
  }
}

TEST(StreamedImport, ShapesItReadsAndShapesItLeaves) {
  // One line each, so that they also make JSON Lines.
  const std::string result =
      R"({"provider": "openai:gpt-4o", "prompt": {"label": "p"}, "success": true, "cost": 0.5, )"
      R"("testIdx": 1, "testCase": {"vars": {"q": "x"}}})";
  const std::string other =
      R"({"provider": {"id": "anthropic:messages:c-3"}, "prompt": "raw", )"
      R"("gradingResult": {"pass": false}, "response": {"tokenUsage": {"prompt": 3}}, "id": "r2"})";
  struct Case {
    std::string text;
    bool streamed;  // read by the streamed import itself
  };
  const Case cases[] = {
      {"{\"results\": [" + result + ", " + other + "]}", true},
      {"{\"evalId\": \"e\", \"results\": {\"version\": 3, \"results\": [" + result + "]}}", true},
      {"\n  {\"results\": [" + other + "]}\n\n", true},
      {result + "\n" + other + "\n", true},
      // A member given twice counts as its last value, down to the members read one by one.
      {R"({"results": [{"provider": {"id": "a:b"}, "provider": "c:d", "prompt": {"label": "l", )"
       R"("label": ""}, "tokenUsage": {"prompt": 1}, "tokenUsage": {"completion": 2}, )"
       R"("response": {"tokenUsage": {"completionDetails": {"reasoning": 3}}, "tokenUsage": 4}, )"
       R"("testCase": {"description": "x"}, "testCase": 5, "score": 1, "score": "0.2"}]})",
       true},
      {result + "\r\n\n" + other + "\r\n" + result, true},
      // Left to the whole-text import: a bare array of results among them.
      {"[" + result + "]", false},
      {"{\"results\": []}", false},
      {"{\"results\": [1, 2]}", false},
      {"{\"table\": {\"body\": []}, \"results\": {\"results\": [" + result + "]}}", false},
      {"{\"results\": {\"results\": [" + result + "]}, \"trials\": []}", false},
      {"{\"results\": [" + result + "], \"results\": []}", false},
      {result + "\n", false},
      {"\xC2\xA0{\"results\": [" + result + "]}", false},
      {R"({"resourceSpans": [], "prompt": "p", "provider": "x"})"
       "\n"
       R"({"resourceSpans": [], "prompt": "p", "provider": "x"})",
       false},
      {"{\"results\": [" + result + ", {\"a\": 1e400}]}", false},
      // Numbers out of range in members the reader leaves out: by their exponent, and by
      // their digits alone.
      {"{\"results\": [" + result + ", {\"vars\": {\"n\": -2e-400}}]}", false},
      {"{\"results\": [" + result + ", {\"vars\": [1" + std::string(320, '0') + "]}]}", false},
      {"{\"results\": [" + result + ", {\"vars\": 0." + std::string(330, '0') + "1}]}", false},
      {"{\"results\": [" + result + ", {\"vars\": 0." + std::string(280, '0') + "1}]}", true},
      {"{\"results\": [" + result + "]} trailing", false},
      {result + "\n{\"provider\": \"x\", \"prompt\": 1,}\n", false},
  };
  for (const Case& c : cases) {
    for (const InputFormat format : kFormats) {
      EXPECT_TRUE(imports_alike(c.text, format)) << c.text;
    }
    const std::string buffer = padded(c.text);
    EXPECT_EQ(import_streamed(buffer, InputFormat::Auto).trials.has_value(), c.streamed) << c.text;
  }
}

// Results of every shape the reader looks at, with the values that matter
// drawn from edge cases, among members it never reads.
class ExportMaker {
 public:
  explicit ExportMaker(std::uint32_t seed) : values_(seed) {}

  std::string result() {
    std::vector<std::string> members;
    const auto maybe = [&](const char* key, std::vector<std::string> options) {
      const std::size_t at = pick(options.size() + 1);
      if (at < options.size()) members.push_back(std::string("\"") + key + "\": " + options[at]);
    };
    maybe("provider", {R"("openai:gpt-4o")", R"("")", R"({"id": "anthropic:messages:c-3"})",
                       R"({"label": "local", "config": {}})", "3"});
    maybe("prompt",
          {R"({"label": "v1", "raw": "text"})", R"({"id": "p2"})", R"("raw")", R"({"label": ""})"});
    maybe("success", {"true", "false", "null", "\"yes\""});
    maybe("gradingResult", {R"({"pass": true, "reason": "r"})", R"({"pass": 0})", "[]"});
    maybe("score", {number(), R"("0.8")"});
    maybe("cost", {number(), R"("0.25")", "null"});
    maybe("latencyMs", {number(), "true"});
    maybe("metrics", {"{\"cost\": " + number() + ", \"latencyMs\": " + number() +
                      ", \"tokenUsage\": {\"prompt\": " + number() + "}}"});
    maybe("tokenUsage", {"{\"prompt\": " + number() + ", \"completionTokens\": " + number() +
                             ", \"cached\": 1, \"reasoning\": 0}",
                         "{}", "null"});
    maybe("response", {"{\"output\": \"o\", \"tokenUsage\": {\"prompt\": 5, \"completion\": " +
                       number() + ", \"completionDetails\": {\"reasoning\": 4}}}"});
    maybe("testIdx", {"0", "7", number(), "\"3\""});
    maybe("testCase", {"{\"vars\": " + values_.value(2) + ", \"description\": \"d\"}",
                       R"({"description": ""})"});
    maybe("id", {R"("0f3a")", "0", "\"\"", "12"});
    maybe("vars", {values_.value(1)});
    maybe("error", {"null", R"("timeout")"});
    // Members in any order, and now and then one twice.
    for (std::size_t i = members.size(); i > 1; --i) std::swap(members[i - 1], members[pick(i)]);
    if (!members.empty() && pick(8) == 0) members.push_back(members[pick(members.size())]);
    std::string out = "{";
    for (std::size_t i = 0; i < members.size(); ++i) out += (i ? ", " : "") + members[i];
    return out + "}";
  }

  std::string document() {
    const std::size_t n = 1 + pick(4);
    std::string list;
    for (std::size_t i = 0; i < n; ++i) list += (i ? ",\n" : "\n") + result();
    switch (pick(3)) {
      case 0:
        return "{\"evalId\": \"e\", \"results\": [" + list + "], \"config\": " + values_.value(2) +
               "}";
      case 1:
        return "{\"results\": {\"version\": 3, \"results\": [" + list + "], \"stats\": {}}}";
      default: {
        std::string lines;
        for (std::size_t i = 0; i < n + 1; ++i) lines += result() + (pick(4) ? "\n" : "\n\n");
        return lines;
      }
    }
  }

  std::string mutate(std::string text) { return values_.mutate(std::move(text)); }

 private:
  std::string number() { return testing_json::kNumbers[pick(testing_json::kNumbers.size())]; }
  std::size_t pick(std::size_t n) { return values_.pick(n); }

  DocumentMaker values_;
};

TEST(StreamedImport, GeneratedAndDamagedExportsImportAlike) {
  ExportMaker maker(4412);
  int streamed = 0;
  for (int i = 0; i < 3000; ++i) {
    // Valid exports (the promptfoo reader fails on nothing else), then damage.
    std::string text = maker.document();
    while (!import_eval_data(text, InputFormat::Promptfoo)) text = maker.document();
    const std::string damaged = maker.mutate(text);
    if (import_streamed(padded(text), InputFormat::Promptfoo).trials) ++streamed;
    for (const InputFormat format : kFormats) {
      ASSERT_TRUE(imports_alike(text, format)) << text;
      ASSERT_TRUE(imports_alike(damaged, format)) << damaged;
    }
  }
  // Some valid exports hold what only the whole-text import reads (numbers
  // beyond the double range, lone surrogates); the rest must be streamed.
  EXPECT_GT(streamed, 2000);
}

// Files go through the streamed import, which hands back the pages of a
// large file as it reads and reads the file again when it leaves it to the
// whole-text import: the outcome is the whole-text import's either way.
TEST(StreamedImport, LargeFilesLoadAsTheirBytesImport) {
  // A few hundred different results that it reads, repeated.
  ExportMaker maker(99);
  std::vector<std::string> results;
  while (results.size() < 300) {
    const std::string result = maker.result();
    if (import_streamed(padded("{\"results\": [" + result + "]}"), InputFormat::Promptfoo).trials) {
      results.push_back(result);
    }
  }
  std::string list;
  for (std::size_t i = 0; list.size() < (std::size_t{9} << 20); ++i) {
    list += (list.empty() ? "\n" : ",\n") + results[i % results.size()];
  }
  const std::string valid = "{\"results\": {\"version\": 3, \"results\": [" + list + "]}}\n";
  const std::string cases[] = {
      valid,
      // Declined only at the end, after most pages were handed back.
      valid + "trailing",
      "{\"results\": {\"version\": 3, \"results\": [" + list + ", {\"a\": 1e400}]}}",
      "{\"results\": [" + list + "], \"results\": 1}",
  };
  const auto directory =
      std::filesystem::temp_directory_path() / ("korvex-streamed-" + std::to_string(::getpid()));
  std::filesystem::create_directories(directory);
  const std::string path = (directory / "export.json").string();
  for (const std::string& text : cases) {
    std::ofstream(path, std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
    const auto expected = import_eval_bytes(text, InputFormat::Auto);
    std::vector<std::string> warnings;
    const EvalLoadResult loaded = load_eval_files({path}, InputFormat::Auto, warnings);
    if (expected) {
      ASSERT_TRUE(loaded) << text.substr(text.size() - 40);
      EXPECT_TRUE(*loaded == *expected);
    } else {
      ASSERT_FALSE(loaded) << text.substr(text.size() - 40);
      EXPECT_EQ(loaded.error().message,
                file_import_failure(path, text, InputFormat::Auto, expected.error()));
    }
  }
  std::filesystem::remove_all(directory);
}

// A mapped file cut short by another process halfway through its streamed
// import (here by the sink, at the hundredth trial): the import ends, with
// trials or without, and the mapping says the file changed.
TEST(StreamedImport, FileCutShortHalfwayEndsTheImport) {
  std::string results;
  std::string lines;
  for (int i = 0; i < 20000; ++i) {
    const std::string index = std::to_string(i);
    results += (i > 0 ? "," : "") + std::string(R"({"provider": {"id": "openai:gpt-4o"}, )") +
               R"("success": true, "cost": 0.001, "testIdx": )" + index + "}";
    lines += R"({"trialId": "r)" + index +
             R"(", "configId": "c", "passed": true})"
             "\n";
  }
  const std::string texts[] = {R"({"results": [)" + results + "]}", lines};

  class CuttingSink final : public TrialSink {
   public:
    explicit CuttingSink(std::string path) : path_(std::move(path)) {}
    void add(EvalTrial&&) override {
      if (++count_ == 100) cut = ::truncate(path_.c_str(), 1000) == 0;
    }
    bool cut = false;

   private:
    std::string path_;
    int count_ = 0;
  };

  const auto directory = std::filesystem::temp_directory_path() /
                         ("korvex-streamed-cut-" + std::to_string(::getpid()));
  std::filesystem::create_directories(directory);
  const std::string path = (directory / "export.json").string();
  for (const std::string& text : texts) {
    std::ofstream(path, std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
    const auto mapped = MappedFile::open(path, json_stream_padding);
    ASSERT_TRUE(mapped);
    CuttingSink sink(path);
    import_streamed_into(mapped->text(), InputFormat::Auto, true, sink);
    EXPECT_TRUE(sink.cut) << text.substr(0, 20);
    EXPECT_TRUE(mapped->changed()) << text.substr(0, 20);
  }
  std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace korvex
