// The streamed import of native trials (JSON Lines line by line, a JSON
// array element by element, a followed file's line by itself) against the
// import that parses the whole text: same trials, same written form, over
// a table of shapes and thousands of generated and damaged texts. Also the
// CSV reader's two ways of splitting a row.

#include "importers/native_stream.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../records/json_test_documents.h"
#include "importers/csv_reader.h"
#include "streamed_comparison.h"

namespace korvex {
namespace {

using testing_json::DocumentMaker;

class ListSink final : public TrialSink {
 public:
  void add(EvalTrial&& trial) override { trials.push_back(std::move(trial)); }
  TrialList trials;
};

struct Streamed {
  NativeImport outcome;
  TrialList trials;
};

Streamed stream(std::string_view bytes, InputFormat format) {
  const std::string buffer = padded(bytes);
  ListSink sink;
  const NativeImport outcome = import_native_streamed(buffer, format, false, sink);
  if (outcome == NativeImport::Other) {
    EXPECT_TRUE(sink.trials.empty());
  }
  return {outcome, std::move(sink.trials)};
}

// Whatever the streamed import reads, the whole-text import of the bytes
// reads alike, and writes alike.
::testing::AssertionResult imports_alike(std::string_view bytes, InputFormat format) {
  const Streamed streamed = stream(bytes, format);
  if (streamed.outcome != NativeImport::Imported) return ::testing::AssertionSuccess();
  return whole_text_reads(bytes, format, streamed.trials);
}

constexpr InputFormat kFormats[] = {InputFormat::Auto, InputFormat::Korvex};

std::string nested(int arrays) {
  return R"({"configId": "c", "deep": )" + std::string(arrays, '[') + std::string(arrays, ']') +
         "}";
}

TEST(NativeStream, ShapesItReadsAndShapesItLeaves) {
  const std::string a = R"({"taskId": "t1", "configId": "c", "costUsd": "0.50", "passed": 1})";
  const std::string b =
      R"({"task_id": 7, "config_id": "d", "cost_usd": 1e-3, "costUsd": null, "metadata": )"
      R"({"k": [1, 2.50, -0.0]}, "steps": [{"step": "s", "costUsd": 2}], "x": "\u00e9\ud83d\ude00"})";
  const std::string run = R"({"run_type": "llm", "id": "r"})";
  const std::string promptfoo = R"({"provider": "openai:gpt-4o", "prompt": {"raw": "p"}})";
  const std::string otlp = R"({"resourceSpans": []})";
  struct Case {
    std::string text;
    NativeImport outcome;  // with automatic detection
  };
  const Case cases[] = {
      {a + "\n" + b + "\n", NativeImport::Imported},
      {"\n \r\n" + a + "\r\n\r\n" + b + "\r\n" + a, NativeImport::Imported},
      {"[" + a + "," + b + "]", NativeImport::Imported},
      {" [\n  " + a + " ,\n\t" + b + "\n ]\n\n", NativeImport::Imported},
      {a + "\n" + otlp, NativeImport::Imported},
      {"[" + nested(125) + "," + a + "]", NativeImport::Imported},
      {nested(126) + "\n" + a, NativeImport::Imported},
      // Left to another reader, or to the whole-text import.
      {a, NativeImport::Other},
      {a + "\n\n \n", NativeImport::Other},
      {"[]", NativeImport::Other},
      {"[1, " + a + "]", NativeImport::Other},
      {"[" + run + ", " + a + "]", NativeImport::Other},
      {run + "\n" + a, NativeImport::Other},
      {promptfoo + "\n" + a, NativeImport::Other},
      // A bare list of promptfoo results is promptfoo's.
      {"[" + promptfoo + ", " + a + "]", NativeImport::Other},
      {"{\"trials\": [" + a + "]}", NativeImport::Other},
      {"\xC2\xA0" + a + "\n" + b, NativeImport::Other},
      {"[" + a + ", \"x\\udc00\" \xFF]", NativeImport::Other},
      {otlp + "\n" + otlp, NativeImport::Declined},
      {a + "\n" + b + "\n{\"x\": }", NativeImport::Declined},
      {a + "\n[1]", NativeImport::Declined},
      {"[" + a + ", 2]", NativeImport::Declined},
      {"[" + a + ", " + b + "] x", NativeImport::Declined},
      {"[" + a + ", " + b, NativeImport::Declined},
      {"[" + a + " " + b + "]", NativeImport::Declined},
      {"[" + a + ", " + b + ",]", NativeImport::Declined},
      {"[" + a + ", " + nested(126) + "]", NativeImport::Declined},
      {a + "\n" + nested(127), NativeImport::Declined},
      {"[" + a + ", {\"n\": 1e400}]", NativeImport::Declined},
  };
  for (const Case& c : cases) {
    for (const InputFormat format : kFormats) {
      EXPECT_TRUE(imports_alike(c.text, format)) << c.text;
    }
    EXPECT_EQ(stream(c.text, InputFormat::Auto).outcome, c.outcome) << c.text;
  }
  // Every format but auto and korvex is another reader's.
  EXPECT_EQ(stream(a + "\n" + b, InputFormat::Promptfoo).outcome, NativeImport::Other);
  EXPECT_EQ(stream("[" + a + "]", InputFormat::Csv).outcome, NativeImport::Other);
}

// Native trials: the members the reader looks at, with values drawn from
// edge cases, among members it never reads.
class TrialMaker {
 public:
  explicit TrialMaker(std::uint32_t seed) : values_(seed) {}

