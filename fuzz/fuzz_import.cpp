// import_eval_data and import_eval_bytes for every format, automatic and
// explicit: nothing throws; automatic detection gives exactly what the
// detected format gives; bytes that are valid UTF-8 import like the text;
// and every trial written in the native form reads back as the same trial.

#include <cmath>
#include <cstdint>
#include <exception>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "importers/format_detection.h"
#include "importers/import_dispatch.h"
#include "importers/streamed_import.h"
#include "records/json_stream.h"
#include "records/json_writer.h"
#include "records/text_width.h"
#include "records/trial.h"

using namespace korvex;

namespace {

using ImportResult = std::expected<std::vector<EvalTrial>, std::string>;

constexpr InputFormat kFormats[] = {
    InputFormat::Auto,       InputFormat::Promptfoo,     InputFormat::Langsmith,
    InputFormat::Braintrust, InputFormat::Deepeval,      InputFormat::Csv,
    InputFormat::Korvex,     InputFormat::Opentelemetry,
};

bool finite_or_absent(const std::optional<double>& value) {
  return !value || std::isfinite(*value);
}

// Whether every number of the trial survives JSON text (NaN and the
// infinities are written as null).
bool all_finite(const EvalTrial& trial) {
  if (!std::isfinite(trial.cost_usd)) return false;
  for (const auto* value :
       {&trial.duration_ms, &trial.prompt_tokens, &trial.completion_tokens, &trial.cached_tokens,
        &trial.cache_write_tokens, &trial.reasoning_tokens}) {
    if (!finite_or_absent(*value)) return false;
  }
  if (trial.steps) {
    for (const TrialStep& step : *trial.steps) {
      if (!std::isfinite(step.cost_usd) || !finite_or_absent(step.duration_ms) ||
          !finite_or_absent(step.prompt_tokens) || !finite_or_absent(step.completion_tokens)) {
        return false;
      }
    }
  }
  return true;
}

// The first member in which two trials differ, for the report.
std::string first_difference(const EvalTrial& a, const EvalTrial& b) {
  const boost::json::object x = trial_to_json(a);
  const boost::json::object y = trial_to_json(b);
  for (const auto& member : x) {
    const auto* other = y.if_contains(member.key());
    if (other == nullptr) return std::string(member.key()) + " only in the original";
    if (*other != member.value()) {
      return std::string(member.key()) + ": " + to_json_text(member.value(), false) + " became " +
             to_json_text(*other, false);
    }
  }
  if (x.size() != y.size()) return "members added on reading";
  return "a difference that JSON does not show (number kinds, absent against empty)";
}

// Equal trials, metadata compared as JSON text shows it (1.0 reads back as 1).
bool same_trial(EvalTrial a, EvalTrial b) {
  if (a.metadata.has_value() != b.metadata.has_value()) return false;
  if (a.metadata && !fuzz::same_json(*a.metadata, *b.metadata)) return false;
  a.metadata.reset();
  b.metadata.reset();
  return a == b;
}

// The trials written as a native document and imported again equal the
// originals, apart from the source object that only reading records.
void check_native_round_trip(const std::vector<EvalTrial>& trials) {
  boost::json::array document;
  std::vector<EvalTrial> expected;
  for (const EvalTrial& trial : trials) {
    if (!all_finite(trial)) continue;
    document.push_back(trial_to_json(trial));
    EvalTrial copy = trial;
    copy.source_json.reset();
    expected.push_back(std::move(copy));
  }
  const std::string text = to_json_text(document, false);
  ImportResult again = import_eval_data(text, InputFormat::Korvex);
  fuzz::check(again.has_value(), "native trials import again", text);
  fuzz::check(again->size() == expected.size(), "native trials keep their number", text);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EvalTrial& read = (*again)[i];
    read.source_json.reset();
    if (!same_trial(read, expected[i])) {
      fuzz::fail("a trial written and read back is the same trial",
                 first_difference(expected[i], read) + "\n    " + text);
    }
  }
}

bool same_result(const ImportResult& a, const ImportResult& b) {
  if (a.has_value() != b.has_value()) return false;
  return a ? *a == *b : a.error() == b.error();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  const InputFormat format = kFormats[fuzz::take_selector(text, std::size(kFormats))];
  try {
    const ImportResult bytes_result = import_eval_bytes(text, format);
    std::string padded;
    padded.reserve(text.size() + json_stream_padding);
    padded.assign(text);
    if (auto streamed = import_streamed(padded, format).trials) {
      fuzz::check(bytes_result.has_value() && *streamed == *bytes_result,
                  "what the streamed import reads, the whole-text import reads alike");
    }
    if (!is_valid_utf8(text)) return 0;

    const ImportResult result = import_eval_data(text, format);
    fuzz::check(same_result(result, bytes_result), "valid UTF-8 imports alike as bytes and text");
    if (format == InputFormat::Auto) {
      const InputFormat detected = detect_input_format(text);
      fuzz::check(detected != InputFormat::Auto, "detection never answers auto");
      fuzz::check(same_result(result, import_eval_data(text, detected)),
                  "automatic import equals import with the detected format");
    }
    if (result) check_native_round_trip(*result);
  } catch (const std::exception& error) {
    fuzz::fail("an importer threw", error.what());
  }
  return 0;
}
