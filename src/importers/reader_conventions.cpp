/*
 * Reads members of JSON exports the way JavaScript would: object lookups that accept nullptr and
 * non-objects, strings viewed in place, and lenient number parsing. read_quantity parses costs,
 * token counts and durations. Any text it cannot read is tallied in the QuantityNotes installed on
 * the current thread, and add_warnings later turns those tallies into one warning per kind. The
 * remaining helpers build configuration ids, guess a provider from a model name, and choose
 * between alternative members or a synthetic id.
 */
#include "importers/reader_conventions.h"

#include <cmath>
#include <iterator>
#include <utility>

#include "records/number_text.h"
#include "records/visible_text.h"

namespace korvex {

const boost::json::value* member_of(const boost::json::value* value, std::string_view key) {
  if (value == nullptr) return nullptr;
  const boost::json::object* object = value->if_object();
  return object == nullptr ? nullptr : object->if_contains(key);
}

boost::json::value* member_of(boost::json::value* value, std::string_view key) {
  if (value == nullptr) return nullptr;
  boost::json::object* object = value->if_object();
  return object == nullptr ? nullptr : object->if_contains(key);
}

boost::json::array* array_member(boost::json::value* value, std::string_view key) {
  boost::json::value* member = member_of(value, key);
  return member == nullptr ? nullptr : member->if_array();
}

boost::json::array* element_list(boost::json::value& document,
                                 std::initializer_list<std::string_view> keys) {
  // A document that is itself an array wins over any key. Among the keys, the first one holding an
  // array wins, so a key holding a non-array is skipped.
  if (boost::json::array* elements = document.if_array()) return elements;
  for (std::string_view key : keys) {
    if (boost::json::array* elements = array_member(&document, key)) return elements;
  }
  return nullptr;
}

std::string_view text_view(const boost::json::value* value) {
  if (value == nullptr || !value->is_string()) return {};
  // The view points into the JSON string's own storage, so it stays valid only while the value
  // lives unchanged.
  return std::string_view(value->get_string().data(), value->get_string().size());
}

std::string json_text_or_default(const boost::json::value* value, std::string_view fallback) {
  // When json_truthy rejects the value, the fallback is returned. Otherwise value_to_text gives
  // the text, or an empty string if it gives none.
  if (!json_truthy(value)) return std::string(fallback);
  return value_to_text(value).value_or(std::string());
}

std::optional<double> json_to_number(const boost::json::value* value) {
  if (value == nullptr) return std::nullopt;
  switch (value->kind()) {
    case boost::json::kind::bool_:
      // Booleans read as 1 or 0 for every use here, whereas read_quantity does so only for token
      // counts.
      return value->get_bool() ? 1.0 : 0.0;
    case boost::json::kind::string: {
      const boost::json::string& text = value->get_string();
      return parse_decimal_literal(std::string_view(text.data(), text.size()));
    }
    default:
      return json_number_value(value);
  }
}

namespace {

// The notes of the read in progress on this thread, if any.
thread_local QuantityNotes* current_notes = nullptr;

struct QuantityWords {
  std::string_view one;
  std::string_view many;
  std::string_view read_as;
};

// Indexed by the Quantity value cast to size_t, so the rows must stay in the enum's order: Cost,
// TokenCount, Duration.
constexpr QuantityWords kQuantityWords[kQuantityKinds] = {
    {"cost", "costs", "$0"},
    {"token count", "token counts", "no count"},
    {"duration", "durations", "no duration"},
};

}  // namespace

std::optional<double> read_quantity(const boost::json::value* value, Quantity quantity) {
  // A boolean cost or duration falls through to json_number_value below.
  if (value != nullptr && value->is_bool() && quantity == Quantity::TokenCount) {
    return value->get_bool() ? 1.0 : 0.0;
  }
  if (value == nullptr || !value->is_string()) return json_number_value(value);
  const boost::json::string& text = value->get_string();
  const std::string_view view(text.data(), text.size());
  // parse_decimal_literal also reads the words inf and nan, which are no
  // plain number; an overflowing exponent gives an infinity, which is none either.
  const std::optional<double> number = parse_decimal_literal(view);
  if (number && std::isfinite(*number)) return number;
  // An infinite cost or token count is no default to stand in for: it reads as
  // the infinity it says, which the loaders refuse, naming the file and the
  // trial, as they do for a Korvex trial file.
  if (number && std::isinf(*number) && quantity != Quantity::Duration) return number;
  // When no notes are installed, the unreadable text is dropped without a trace.
  if (current_notes != nullptr) current_notes->note(quantity, view);
  return std::nullopt;
}

// Installs itself as current and remembers the one it replaced, so nested notes form a stack. They
// must end in reverse order on the same thread, which scoped objects give.
QuantityNotes::QuantityNotes() : previous_(std::exchange(current_notes, this)) {}

QuantityNotes::~QuantityNotes() {
  current_notes = previous_;
}

void QuantityNotes::note(Quantity quantity, std::string_view text) {
  Tally& tally = tallies_[static_cast<std::size_t>(quantity)];
  // Only the first unreadable text is kept, as a copy; later ones only raise the count.
  if (tally.count++ == 0) tally.first = text;
}

void QuantityNotes::add_warnings(std::vector<std::string>& warnings) const {
  for (std::size_t kind = 0; kind < std::size(tallies_); ++kind) {
    const Tally& tally = tallies_[kind];
    if (tally.count == 0) continue;
    const QuantityWords& words = kQuantityWords[kind];
    // Picks singular or plural wording. For example, three costs with first text "$0.01" give: 3
    // costs are not plain numbers (first: "$0.01", read as $0).
    const bool one = tally.count == 1;
    warnings.push_back(fmt::format("{} {} {} not {} (first: \"{}\", read as {})", tally.count,
                                   one ? words.one : words.many, one ? "is" : "are",
                                   one ? "a plain number" : "plain numbers",
                                   visible_text(tally.first), words.read_as));
  }
}

double seconds_or_milliseconds(double duration) {
  // A value above 100 is taken as milliseconds already. For example, 2.5 gives 2500, while 150
  // stays 150.
  if (duration > 100) return duration;
  return round_half_up(duration * 1000);
}

void set_configuration(EvalTrial& trial, std::string_view base,
                       std::optional<std::string> version) {
  if (version) {
    // For example, base "qa" with version "v2" gives id "qa@v2" and name "qa (v2)".
    trial.config_id = fmt::format("{}@{}", base, *version);
    trial.config_name = fmt::format("{} ({})", base, *version);
    trial.prompt_version = std::move(version);
  } else {
    trial.config_id = base;
    trial.config_name = base;
  }
}

std::string infer_provider(std::string_view model, bool o_series, bool gemini,
                           std::string_view fallback) {
  // The order matters: "gpt" is always tested first, "o1"/"o3" only with o_series, and "gemini"
  // only with gemini. Any name containing "o1" therefore counts when o_series is set.
  if (model.find("gpt") != std::string_view::npos) return "openai";
  if (o_series &&
      (model.find("o1") != std::string_view::npos || model.find("o3") != std::string_view::npos)) {
    return "openai";
  }
  if (model.find("claude") != std::string_view::npos) return "anthropic";
  if (gemini && model.find("gemini") != std::string_view::npos) return "google";
  return std::string(fallback);
}

const boost::json::value* first_truthy(const boost::json::value* object,
                                       std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    const boost::json::value* member = member_of(object, key);
    if (json_truthy(member)) return member;
  }
  return nullptr;
}

const boost::json::value* member_else(const boost::json::value* object, std::string_view m,
                                      std::string_view n) {
  const boost::json::value* first = member_of(object, m);
  // Unlike first_truthy, the second member is returned even when it is falsy or absent.
  return json_truthy(first) ? first : member_of(object, n);
}

std::string id_or_synthetic(const boost::json::value* id, fmt::format_string<std::size_t> synthetic,
                            std::size_t position) {
  if (json_truthy(id)) return value_to_text(id).value_or(std::string());
  // The position fills the pattern; for example, "row-{}" with position 4 gives "row-4".
  return fmt::vformat(fmt::string_view(synthetic), fmt::make_format_args(position));
}

}  // namespace korvex
