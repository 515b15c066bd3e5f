// OpenTelemetry traces with GenAI attributes: one trial per trace (the trace
// is the task), one step per span that names a model. Spans without a cost
// are priced from the embedded catalogue.
#include "importers/otel_reader.h"

#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "importers/reader_conventions.h"
#include "pricing/catalog.h"
#include "pricing/rate.h"
#include "records/dates.h"
#include "records/number_text.h"

namespace korvex {

namespace {

using Span = const boost::json::value*;

std::string_view view_of(const boost::json::string& text) {
  return {text.data(), text.size()};
}

// An optional sign, then one or more decimal digits and nothing else, within
// the signed 64-bit range.
std::optional<std::int64_t> integer_text(std::string_view text) {
  // from_chars takes a "-" but no "+"; the digits start after the sign.
  const bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  const std::size_t digits_from = !plus && text.starts_with('-') ? 1 : 0;
  if (text.size() == digits_from) return std::nullopt;
  for (std::size_t i = digits_from; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> otlp_int(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::int64:
      return value.get_int64();
    case boost::json::kind::uint64:
      if (value.get_uint64() >
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
      }
      return static_cast<std::int64_t>(value.get_uint64());
    case boost::json::kind::string:
      return integer_text(view_of(value.get_string()));
    default:
      return std::nullopt;
  }
}

// An OTLP AnyValue: its string, integer, double or boolean form, else the
// value itself.
boost::json::value decode_otlp_value(const boost::json::value& value) {
  if (const boost::json::object* any = value.if_object()) {
    if (const boost::json::value* text = any->if_contains("stringValue");
        text != nullptr && text->is_string()) {
      return *text;
    }
    if (const boost::json::value* integer = any->if_contains("intValue")) {
      if (std::optional<std::int64_t> parsed = otlp_int(*integer)) return *parsed;
    }
    if (std::optional<double> number = json_number_value(any->if_contains("doubleValue")))
      return *number;
    if (const boost::json::value* flag = any->if_contains("boolValue");
        flag != nullptr && flag->is_bool()) {
      return *flag;
    }
  }
  return value;
}

// The text reading: a text, or a number's text (integers as their digits).
std::optional<std::string> text_reading(const std::optional<boost::json::value>& value) {
  if (!value) return std::nullopt;
  switch (value->kind()) {
    case boost::json::kind::string:
      return std::string(view_of(value->get_string()));
    case boost::json::kind::int64:
      return std::to_string(value->get_int64());
    case boost::json::kind::uint64:
      return std::to_string(value->get_uint64());
    case boost::json::kind::double_:
      return number_to_text(value->get_double());
    default:
      return std::nullopt;
  }
}

std::optional<double> number_reading(const std::optional<boost::json::value>& value) {
  return value ? json_number_value(&*value) : std::nullopt;
}

// The first of the attributes whose reading gives something.
std::optional<std::string> attribute_text(Span span, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    if (auto text = text_reading(span_attribute(*span, key))) return text;
  }
  return std::nullopt;
}

std::optional<double> attribute_number(Span span, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    if (auto number = number_reading(span_attribute(*span, key))) return number;
  }
  return std::nullopt;
}

// The text of the first truthy of the two members; none when neither is.
std::optional<std::string> truthy_text(Span span, std::string_view first, std::string_view second) {
  const boost::json::value* value = first_truthy(span, {first, second});
  return value == nullptr ? std::nullopt : value_to_text(value);
}

// A plain decimal number: optional sign, digits with an optional point and
// fraction, optional exponent; no blanks, no words such as inf or nan.
bool is_plain_decimal(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++digits;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponent_from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == exponent_from) return false;
  }
  return i == text.size();
}

// A time in nanoseconds since the Unix epoch: a JSON number, or a text that
// holds a decimal number (OTLP writes 64-bit integers as texts).
std::optional<double> time_reading(const boost::json::value* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_string()) {
    const std::string_view text = view_of(value->get_string());
    if (!is_plain_decimal(text)) return std::nullopt;
    return parse_decimal_literal(text);
  }
  return json_number_value(value);
}

std::optional<double> span_duration_ms(Span span) {
  std::optional<double> start = time_reading(member_of(span, "startTimeUnixNano"));
  if (!start) start = time_reading(member_of(span, "start_time"));
  std::optional<double> end = time_reading(member_of(span, "endTimeUnixNano"));
  if (!end) end = time_reading(member_of(span, "end_time"));
  if (!start || !end || !(*end >= *start)) return std::nullopt;
  return (*end - *start) / 1'000'000;
}

bool upper_case_is_error(std::string_view text) {
  icu::UnicodeString wide = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  wide.toUpper(icu::Locale::getRoot());
  return wide == icu::UnicodeString(u"ERROR");
}

