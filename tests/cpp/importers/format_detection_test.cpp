#include "importers/format_detection.h"

#include <string>

#include <gtest/gtest.h>

#include "importers/input_format.h"

namespace korvex {
namespace {

const char* format_name(InputFormat format) {
  switch (format) {
    case InputFormat::Auto:
      return "auto";
    case InputFormat::Promptfoo:
      return "promptfoo";
    case InputFormat::Langsmith:
      return "langsmith";
    case InputFormat::Braintrust:
      return "braintrust";
    case InputFormat::Deepeval:
      return "deepeval";
    case InputFormat::Csv:
      return "csv";
    case InputFormat::Korvex:
      return "korvex";
    case InputFormat::Opentelemetry:
      return "opentelemetry";
  }
  return "?";
}

TEST(DetectInputFormat, ObjectDocuments) {
  struct Case {
    const char* text;
    InputFormat expected;
  };
  const Case cases[] = {
      {R"({"results":[{"prompt":{"label":"p"},"provider":"openai:gpt-4o"}]})",
       InputFormat::Promptfoo},
      // An empty provider text is not truthy: no later test holds, so native.
      {R"({"results":[{"prompt":{"label":"p"},"provider":""}]})", InputFormat::Korvex},
      {R"({"results":[{"provider":"x"}],"records":[]})", InputFormat::Braintrust},
      {R"({"results":[],"test_results":[]})", InputFormat::Deepeval},
      {R"({"results":[1],"table":{"body":[]}})", InputFormat::Promptfoo},
      {R"({"table":{"body":{}}})", InputFormat::Korvex},
      {R"({"table":[],"test_results":[]})", InputFormat::Deepeval},
      {R"({"test_results":[],"resourceSpans":[]})", InputFormat::Deepeval},
      {R"({"resourceSpans":[],"spans":[]})", InputFormat::Opentelemetry},
      {R"({"spans":[],"runs":[]})", InputFormat::Opentelemetry},
      {R"({"spans":{},"runs":[]})", InputFormat::Langsmith},
      {R"({"runs":[],"records":[]})", InputFormat::Langsmith},
      {R"({"runs":{},"records":[]})", InputFormat::Braintrust},
      {R"({"records":[]})", InputFormat::Braintrust},
      {R"({"records":null})", InputFormat::Korvex},
      {R"({"trials":[]})", InputFormat::Korvex},
      {R"({})", InputFormat::Korvex},
      // promptfoo's output file nests the results list one level deeper.
      {R"({"evalId":"e","results":{"version":3,"results":[]}})", InputFormat::Promptfoo},
      {R"({"results":{"results":[{"provider":"p"}]},"records":[]})", InputFormat::Braintrust},
      {R"({"results":{"results":[]},"trials":[]})", InputFormat::Korvex},
      {R"({"results":{"results":{}}})", InputFormat::Korvex},
      // DeepEval's camelCase test run, bare or wrapped, and Braintrust's fetch answer.
      {R"({"testCases":[],"testPassed":0})", InputFormat::Deepeval},
      {R"({"testRunData":{"testCases":[{"name":"t"}]}})", InputFormat::Deepeval},
      {R"({"testRunData":{"testCases":{}}})", InputFormat::Korvex},
      {R"({"events":[{"id":"e1"}],"cursor":null})", InputFormat::Braintrust},
      {R"({"records":[],"testCases":[]})", InputFormat::Braintrust},
      {R"({"trials":[],"events":[]})", InputFormat::Korvex},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(format_name(detect_input_format(c.text)), format_name(c.expected)) << c.text;
  }
}

TEST(DetectInputFormat, ArrayDocumentsLookAtTheFirstElement) {
  struct Case {
    const char* text;
    InputFormat expected;
  };
  const Case cases[] = {
      {R"([{"run_type":null}])", InputFormat::Langsmith},
      {R"([{"extra":{"metadata":{"ls_model_name":null}}}])", InputFormat::Langsmith},
      {R"([{"extra":{"metadata":[]}}])", InputFormat::Korvex},
      {R"([{"experiment_id":null}])", InputFormat::Braintrust},
      {R"([{"scores":{},"metrics":{}}])", InputFormat::Braintrust},
      {R"([{"scores":0,"metrics":{}}])", InputFormat::Korvex},
      {R"([{"trace_id":"t","attributes":[]}])", InputFormat::Opentelemetry},
      {R"([{"traceId":"t","span_id":null}])", InputFormat::Opentelemetry},
      {R"([{"trace_id":"t"}])", InputFormat::Korvex},
      {R"([{"run_type":"llm","experiment_id":1}])", InputFormat::Langsmith},
      {R"([])", InputFormat::Korvex},
      {R"([1,{"run_type":"llm"}])", InputFormat::Korvex},
      {R"(null)", InputFormat::Korvex},
      {R"("text")", InputFormat::Korvex},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(format_name(detect_input_format(c.text)), format_name(c.expected)) << c.text;
  }
}

TEST(DetectInputFormat, CsvSniffAndUnparsableTexts) {
  struct Case {
    const char* text;
    InputFormat expected;
  };
  const Case cases[] = {
      {"model,cost\ngpt-4o,0.1\n", InputFormat::Csv},
      {"  \n model,cost\ngpt,1", InputFormat::Csv},
      {"model,cost", InputFormat::Csv},  // a header alone, its line feed trimmed
      {"model,cost\n", InputFormat::Csv},
      {"model\ncost", InputFormat::Korvex},  // no comma
      // A text that opens like JSON is never CSV: when it does not parse, the native reader
      // reports the JSON fault, commas and line feeds or not.
      {"[1,\n2", InputFormat::Korvex},
      {"{\"a\":1,\n\"b\"", InputFormat::Korvex},
      {"{\"a\":1,\n", InputFormat::Korvex},
      {"{\"a\":1}\n[2,3]", InputFormat::Korvex},  // a second line that is not an object
      {"{\"results\":[{\"prompt\":{},\n\"provider\":\"p\",", InputFormat::Korvex},  // cut short
      {"{\"results\":[]}\nmodel,cost\n", InputFormat::Korvex},                      // trailing junk
      {"[1E+400,\n2]", InputFormat::Korvex},                                        // out of range
      {"\xEF\xBB\xBF {\"a\":1,\n", InputFormat::Korvex},  // behind a byte-order mark
      {"\xC2\xA0[1,\n", InputFormat::Korvex},             // behind Unicode white space
      {"", InputFormat::Korvex},
      {" \n\t ", InputFormat::Korvex},
      // Detected from the trimmed text, whatever white space surrounds it.
      {"\xC2\xA0{\"records\":[]}", InputFormat::Braintrust},
      {"\n\n[{\"run_type\":1}]\n", InputFormat::Langsmith},
      {"[{\"run_type\":1}]\xE3\x80\x80\xC2\x85 \xE2\x80\xA8", InputFormat::Langsmith},
      {"\xE6\x9D\xB1,\n\xE4\xBA\xAC\xE3\x80\x80", InputFormat::Csv},
      {"\xE3\x80\x80\n", InputFormat::Korvex},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(format_name(detect_input_format(c.text)), format_name(c.expected)) << c.text;
  }
}

TEST(DetectInputFormat, JsonLinesAreDetectedLikeAnArrayOfTheirObjects) {
  struct Case {
    const char* text;
    InputFormat expected;
  };
  const Case cases[] = {
      {"{\"run_type\":\"llm\",\"a\":1}\n{\"run_type\":\"chain\"}\n", InputFormat::Langsmith},
      {"\r\n{\"trace_id\":\"t\",\"spanId\":\"s\"}\r\n\r\n  {\"x\":[1,2]}  \r\n",
       InputFormat::Opentelemetry},
      {"{\"configId\":\"a\",\"costUsd\":1}\n{\"configId\":\"b\"}", InputFormat::Korvex},
      // promptfoo's .jsonl output, one result per line, and a bare JSON array of results.
      {"{\"provider\":{\"id\":\"openai:gpt-4o\"},\"prompt\":{\"label\":\"p\"}}\n{\"x\":1}\n",
       InputFormat::Promptfoo},
      {"[{\"provider\":{\"id\":\"openai:gpt-4o\"},\"prompt\":{\"label\":\"p\"}}]",
       InputFormat::Promptfoo},
      {"{\"provider\":\"openai:gpt-4o\",\"prompt\":{}}\n{\"x\":1}\n", InputFormat::Promptfoo},
      {"{\"provider\":\"\",\"prompt\":{}}\n{\"x\":1}\n", InputFormat::Korvex},
      {"{\"provider\":\"p\",\"prompt\":{},\"run_type\":\"llm\"}\n{}\n", InputFormat::Langsmith},
      // Not every line is one object: not JSON Lines, nor CSV, since the text opens like JSON.
      {"{\"run_type\":1}\n[1,2]\n", InputFormat::Korvex},
      // Objects written one after another over several lines are read like JSON Lines.
      {"{\"run_type\":1}\n{\"a\":1,\n\"b\":2}\n", InputFormat::Langsmith},
      {"{\n  \"run_type\": \"llm\"\n}{\"x\": \"}{\"}", InputFormat::Langsmith},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(format_name(detect_input_format(c.text)), format_name(c.expected)) << c.text;
  }
}

TEST(ParseEvalDocument, OneDocumentOrJsonLines) {
  EXPECT_EQ(parse_eval_document(" [1, 2] ", {}).value(), boost::json::value({1, 2}));
  auto lines = parse_eval_document("{\"a\":1}\n\n{\"b\":2}", {});
  ASSERT_TRUE(lines.has_value());
  ASSERT_TRUE(lines->is_array());
  EXPECT_EQ(lines->as_array().size(), 2u);
  EXPECT_FALSE(parse_eval_document("\n\n", {}).has_value());
  EXPECT_FALSE(parse_eval_document("{\"a\":1}\n2\n", {}).has_value());
}

}  // namespace
}  // namespace korvex
