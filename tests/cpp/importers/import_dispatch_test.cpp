#include "importers/import_dispatch.h"

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "importers/format_detection.h"
#include "importers/input_format.h"
#include "records/json_text.h"
#include "records/json_writer.h"
#include "records/text_width.h"

namespace korvex {
namespace {

constexpr const char* kUnrecognized = "Unrecognized evaluation trial format: ";

TEST(ParseInputFormat, AcceptsExactNamesOnly) {
  const std::pair<const char*, InputFormat> accepted[] = {
      {"auto", InputFormat::Auto},           {"promptfoo", InputFormat::Promptfoo},
      {"langsmith", InputFormat::Langsmith}, {"braintrust", InputFormat::Braintrust},
      {"deepeval", InputFormat::Deepeval},   {"csv", InputFormat::Csv},
      {"korvex", InputFormat::Korvex},       {"opentelemetry", InputFormat::Opentelemetry},
      {"otel", InputFormat::Opentelemetry},
  };
  for (const auto& [name, format] : accepted) EXPECT_EQ(parse_input_format(name), format) << name;

  for (const char* refused : {"OTEL", "Auto", " csv", "csv ", "", "json"}) {
    EXPECT_EQ(parse_input_format(refused).error(),
              std::string("Unknown format \"") + refused +
                  "\". Use one of: auto, promptfoo, langsmith, braintrust, deepeval, csv, korvex, "
                  "opentelemetry.");
  }
}

TEST(ImportEvalData, ParseFailuresAndTheNativeFallback) {
  struct Case {
    const char* text;
    InputFormat format;
    const char* message_prefix;
  };
  const Case cases[] = {
      {"", InputFormat::Auto, "Invalid JSON: "},
      {"   ", InputFormat::Auto, "Invalid JSON: "},
      // Detected from the trimmed text but parsed as given: the no-break space is not JSON.
      {"\xC2\xA0{\"records\":[]}", InputFormat::Auto, "Invalid JSON: "},
      {"model,cost\ngpt,1\n", InputFormat::Promptfoo, "Invalid JSON: "},
      {"{\"trials\":{}}", InputFormat::Auto, kUnrecognized},
      {"{\"results\":[{\"prompt\":{\"label\":\"p\"},\"provider\":\"\"}]}", InputFormat::Auto,
       kUnrecognized},
      {"42", InputFormat::Korvex, kUnrecognized},
  };
  for (const Case& c : cases) {
    auto result = import_eval_data(c.text, c.format);
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(result.error().rfind(c.message_prefix, 0), 0u) << c.text << " -> " << result.error();
  }
}

TEST(ImportEvalData, ErrorPositionsCountTheUntrimmedText) {
  // The error names the place in the text as the user has it, leading lines included.
  const auto auto_result = import_eval_data("\n\n  {\"a\": tru}", InputFormat::Auto);
  const auto native_result = import_eval_data("\n\n  {\"a\": tru}", InputFormat::Korvex);
  ASSERT_FALSE(auto_result.has_value());
  ASSERT_FALSE(native_result.has_value());
  EXPECT_EQ(auto_result.error(), native_result.error());
  EXPECT_NE(auto_result.error().find("line 3"), std::string::npos) << auto_result.error();
}

// An export cut short, with junk after it or with a number out of range opens like JSON and is
// reported with its JSON fault and place, never read as a CSV table, commas and line feeds or not.
TEST(ImportEvalData, DamagedJsonExportsAreJsonFaultsNotTables) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"{\"results\": [\n  {\"prompt\": {\"raw\": \"a,b\"},\n   \"provider\": \"p\",",
       "Invalid JSON: EOF while parsing an object at line 3 column 20"},
      {"[{\"configId\": \"a\", \"passed\": true}]\nmodel,cost\n",
       "Invalid JSON: trailing characters at line 2 column 1"},
      {"[{\"configId\": \"a\",\n  \"costUsd\": 1E+400}]",
       "Invalid JSON: number out of range at line 2 column 20"},
      // JSON Lines copied while they were written: the last line is cut inside its object.
      {"{\"configId\": \"a\", \"passed\": true}\n\n{\"configId\": \"a\", \"pas",
       "Invalid JSON: line 3 is incomplete: the file ends inside its JSON object (it was cut "
       "short, perhaps while it was being written); remove that line or read the file again once "
       "it is complete"},
      {"{\"configId\": \"a\"}\n{\"configId\": \"b\"}\n{\"configId\": [1,\n",
       "Invalid JSON: line 3 is incomplete: the file ends inside its JSON object (it was cut "
       "short, perhaps while it was being written); remove that line or read the file again once "
       "it is complete"},
      // A damaged line that is not the last, or a last line that is wrong rather than cut, is
      // the JSON fault it is, at its place in that line (read as one document, the text only
      // had "trailing characters" after its first line).
      {"{\"configId\": \"a\"}\n{\"configId\": \"a\"\n{\"configId\": \"b\"}\n",
       "Invalid JSON: EOF while parsing an object at line 2 column 17"},
      {"{\"configId\": \"a\"}\n{\"configId\": tru}\n",
       "Invalid JSON: expected value at line 2 column 14"},
      {"{\"configId\": \"a\"}\n{\"configId\": \"a\", \"costUsd\": 1e999}\n",
       "Invalid JSON: number out of range at line 2 column 35"},
      {"{\"configId\": \"a\"}\n[1, 2]\n", "Invalid JSON Lines: line 2 is not a JSON object"},
  };
  for (const Case& c : cases) {
    const auto result = import_eval_data(c.text, InputFormat::Auto);
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(result.error(), c.message) << c.text;
    const auto bytes = import_eval_bytes(c.text, InputFormat::Auto);
    ASSERT_FALSE(bytes.has_value()) << c.text;
    EXPECT_EQ(bytes.error(), c.message) << c.text;
  }
}