// A status object whose "code" is 2 (OTLP's STATUS_CODE_ERROR) or a text
// holding "ERROR".
bool status_object_failed(Span span) {
  const boost::json::value* code = member_of(member_of(span, "status"), "code");
  if (code == nullptr) return false;
  if (std::optional<double> number = json_number_value(code)) return *number == 2;
  return code->is_string() && view_of(code->get_string()).find("ERROR") != std::string_view::npos;
}

bool trial_failed(Span root) {
  const boost::json::value* status = member_of(root, "status");
  if (status != nullptr && status->is_string() &&
      upper_case_is_error(view_of(status->get_string()))) {
    return true;
  }
  return status_object_failed(root);
}

// The embedded catalogue's rates and today's date, taken once per reader call
// and only when a span needs pricing. Both are fixed for the call, so the rate
// found for a model and provider is remembered: a trace of many calls to one
// model looks its rate up once.
class SpanPricer {
 public:
  double price(const std::string& model, const std::string& provider,
               std::optional<double> prompt_tokens, std::optional<double> completion_tokens,
               std::optional<double> cached_tokens) {
    const ModelRate* rate = find_rate(model, provider);
    if (rate == nullptr) return 0;
    TokenUsage usage;
    usage.prompt_tokens = prompt_tokens.value_or(0);
    usage.completion_tokens = completion_tokens.value_or(0);
    usage.cached_prompt_tokens = cached_tokens;
    return trial_cost_usd(usage, pricing_definition(*rate), false, false);
  }

 private:
  const ModelRate* find_rate(const std::string& model, const std::string& provider) {
    if (!catalog_) {
      catalog_ = load_embedded_catalog();
      today_ = today_text();
    }
    std::string key = fmt::format("{}:{}{}", model.size(), model, provider);
    const auto known = rates_found_.find(key);
    if (known != rates_found_.end()) return known->second;
    const ModelRate* rate = select_rate(model, provider, catalog_->rates, today_);
    rates_found_.emplace(std::move(key), rate);
    return rate;
  }

  std::optional<CatalogSnapshot> catalog_;
  std::string today_;
  // Keyed by the model's length, a colon, the model and the provider.
  std::unordered_map<std::string, const ModelRate*> rates_found_;
};

// What one trace builds up while its spans are read as steps.
struct TraceSteps {
  std::string model;
  std::string provider;
  std::vector<TrialStep> steps;
};

void read_step(Span span, TraceSteps& trace, SpanPricer& pricer) {
  std::optional<std::string> model =
      attribute_text(span, {"gen_ai.request.model", "gen_ai.response.model", "model"});
  if (!model) return;
  if (trace.model.empty()) trace.model = *model;

  // Current GenAI conventions name the provider "gen_ai.provider.name".
  std::string provider =
      attribute_text(span, {"gen_ai.system", "gen_ai.provider", "provider", "gen_ai.provider.name"})
          .value_or(infer_provider(*model, true, true, "unknown"));
  if (trace.provider.empty()) trace.provider = provider;

  TrialStep step;
  if (auto name = attribute_text(span, {"step", "gen_ai.operation.name"})) {
    step.step = std::move(*name);
  } else {
    step.step = json_text_or_default(member_of(span, "name"), "step");
  }
  step.prompt_tokens =
      attribute_number(span, {"gen_ai.usage.prompt_tokens", "gen_ai.usage.input_tokens"});
  step.completion_tokens =
      attribute_number(span, {"gen_ai.usage.completion_tokens", "gen_ai.usage.output_tokens"});
  // Current GenAI conventions name cached input "gen_ai.usage.cache_read.input_tokens".
  const std::optional<double> cached_tokens = attribute_number(
      span, {"gen_ai.usage.cached_tokens", "gen_ai.usage.cache_read.input_tokens"});

  step.cost_usd = attribute_number(span, {"gen_ai.usage.cost", "cost_usd"}).value_or(0.0);
  if (step.cost_usd == 0) {
    step.cost_usd =
        pricer.price(*model, provider, step.prompt_tokens, step.completion_tokens, cached_tokens);
  }
  step.duration_ms = span_duration_ms(span);
  step.passed = !status_object_failed(span);
  step.model = std::move(*model);
  step.provider = std::move(provider);
  trace.steps.push_back(std::move(step));
}

bool has_parent(Span span) {
  if (!span->is_object()) return false;
  const std::optional<std::string> parent = truthy_text(span, "parentSpanId", "parent_span_id");
  return parent && !parent->empty();
}

Span root_span(const std::vector<Span>& spans) {
  for (Span span : spans) {
    if (!has_parent(span)) return span;
  }
  return spans.front();
}