  std::string trial() {
    std::vector<std::string> members;
    const auto maybe = [&](const char* key, std::vector<std::string> options) {
      const std::size_t at = pick(options.size() + 1);
      if (at < options.size()) members.push_back(std::string("\"") + key + "\": " + options[at]);
    };
    maybe("taskId", {R"("t1")", "0", "\"\"", number(), "null"});
    maybe("task_id", {R"("t2")", "false"});
    maybe("configId", {R"("cfg")", number(), "true", "[1]"});
    maybe("config_name", {R"("n")"});
    maybe("model", {R"("gpt-4o")", "null"});
    maybe("costUsd", {number(), R"("0.25")", R"("nan")", "true", "null"});
    maybe("cost_usd", {number()});
    maybe("passed", {"true", "false", "0", "\"\"", "[]"});
    maybe("durationMs", {number(), "\"12\""});
    maybe("promptTokens", {number()});
    maybe("errorCategory", {R"("timeout")", "\"\"", "0"});
    maybe("metadata", {values_.value(1), "null"});
    maybe("steps", {"[{\"step\": \"s\", \"costUsd\": " + number() + "}, 3]", "[]", "{}"});
    maybe("extra", {values_.value(2)});
    // Members in any order, and now and then one twice.
    for (std::size_t i = members.size(); i > 1; --i) std::swap(members[i - 1], members[pick(i)]);
    if (!members.empty() && pick(8) == 0) members.push_back(members[pick(members.size())]);
    std::string out = "{";
    for (std::size_t i = 0; i < members.size(); ++i) out += (i ? ", " : "") + members[i];
    return out + "}";
  }

  std::string document() {
    const std::size_t n = 2 + pick(4);
    std::string out = pick(2) == 0 ? "[" : "";
    const bool array = !out.empty();
    for (std::size_t i = 0; i < n; ++i) {
      if (array) {
        out += (i ? ",\n " : "\n ") + trial();
      } else {
        out += trial() + (pick(4) ? "\n" : "\r\n\n");
      }
    }
    return array ? out + "\n]\n" : out;
  }

  std::string mutate(std::string text) { return values_.mutate(std::move(text)); }

 private:
  std::string number() { return testing_json::kNumbers[pick(testing_json::kNumbers.size())]; }
  std::size_t pick(std::size_t n) { return values_.pick(n); }