TEST(ImportEvalData, ReadsEachFormatsDocument) {
  auto empty = import_eval_data("[]", InputFormat::Auto);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());

  auto native = import_eval_data("\n [{\"configId\":\"a\",\"costUsd\":2}, 5]\n", InputFormat::Auto);
  ASSERT_TRUE(native.has_value());
  ASSERT_EQ(native->size(), 2u);
  EXPECT_EQ((*native)[0].config_id, "a");
  EXPECT_EQ((*native)[0].cost_usd, 2.0);
  EXPECT_EQ((*native)[1].config_id, "");

  // An explicit format skips detection: this document would be detected as native.
  auto promptfoo = import_eval_data("[{\"provider\":\"openai:gpt-4o\"}]", InputFormat::Promptfoo);
  ASSERT_TRUE(promptfoo.has_value());
  ASSERT_EQ(promptfoo->size(), 1u);
  EXPECT_EQ((*promptfoo)[0].provider, "openai");
  EXPECT_EQ((*promptfoo)[0].trial_id, "promptfoo-0");
}

TEST(ImportEvalData, JsonLinesAreReadLikeAnArrayInEveryJsonFormat) {
  const char* lines =
      "{\"provider\":\"openai:gpt-4o\",\"prompt\":{\"label\":\"p\"},\"success\":true}\n"
      "\n"
      "{\"provider\":\"openai:gpt-4o\",\"prompt\":{\"label\":\"p\"},\"success\":false}\n";
  {
    auto trials = import_eval_data(lines, InputFormat::Promptfoo);
    ASSERT_TRUE(trials.has_value()) << trials.error();
    ASSERT_EQ(trials->size(), 2u);
    EXPECT_EQ((*trials)[0].config_id, "openai:gpt-4o@p");
    EXPECT_TRUE((*trials)[0].passed);
    EXPECT_FALSE((*trials)[1].passed);
    EXPECT_EQ((*trials)[1].trial_id, "promptfoo-1");
  }
  for (InputFormat format : {InputFormat::Auto, InputFormat::Korvex}) {
    auto native = import_eval_data("{\"configId\":\"a\"}\r\n{\"configId\":\"b\"}\n", format);
    ASSERT_TRUE(native.has_value()) << native.error();
    ASSERT_EQ(native->size(), 2u);
    EXPECT_EQ((*native)[1].config_id, "b");
  }

  // A broken line keeps the message for the whole text.
  auto broken = import_eval_data("{\"configId\":\"a\"}\n{\"configId\":}\n", InputFormat::Korvex);
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().rfind("Invalid JSON: ", 0), 0u);
}