std::string configuration_text(Span root, const std::string& trial_model) {
  const boost::json::value* name = member_of(root, "name");
  if (json_truthy(name)) return value_to_text(name).value_or(std::string());
  if (auto service = text_reading(span_attribute(*root, "service.name"))) return *service;
  if (!trial_model.empty()) return trial_model;
  return "otel-pipeline";
}

EvalTrial read_trace(std::string trace_key, const std::vector<Span>& spans, SpanPricer& pricer) {
  const Span root = root_span(spans);
  TraceSteps trace;
  for (Span span : spans) read_step(span, trace, pricer);

  EvalTrial trial;
  trial.trial_id =
      truthy_text(root, "spanId", "span_id").value_or(fmt::format("otel-{}", trace_key));
  trial.config_id = configuration_text(root, trace.model);
  trial.config_name = trial.config_id;
  trial.model = trace.model.empty() ? std::string("compound") : std::move(trace.model);
  trial.provider = trace.provider.empty() ? std::string("custom") : std::move(trace.provider);
  trial.passed = !trial_failed(root);
  trial.duration_ms = span_duration_ms(root);
  double prompt_tokens = 0;
  double completion_tokens = 0;
  for (const TrialStep& step : trace.steps) {
    trial.cost_usd += step.cost_usd;
    if (step.prompt_tokens) prompt_tokens += *step.prompt_tokens;
    if (step.completion_tokens) completion_tokens += *step.completion_tokens;
  }
  trial.prompt_tokens = prompt_tokens;
  trial.completion_tokens = completion_tokens;
  if (!trace.steps.empty()) trial.steps = std::move(trace.steps);
  trial.task_id = std::move(trace_key);
  return trial;
}

void append_spans(const boost::json::value* spans, std::vector<Span>& out) {
  if (spans == nullptr || !spans->is_array()) return;
  for (const boost::json::value& span : spans->get_array()) out.push_back(&span);
}

std::vector<Span> collect_spans(const boost::json::value& document) {
  std::vector<Span> spans;
  if (document.is_array()) {
    append_spans(&document, spans);
    return spans;
  }
  const boost::json::value* resource_spans = member_of(&document, "resourceSpans");
  if (resource_spans != nullptr && resource_spans->is_array()) {
    for (const boost::json::value& resource : resource_spans->get_array()) {
      const boost::json::value* scope_spans = member_of(&resource, "scopeSpans");
      if (scope_spans == nullptr || !scope_spans->is_array()) continue;
      for (const boost::json::value& scope : scope_spans->get_array()) {
        append_spans(member_of(&scope, "spans"), spans);
      }
    }
    return spans;
  }
  append_spans(member_of(&document, "spans"), spans);
  return spans;
}

}  // namespace

std::optional<boost::json::value> span_attribute(const boost::json::value& span,
                                                 std::string_view key) {
  const boost::json::object* object = span.if_object();
  if (object == nullptr) return std::nullopt;
  if (const boost::json::value* own = object->if_contains(key)) return *own;
  const boost::json::value* attributes = object->if_contains("attributes");
  if (attributes == nullptr) return std::nullopt;
  if (const boost::json::object* map = attributes->if_object()) {
    if (const boost::json::value* value = map->if_contains(key)) return *value;
    return std::nullopt;
  }
  if (const boost::json::array* list = attributes->if_array()) {
    for (const boost::json::value& entry : *list) {
      const boost::json::value* entry_key = member_of(&entry, "key");
      if (entry_key == nullptr || !entry_key->is_string() || entry_key->get_string() != key) {
        continue;
      }
      if (const boost::json::value* value = member_of(&entry, "value")) {
        return decode_otlp_value(*value);
      }
    }
  }
  return std::nullopt;
}

TrialList read_otel_trials(boost::json::value document) {
  const std::vector<Span> spans = collect_spans(document);

  // Traces in the order of their first span; spans in list order within each.
  std::vector<std::pair<std::string, std::vector<Span>>> traces;
  std::unordered_map<std::string, std::size_t> trace_index;
  for (std::size_t position = 0; position < spans.size(); ++position) {
    const Span span = spans[position];
    std::string key =
        truthy_text(span, "traceId", "trace_id").value_or(fmt::format("trace_{}", position));
    const auto [found, inserted] = trace_index.try_emplace(key, traces.size());
    if (inserted) traces.emplace_back(std::move(key), std::vector<Span>());
    traces[found->second].second.push_back(span);
  }

  SpanPricer pricer;
  TrialList trials;
  trials.reserve(traces.size());
  for (auto& [key, trace_spans] : traces) {
    trials.push_back(read_trace(std::move(key), trace_spans, pricer));
  }
  return trials;
}

}  // namespace korvex
