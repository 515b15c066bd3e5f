// OpenTelemetry traces with GenAI attributes: one trial per trace (the trace
// is the task), one step per span that names a model. Spans without a cost
// are priced with the rates in force, as re-pricing prices trials.
#include "importers/otel_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "importers/reader_conventions.h"
#include "pricing/catalog.h"
#include "pricing/rate.h"
#include "records/dates.h"
#include "records/name_list.h"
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

std::optional<double> quantity_reading(const std::optional<boost::json::value>& value,
                                       Quantity quantity) {
  return value ? read_quantity(&*value, quantity) : std::nullopt;
}

// The first of the attributes whose reading gives something.
std::optional<std::string> attribute_text(Span span, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    if (auto text = text_reading(span_attribute(*span, key))) return text;
  }
  return std::nullopt;
}

std::optional<double> attribute_quantity(Span span, Quantity quantity,
                                         std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    if (auto number = quantity_reading(span_attribute(*span, key), quantity)) return number;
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

// A time since the Unix epoch, as whole seconds and nanoseconds: the
// JavaScript SDK writes [seconds, nanoseconds], whose sum in nanoseconds is
// beyond a double's exact integers, so the two are kept apart.
struct SpanTime {
  double seconds = 0;
  double nanoseconds = 0;
};

// A time in nanoseconds: a JSON number, or a text that holds a decimal
// number (OTLP writes 64-bit integers as texts).
std::optional<SpanTime> nanosecond_time(const boost::json::value* value) {
  if (value == nullptr) return std::nullopt;
  std::optional<double> nanoseconds;
  if (value->is_string()) {
    const std::string_view text = view_of(value->get_string());
    if (is_plain_decimal(text)) nanoseconds = parse_decimal_literal(text);
  } else {
    nanoseconds = json_number_value(value);
  }
  if (!nanoseconds) return std::nullopt;
  return SpanTime{0, *nanoseconds};
}

// A time written as the JavaScript SDK's [seconds, nanoseconds].
std::optional<SpanTime> seconds_nanoseconds_time(const boost::json::value* value) {
  const boost::json::array* pair = value == nullptr ? nullptr : value->if_array();
  if (pair == nullptr || pair->size() != 2) return std::nullopt;
  const std::optional<double> seconds = json_number_value(&(*pair)[0]);
  const std::optional<double> nanoseconds = json_number_value(&(*pair)[1]);
  if (!seconds || !nanoseconds) return std::nullopt;
  return SpanTime{*seconds, *nanoseconds};
}

// A time written as an ISO 8601 date-time text, as the Python console
// exporter writes it ("2024-05-01T10:00:00.100000Z"), to the millisecond.
std::optional<SpanTime> date_time(const boost::json::value* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const std::optional<double> milliseconds = parse_date_text(view_of(value->get_string()));
  if (!milliseconds) return std::nullopt;
  // Whole seconds kept apart from the rest, as for [seconds, nanoseconds].
  const double seconds = std::floor(*milliseconds / 1000);
  return SpanTime{seconds, (*milliseconds - seconds * 1000) * 1'000'000};
}

std::optional<SpanTime> span_time(Span span, std::string_view unix_nano, std::string_view snake,
                                  std::string_view javascript) {
  if (auto time = nanosecond_time(member_of(span, unix_nano))) return time;
  if (auto time = nanosecond_time(member_of(span, snake))) return time;
  if (auto time = date_time(member_of(span, snake))) return time;
  return seconds_nanoseconds_time(member_of(span, javascript));
}

std::optional<double> span_duration_ms(Span span) {
  const std::optional<SpanTime> start =
      span_time(span, "startTimeUnixNano", "start_time", "startTime");
  const std::optional<SpanTime> end = span_time(span, "endTimeUnixNano", "end_time", "endTime");
  if (!start || !end) return std::nullopt;
  // Whole nanoseconds, exact for any span shorter than about 104 days.
  const double nanoseconds =
      (end->seconds - start->seconds) * 1'000'000'000 + (end->nanoseconds - start->nanoseconds);
  const double duration = nanoseconds / 1'000'000;
  if (!(duration >= 0)) return std::nullopt;
  return duration;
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

// Prices the usage of the spans that state no cost with the rates in force,
// on today's date, and keeps the models it found no rate for. The rates are
// asked for only when a span needs them, and the rate found for a model and
// provider is remembered: a trace of many calls to one model looks its rate
// up once.
class SpanPricer {
 public:
  explicit SpanPricer(RatesInForce& rates) : rates_(rates) {}

  // The usage's cost: 0 without token counts, and 0 with the model noted
  // when no rate matches it.
  double price(const std::string& model, const std::string& provider,
               std::optional<double> prompt_tokens, std::optional<double> completion_tokens,
               std::optional<double> cached_tokens) {
    if (!prompt_tokens && !completion_tokens && !cached_tokens) return 0;
    const ModelRate* rate = find_rate(model, provider);
    if (rate == nullptr) {
      ++unrated_spans_;
      if (unrated_known_.insert(model).second) unrated_models_.push_back(model);
      return 0;
    }
    TokenUsage usage;
    usage.prompt_tokens = prompt_tokens.value_or(0);
    usage.completion_tokens = completion_tokens.value_or(0);
    usage.cached_prompt_tokens = cached_tokens;
    return trial_cost_usd(usage, pricing_definition(*rate), false, false);
  }

  // Which models had no rate, worded as re-pricing words it; none when every
  // span found one.
  std::optional<std::string> missing_rate_warning() const {
    if (unrated_spans_ == 0) return std::nullopt;
    const std::size_t models = unrated_models_.size();
    return fmt::format(
        "No rate for {} model{} ({} span{} with token usage but no cost counted as $0): {}; "
        "save a rate with `korvex pricing:set`",
        models, models == 1 ? "" : "s", unrated_spans_, unrated_spans_ == 1 ? "" : "s",
        listed_names(unrated_models_));
  }

 private:
  const ModelRate* find_rate(const std::string& model, const std::string& provider) {
    if (today_.empty()) today_ = today_text();
    std::string key = fmt::format("{}:{}{}", model.size(), model, provider);
    const auto known = rates_found_.find(key);
    if (known != rates_found_.end()) return known->second;
    const ModelRate* rate = select_rate(model, provider, rates_.rates(), today_);
    rates_found_.emplace(std::move(key), rate);
    return rate;
  }

  RatesInForce& rates_;
  std::string today_;
  // Keyed by the model's length, a colon, the model and the provider.
  std::unordered_map<std::string, const ModelRate*> rates_found_;
  std::size_t unrated_spans_ = 0;
  std::vector<std::string> unrated_models_;
  std::unordered_set<std::string> unrated_known_;
};

// What a span that names a model states about its call.
struct SpanCall {
  std::string model;
  std::string provider;
  std::optional<double> prompt_tokens;
  std::optional<double> completion_tokens;
  std::optional<double> cached_tokens;
  double cost = 0;

  bool states_tokens() const { return prompt_tokens || completion_tokens || cached_tokens; }
};

// The call of a span that names a model; none for any other span, of which
// nothing else is read.
std::optional<SpanCall> read_call(Span span) {
  std::optional<std::string> model =
      attribute_text(span, {"gen_ai.request.model", "gen_ai.response.model", "model"});
  if (!model) return std::nullopt;
  SpanCall call;
  // Current GenAI conventions name the provider "gen_ai.provider.name".
  call.provider =
      attribute_text(span, {"gen_ai.system", "gen_ai.provider", "provider", "gen_ai.provider.name"})
          .value_or(infer_provider(*model, true, true, "unknown"));
  call.model = std::move(*model);
  call.prompt_tokens = attribute_quantity(
      span, Quantity::TokenCount, {"gen_ai.usage.prompt_tokens", "gen_ai.usage.input_tokens"});
  call.completion_tokens = attribute_quantity(
      span, Quantity::TokenCount, {"gen_ai.usage.completion_tokens", "gen_ai.usage.output_tokens"});
  // Current GenAI conventions name cached input "gen_ai.usage.cache_read.input_tokens".
  call.cached_tokens =
      attribute_quantity(span, Quantity::TokenCount,
                         {"gen_ai.usage.cached_tokens", "gen_ai.usage.cache_read.input_tokens"});
  call.cost =
      attribute_quantity(span, Quantity::Cost, {"gen_ai.usage.cost", "cost_usd"}).value_or(0.0);
  return call;
}

// What one trace builds up while its spans are read as steps.
struct TraceSteps {
  std::string model;
  std::string provider;
  std::vector<TrialStep> steps;
};

// Appends the span's step. A span beneath which spans state token usage
// reports their sum (an agent or workflow span does): its step keeps its
// name, duration and verdict but neither tokens nor cost, which count where
// they arose.
void read_step(Span span, SpanCall call, bool usage_stated_below, TraceSteps& trace,
               SpanPricer& pricer) {
  if (trace.model.empty()) trace.model = call.model;
  if (trace.provider.empty()) trace.provider = call.provider;

  TrialStep step;
  if (auto name = attribute_text(span, {"step", "gen_ai.operation.name"})) {
    step.step = std::move(*name);
  } else {
    step.step = json_text_or_default(member_of(span, "name"), "step");
  }
  if (!usage_stated_below) {
    step.prompt_tokens = call.prompt_tokens;
    step.completion_tokens = call.completion_tokens;
    step.cost_usd = call.cost;
    if (step.cost_usd == 0) {
      step.cost_usd = pricer.price(call.model, call.provider, call.prompt_tokens,
                                   call.completion_tokens, call.cached_tokens);
    }
  }
  step.duration_ms = span_duration_ms(span);
  step.passed = !status_object_failed(span);
  step.model = std::move(call.model);
  step.provider = std::move(call.provider);
  trace.steps.push_back(std::move(step));
}

std::optional<std::string> span_id(Span span) {
  return truthy_text(span, "spanId", "span_id");
}

std::optional<std::string> parent_span_id(Span span) {
  return truthy_text(span, "parentSpanId", "parent_span_id");
}

bool has_parent(Span span) {
  if (!span->is_object()) return false;
  const std::optional<std::string> parent = parent_span_id(span);
  return parent && !parent->empty();
}

Span root_span(const std::vector<Span>& spans) {
  for (Span span : spans) {
    if (!has_parent(span)) return span;
  }
  return spans.front();
}

// For each span of a trace, whether a span beneath it (found through the
// parent ids) that names a model states token usage. A walk up the parents
// ends at a span already marked (its ancestors are marked too) or back at the
// span it started from, so parent ids that form a loop end it.
std::vector<bool> usage_stated_below(const std::vector<Span>& spans,
                                     const std::vector<std::optional<SpanCall>>& calls) {
  std::vector<bool> marked(spans.size(), false);
  const auto states_tokens = [](const std::optional<SpanCall>& call) {
    return call && call->states_tokens();
  };
  if (std::none_of(calls.begin(), calls.end(), states_tokens)) return marked;
  std::unordered_map<std::string, std::size_t> positions;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (auto id = span_id(spans[i])) positions.try_emplace(std::move(*id), i);
  }
  const auto parent_of = [&](std::size_t i) -> std::optional<std::size_t> {
    const std::optional<std::string> parent = parent_span_id(spans[i]);
    if (!parent) return std::nullopt;
    const auto found = positions.find(*parent);
    if (found == positions.end()) return std::nullopt;
    return found->second;
  };
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (!states_tokens(calls[i])) continue;
    for (std::optional<std::size_t> up = parent_of(i); up && *up != i && !marked[*up];
         up = parent_of(*up)) {
      marked[*up] = true;
    }
  }
  return marked;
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
  std::vector<std::optional<SpanCall>> calls;
  calls.reserve(spans.size());
  for (Span span : spans) calls.push_back(read_call(span));
  const std::vector<bool> reported = usage_stated_below(spans, calls);
  TraceSteps trace;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (calls[i]) read_step(spans[i], std::move(*calls[i]), reported[i], trace, pricer);
  }

  EvalTrial trial;
  trial.trial_id = span_id(root).value_or(fmt::format("otel-{}", trace_key));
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

TrialList read_otel_trials(boost::json::value document, RatesInForce& rates,
                           std::vector<std::string>* warnings) {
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

  SpanPricer pricer(rates);
  TrialList trials;
  trials.reserve(traces.size());
  for (auto& [key, trace_spans] : traces) {
    trials.push_back(read_trace(std::move(key), trace_spans, pricer));
  }
  if (warnings != nullptr) {
    if (auto warning = pricer.missing_rate_warning()) warnings->push_back(std::move(*warning));
  }
  return trials;
}

}  // namespace korvex