TEST(ImportEvalBytes, GivesWhatTheDecodedTextGives) {
  struct Case {
    const char* bytes;
    InputFormat format;
  };
  const Case cases[] = {
      {"[{\"trialId\":\"caf\xC3\xA9\"}]", InputFormat::Auto},  // valid: read as they are
      {"[{\"trialId\":\"a\xFF\xC3\"}]", InputFormat::Auto},    // invalid inside a string
      {"[{\"trialId\":\"a\xFF\"}]", InputFormat::Korvex},
      {"[{\"provider\":\"x\xE2\x82\"}]", InputFormat::Promptfoo},
      {"[1,\xFF", InputFormat::Auto},  // the error counts the decoded text
      {"\xFF[1]", InputFormat::Auto},
      {"model,cost\ngpt\xFF,1\n", InputFormat::Auto},  // CSV reads decoded cells
      {"model,cost\ngpt\xFF,1\n", InputFormat::Csv},
      {"{\"a\":1}\n{\"b\":\"\xC0\"}\n", InputFormat::Auto},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(import_eval_bytes(c.bytes, c.format),
              import_eval_data(decode_utf8_lossy(c.bytes), c.format))
        << c.bytes;
  }
  auto decoded = import_eval_bytes("[{\"trialId\":\"a\xFF\"}]", InputFormat::Auto);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->at(0).trial_id, "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace korvex

namespace korvex {
namespace {

// The collector's file exporter writes one {"resourceSpans": [...]} request per
// line; spans of one trace may land on different lines and must stay one trace.
TEST(ImportEvalData, CollectorJsonLinesAreOneTraceExport) {
  std::ifstream file(std::string(KORVEX_FIXTURES_DIR) + "/otel/otlp_traces.json");
  const std::string whole((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto document = parse_json_text(whole);
  ASSERT_TRUE(document.has_value());

  // One line per span, each wrapped in its own resource and scope.
  std::string lines;
  for (const auto& resource : document->at("resourceSpans").as_array()) {
    for (const auto& scope : resource.at("scopeSpans").as_array()) {
      for (const auto& span : scope.at("spans").as_array()) {
        boost::json::object scope_entry{{"spans", boost::json::array{span}}};
        boost::json::object resource_entry{{"scopeSpans", boost::json::array{scope_entry}}};
        boost::json::object request{{"resourceSpans", boost::json::array{resource_entry}}};
        lines += to_json_text(request, false) + "\n";
      }
    }
  }
  ASSERT_EQ(detect_input_format(lines), InputFormat::Opentelemetry);
  const auto from_lines = import_eval_data(lines, InputFormat::Auto);
  const auto from_document = import_eval_data(whole, InputFormat::Auto);
  ASSERT_TRUE(from_lines.has_value()) << from_lines.error();
  ASSERT_TRUE(from_document.has_value());
  ASSERT_FALSE(from_document->empty());
  ASSERT_EQ(from_lines->size(), from_document->size());
  for (std::size_t i = 0; i < from_lines->size(); ++i) {
    EXPECT_EQ((*from_lines)[i].config_id, (*from_document)[i].config_id);
    EXPECT_EQ((*from_lines)[i].cost_usd, (*from_document)[i].cost_usd);
    EXPECT_EQ((*from_lines)[i].steps.has_value(), (*from_document)[i].steps.has_value());
    if ((*from_lines)[i].steps) {
      EXPECT_EQ((*from_lines)[i].steps->size(), (*from_document)[i].steps->size());
    }
  }
  // A line that is not an export request keeps the lines apart: they are not merged.
  EXPECT_EQ(detect_input_format(lines + "{\"x\":1}\n"), InputFormat::Korvex);
}

}  // namespace
}  // namespace korvex