  DocumentMaker values_;
};

TEST(NativeStream, GeneratedAndDamagedTextsImportAlike) {
  TrialMaker maker(3030);
  int imported = 0;
  for (int i = 0; i < 3000; ++i) {
    // Valid texts (some numbers drawn are not), then damage.
    std::string text = maker.document();
    while (!import_eval_data(text, InputFormat::Korvex)) text = maker.document();
    const std::string damaged = maker.mutate(text);
    if (stream(text, InputFormat::Auto).outcome == NativeImport::Imported) ++imported;
    for (const InputFormat format : kFormats) {
      ASSERT_TRUE(imports_alike(text, format)) << text;
      ASSERT_TRUE(imports_alike(damaged, format)) << damaged;
    }
  }
  // Every valid text is streamed but the few whose first element another
  // format claims.
  EXPECT_GT(imported, 2500);
}

// A followed file's line is imported as "[" + line + "]": read_native_line
// gives what that import gives whenever it gives anything.
TEST(NativeStream, FollowedLinesReadAsTheirOneElementDocument) {
  TrialMaker maker(77);
  std::vector<std::string> lines = {R"({"configId": "c"} )",
                                    R"( {"run_type": "llm"})",
                                    R"({"configId": "c"}, {"configId": "d"})",
                                    "5",
                                    "[]",
                                    R"({"a": 1e400})",
                                    "{\"a\": \"\xFF\"}",
                                    nested(126),
                                    nested(125)};
  for (int i = 0; i < 2000; ++i) {
    lines.push_back(maker.trial());
    lines.push_back(maker.mutate(maker.trial()));
  }
  int read = 0;
  for (const std::string& line : lines) {
    for (const InputFormat format : kFormats) {
      const auto trial = read_native_line(line, format);
      if (!trial) continue;
      ++read;
      const auto whole = import_eval_bytes("[" + line + "]", format);
      ASSERT_TRUE(whole.has_value()) << line;
      ASSERT_EQ(whole->size(), 1u) << line;
      EvalTrial expected = whole->front();
      expected.source_json.reset();
      EXPECT_EQ(*trial, expected) << line;
    }
  }
  EXPECT_GT(read, 1500);
  EXPECT_FALSE(read_native_line(R"({"configId": "c"})", InputFormat::Langsmith));
}

// Rows without a quote are split into views of the text, rows with one by
// split_csv_line: quoting every cell of a table changes none of its trials.
TEST(CsvRows, QuotedAndBareCellsReadAlike) {
  DocumentMaker random(5);
  const std::vector<std::string> cells = {"",
                                          " ",
                                          "cfg",
                                          " gpt-4o ",
                                          "TRUE",
                                          "Yes",
                                          "pass",
                                          "0",
                                          "1",
                                          "no",
                                          "0.25",
                                          "1e3",
                                          "12ms",
                                          "-3",
                                          "x y",
                                          "\xC2\xA0"
                                          "a\xC2\xA0",
                                          "\xC3\xA9t\xC3\xA9",
                                          "K\xE2\x84\xAA",
                                          "\t7\t"};
  const std::vector<std::string> headers = {"config",  "model",         "passed", "cost", "task_id",
                                            "latency", "prompt_tokens", "vendor", "name"};
  for (int round = 0; round < 300; ++round) {
    const std::size_t columns = 1 + random.pick(headers.size());
    std::string bare;
    std::string quoted;
    for (std::size_t c = 0; c < columns; ++c) {
      bare += (c ? "," : "") + headers[c];
      quoted += (c ? "," : "") + headers[c];
    }
    for (std::size_t row = 0, rows = 1 + random.pick(5); row < rows; ++row) {
      bare += "\n";
      quoted += "\n";
      // Rows may be short or long; two cells at least, so that no row is blank unquoted.
      const std::size_t width = 2 + random.pick(columns + 1);
      for (std::size_t c = 0; c < width; ++c) {
        const std::string& cell = cells[random.pick(cells.size())];
        bare += (c ? "," : "") + cell;
        quoted += (c ? ",\"" : "\"") + cell + "\"";
      }
    }
    EXPECT_EQ(read_csv_trials(bare), read_csv_trials(quoted)) << bare;
  }
}

}  // namespace
}  // namespace korvex
