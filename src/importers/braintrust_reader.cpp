// Braintrust experiment records: the model and prompt in "metadata", cost,
// timing and token counts in "metrics", the scorers' results in "scores".
//
// An experiment fetched with its spans holds a tree per example: a root span
// (the example), the task beneath it with its LLM calls, and a score span per
// scorer, some with a judge LLM call beneath. Only the roots are trials; the
// task's spans give what the root does not say itself.
#include "importers/braintrust_reader.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "importers/reader_conventions.h"
#include "records/number_text.h"
#include "records/visible_text.h"

namespace korvex {

namespace {

using Row = const boost::json::value*;

const boost::json::value* first_truthy_of(std::initializer_list<const boost::json::value*> values) {
  for (const boost::json::value* value : values) {
    if (json_truthy(value)) return value;
  }
  return nullptr;
}

std::optional<std::string> truthy_text(const boost::json::value* value) {
  return json_truthy(value) ? value_to_text(value) : std::nullopt;
}

bool scores_passed(const boost::json::value* scores) {
  const boost::json::object* object = scores == nullptr ? nullptr : scores->if_object();
  if (object == nullptr) return false;
  if (const boost::json::value* passed = object->if_contains("passed");
      passed != nullptr && passed->is_bool()) {
    return passed->get_bool();
  }
  if (auto accuracy = json_number_value(object->if_contains("accuracy"))) {
    return passes_threshold(*accuracy);
  }
  if (auto score = json_number_value(object->if_contains("score"))) return passes_threshold(*score);
  // The mean of every numeric score, summed in member order.
  double sum = 0;
  std::size_t count = 0;
  for (const auto& member : *object) {
    if (auto value = json_number_value(&member.value())) {
      sum += *value;
      ++count;
    }
  }
  if (count == 0) return false;
  return passes_threshold(sum / static_cast<double>(count));
}

std::optional<double> record_duration_ms(const boost::json::value* metrics) {
  std::optional<double> duration =
      read_quantity(member_of(metrics, "duration"), Quantity::Duration);
  if (!duration) duration = read_quantity(member_of(metrics, "latency"), Quantity::Duration);
  if (!duration) return std::nullopt;
  return seconds_or_milliseconds(*duration);
}

// When a span ran: Braintrust's "metrics"."start" and "end", in seconds since
// the epoch, when both are numbers and the end is not before the start.
struct RunWindow {
  double start = 0;
  double end = 0;

  void widen(const RunWindow& other) {
    start = std::min(start, other.start);
    end = std::max(end, other.end);
  }
  double milliseconds() const { return round_half_up((end - start) * 1000); }
};

std::optional<RunWindow> run_window(const boost::json::value* metrics) {
  const std::optional<double> start = json_number_value(member_of(metrics, "start"));
  const std::optional<double> end = json_number_value(member_of(metrics, "end"));
  if (!start || !end || !(*end >= *start)) return std::nullopt;
  return RunWindow{*start, *end};
}

// A row's own cost: "metrics"."cost", or "metrics"."estimated_cost" as
// Braintrust names the cost it estimates, else the row's "cost".
std::optional<double> own_cost(Row row) {
  const boost::json::value* metrics = member_of(row, "metrics");
  if (auto cost = read_quantity(member_of(metrics, "cost"), Quantity::Cost)) return cost;
  if (auto cost = read_quantity(member_of(metrics, "estimated_cost"), Quantity::Cost)) return cost;
  return read_quantity(member_of(row, "cost"), Quantity::Cost);
}

constexpr std::string_view kTokenKeys[] = {"prompt_tokens", "completion_tokens", "cached_tokens",
                                           "reasoning_tokens"};

struct TokenCounts {
  std::optional<double> counts[std::size(kTokenKeys)];

  bool any() const {
    return std::any_of(std::begin(counts), std::end(counts), [](auto c) { return c.has_value(); });
  }
};

TokenCounts own_tokens(Row row) {
  const boost::json::value* metrics = member_of(row, "metrics");
  TokenCounts tokens;
  for (std::size_t i = 0; i < std::size(kTokenKeys); ++i) {
    tokens.counts[i] = read_quantity(member_of(metrics, kTokenKeys[i]), Quantity::TokenCount);
  }
  return tokens;
}

// The model a row names: its metadata's "model" or "model_name", else its own "model".
const boost::json::value* named_model(Row row) {
  const boost::json::value* metadata = member_of(row, "metadata");
  return first_truthy_of(
      {member_of(metadata, "model"), member_of(metadata, "model_name"), member_of(row, "model")});
}

const boost::json::value* named_provider(Row row) {
  return first_truthy_of(
      {member_of(member_of(row, "metadata"), "provider"), member_of(row, "provider")});
}

std::string_view span_type(Row row) {
  return text_view(member_of(member_of(row, "span_attributes"), "type"));
}

// A scorer's span: its type is "score", or its purpose "scorer" (as a
// judge's LLM call may be marked).
bool is_scorer_span(Row row) {
  const boost::json::value* attributes = member_of(row, "span_attributes");
  return span_type(row) == "score" || text_view(member_of(attributes, "purpose")) == "scorer";
}

// What the task beneath a root says: its LLM calls' models, providers and
// tokens, and its cost; and the scores its scorer spans logged.
struct Subtree {
  std::set<std::string> models;
  std::set<std::string> providers;
  TokenCounts tokens;
  std::optional<double> cost;
  boost::json::object scores;
  // From the first start to the last end of the task's spans (scorers left out).
  std::optional<RunWindow> task_window;
};

void add_tokens(TokenCounts& sum, const TokenCounts& more) {
  for (std::size_t i = 0; i < std::size(kTokenKeys); ++i) {
    if (more.counts[i]) sum.counts[i] = sum.counts[i].value_or(0) + *more.counts[i];
  }
}

// The span tree of an experiment fetched with its spans.
class SpanTree {
 public:
  explicit SpanTree(const std::vector<boost::json::value*>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Row row = rows[i];
      if (std::optional<std::string> parent = parent_key(row)) {
        children_[std::move(*parent)].push_back(row);
      } else {
        roots_.push_back(i);
      }
    }
    rows_ = rows.size();
  }

  const std::vector<std::size_t>& roots() const { return roots_; }

  // Walks the spans beneath the root: scorer spans (and all beneath them)
  // give scores only; the others form the task, whose LLM spans give the
  // models and tokens and whose topmost spans with a cost give the cost (a
  // span's cost covers what runs beneath it).
  Subtree read_beneath(Row root) {
    Subtree subtree;
    std::vector<Pending> pending;
    push_children(root, false, false, pending);
    while (!pending.empty()) {
      const Pending at = pending.back();
      pending.pop_back();
      bool cost_above = at.cost_above;
      if (at.scoring) {
        add_scores(at.span, subtree);
      } else {
        if (!cost_above) {
          if (std::optional<double> cost = own_cost(at.span)) {
            subtree.cost = subtree.cost.value_or(0) + *cost;
            cost_above = true;
          }
        }
        if (span_type(at.span) == "llm") add_call(at.span, subtree);
        if (auto window = run_window(member_of(at.span, "metrics"))) {
          if (subtree.task_window) {
            subtree.task_window->widen(*window);
          } else {
            subtree.task_window = window;
          }
        }
      }
      push_children(at.span, at.scoring, cost_above, pending);
    }
    return subtree;
  }

  // The spans that no root reaches, once every root was read.
  std::size_t unreached() const { return rows_ - roots_.size() - visited_.size(); }

 private:
  static std::optional<std::string> span_key(Row row) {
    if (auto key = truthy_text(member_of(row, "span_id"))) return key;
    return truthy_text(member_of(row, "id"));
  }

  // The span a row hangs from: the first of its "span_parents"; a row that
  // says it is no root but names no parent hangs from its trace's root. A row
  // with "is_root" true is a root whatever else it says.
  static std::optional<std::string> parent_key(Row row) {
    const boost::json::value* is_root = member_of(row, "is_root");
    if (is_root != nullptr && is_root->is_bool() && is_root->get_bool()) return std::nullopt;
    const boost::json::value* parents = member_of(row, "span_parents");
    if (parents != nullptr && parents->is_array() && !parents->get_array().empty()) {
      return value_to_text(parents->get_array().front()).value_or(std::string());
    }
    std::optional<std::string> trace = truthy_text(member_of(row, "root_span_id"));
    const bool not_root = is_root != nullptr && is_root->is_bool();
    if (trace && (not_root || trace != span_key(row))) return trace;
    return std::nullopt;
  }

  // A span still to read, whether it lies under a scorer, and whether a
  // span above it (under the root) carries a cost.
  struct Pending {
    Row span;
    bool scoring;
    bool cost_above;
  };

  // Queues the span's children so that they are read in their order, each once.
  void push_children(Row span, bool scoring, bool cost_above, std::vector<Pending>& pending) {
    const std::optional<std::string> key = span_key(span);
    if (!key) return;
    const auto found = children_.find(*key);
    if (found == children_.end()) return;
    for (auto child = found->second.rbegin(); child != found->second.rend(); ++child) {
      if (!visited_.insert(*child).second) continue;
      pending.push_back({*child, scoring || is_scorer_span(*child), cost_above});
    }
  }

  static void add_scores(Row span, Subtree& subtree) {
    const boost::json::value* scores = member_of(span, "scores");
    if (scores == nullptr || !scores->is_object()) return;
    for (const auto& score : scores->get_object()) {
      subtree.scores.insert_or_assign(score.key(), score.value());
    }
  }

  static void add_call(Row span, Subtree& subtree) {
    if (auto model = truthy_text(named_model(span))) subtree.models.insert(std::move(*model));
    if (auto provider = truthy_text(named_provider(span))) {
      subtree.providers.insert(std::move(*provider));
    }
    add_tokens(subtree.tokens, own_tokens(span));
  }

  std::unordered_map<std::string, std::vector<Row>> children_;
  std::vector<std::size_t> roots_;
  std::unordered_set<Row> visited_;
  std::size_t rows_ = 0;
};

// Models joined in name order, so that a configuration keeps its name
// whichever model its task called first.
std::string joined_models(const std::set<std::string>& models) {
  return fmt::format("{}", fmt::join(models, "+"));
}

// What the reading of a file took by a default, for its warnings.
struct SpanNotes {
  std::size_t joined = 0;
  std::string first_joined;
};

EvalTrial read_record(boost::json::value& record, std::size_t position, SpanTree* tree,
                      SpanNotes& notes) {
  EvalTrial trial;
  // Lookups in a sub-object that is absent or not an object find nothing.
  const boost::json::value* metadata = member_of(&record, "metadata");
  const boost::json::value* scores = member_of(&record, "scores");
  std::optional<Subtree> beneath;
  if (tree != nullptr) beneath = tree->read_beneath(&record);

  if (const boost::json::value* model = named_model(&record)) {
    trial.model = json_text_or_default(model, "unknown-model");
  } else if (beneath && !beneath->models.empty()) {
    trial.model = joined_models(beneath->models);
    if (beneath->models.size() > 1 && notes.joined++ == 0) notes.first_joined = trial.model;
  } else {
    trial.model = "unknown-model";
  }

  if (const boost::json::value* provider = named_provider(&record)) {
    trial.provider = value_to_text(provider).value_or(std::string());
  } else if (beneath && beneath->providers.size() == 1 && named_model(&record) == nullptr) {
    trial.provider = *beneath->providers.begin();
  } else {
    trial.provider = infer_provider(trial.model, false, false, "custom");
  }

  const boost::json::value* version = member_else(metadata, "prompt_version", "prompt_slug");
  set_configuration(trial, trial.model,
                    json_truthy(version) ? value_to_text(version) : std::nullopt);

  // A root whose scores were not merged into it is judged by its score spans.
  const boost::json::object* own_scores = scores == nullptr ? nullptr : scores->if_object();
  if (beneath && (own_scores == nullptr || own_scores->empty()) && !beneath->scores.empty()) {
    const boost::json::value gathered(beneath->scores);
    trial.passed = scores_passed(&gathered);
  } else {
    trial.passed = scores_passed(scores);
  }

  std::optional<double> cost = own_cost(&record);
  if (!cost && beneath) cost = beneath->cost;
  trial.cost_usd = cost.value_or(0.0);
  // The duration the root states; else, as Braintrust's spans state none, the
  // time the task ran (its scorers left out, as from the cost), else the time
  // from the root's start to its end.
  trial.duration_ms = record_duration_ms(member_of(&record, "metrics"));
  if (!trial.duration_ms && beneath && beneath->task_window) {
    trial.duration_ms = beneath->task_window->milliseconds();
  }
  if (!trial.duration_ms) {
    if (auto window = run_window(member_of(&record, "metrics"))) {
      trial.duration_ms = window->milliseconds();
    }
  }
  TokenCounts tokens = own_tokens(&record);
  if (!tokens.any() && beneath) tokens = beneath->tokens;
  trial.prompt_tokens = tokens.counts[0];
  trial.completion_tokens = tokens.counts[1];
  trial.cached_tokens = tokens.counts[2];
  trial.reasoning_tokens = tokens.counts[3];

  trial.trial_id = id_or_synthetic(member_of(&record, "id"), "braintrust-{}", position);
  boost::json::value* dataset_record = member_of(&record, "dataset_record_id");
  if (json_truthy(dataset_record)) trial.task_id = value_to_text(dataset_record);

  // Moved last: nothing above reads these members again.
  boost::json::object kept;
  if (boost::json::value* experiment = member_of(&record, "experiment_id")) {
    kept.emplace("experimentId", std::move(*experiment));
  }
  if (dataset_record != nullptr) kept.emplace("datasetRecordId", std::move(*dataset_record));
  trial.metadata = boost::json::value(std::move(kept));
  return trial;
}

bool is_merge_row(const boost::json::value& row) {
  const boost::json::value* merge = member_of(&row, "_is_merge");
  return merge != nullptr && merge->is_bool() && merge->get_bool();
}

// Braintrust's merge: objects merge member by member, any other value replaces.
void merge_into(boost::json::object& target, const boost::json::object& update) {
  for (const auto& member : update) {
    if (member.key() == "_is_merge") continue;
    boost::json::value* present = target.if_contains(member.key());
    if (present != nullptr && present->is_object() && member.value().is_object()) {
      merge_into(present->get_object(), member.value().get_object());
    } else {
      target.insert_or_assign(member.key(), member.value());
    }
  }
}

// A transaction id as a number written in decimal digits: the longer is the later.
bool later_transaction(const boost::json::value& row, const boost::json::value& than) {
  const std::optional<std::string> a = truthy_text(member_of(&row, "_xact_id"));
  const std::optional<std::string> b = truthy_text(member_of(&than, "_xact_id"));
  if (!a || !b) return true;  // without both, the later row in the file wins
  if (a->size() != b->size()) return a->size() > b->size();
  return *a >= *b;
}

// The rows, one per id: a row marked "_is_merge" updates the row with its id,
// and of two whole rows with one id (a paginated fetch repeats rows) the
// later version stands, in the place of the first.
std::vector<boost::json::value*> merged_rows(boost::json::array& rows) {
  std::vector<boost::json::value*> kept;
  kept.reserve(rows.size());
  std::unordered_map<std::string, std::size_t> by_id;
  for (boost::json::value& row : rows) {
    const std::optional<std::string> id = truthy_text(member_of(&row, "id"));
    if (!id) {
      kept.push_back(&row);
      continue;
    }
    const auto [place, fresh] = by_id.try_emplace(*id, kept.size());
    if (fresh) {
      kept.push_back(&row);
      continue;
    }
    boost::json::value& earlier = *kept[place->second];
    if (is_merge_row(row)) {
      if (earlier.is_object() && row.is_object()) {
        merge_into(earlier.get_object(), row.get_object());
      }
    } else if (is_merge_row(earlier) || later_transaction(row, earlier)) {
      // A whole row takes the place of a lone update; updates after it still apply.
      if (is_merge_row(earlier) && earlier.is_object() && row.is_object()) {
        boost::json::object update = std::move(earlier.get_object());
        earlier = std::move(row);
        merge_into(earlier.get_object(), update);
      } else {
        earlier = std::move(row);
      }
    }
  }
  return kept;
}

bool is_span_row(const boost::json::value& row) {
  for (std::string_view key : {"span_id", "root_span_id", "span_parents", "is_root"}) {
    if (member_of(&row, key) != nullptr) return true;
  }
  return false;
}

void add_span_warnings(const SpanNotes& notes, std::size_t unreached, std::size_t rows,
                       std::size_t trials, std::vector<std::string>& warnings) {
  if (unreached > 0) {
    warnings.push_back(fmt::format(
        "{} of {} spans are left out: the root span of their example is not in the file (fetch "
        "the experiment with all its spans)",
        unreached, rows));
  }
  if (notes.joined > 0) {
    warnings.push_back(fmt::format(
        "{} of {} trials name no model on their root span, and their task calls several models: "
        "they are named by the models joined with + (first: \"{}\"); put \"model\" in the root "
        "span's metadata to name the configuration",
        notes.joined, trials, visible_text(notes.first_joined)));
  }
}

}  // namespace
// The list of records: the document itself, or its "records", "rows" or
// "events" array. The last is the answer of Braintrust's experiment-fetch API,
// {"events": [...], "cursor": ...}.
TrialList read_braintrust_trials(boost::json::value document, std::vector<std::string>* warnings) {
  boost::json::array* records = element_list(document, {"records", "rows", "events"});
  if (records == nullptr) return {};
  std::vector<boost::json::value*> rows = merged_rows(*records);
  SpanNotes notes;
  TrialList trials;
  if (!std::any_of(rows.begin(), rows.end(), [](auto* row) { return is_span_row(*row); })) {
    trials.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      trials.push_back(read_record(*rows[i], i, nullptr, notes));
    }
    return trials;
  }
  // Spans: one trial per root span, numbered by its place among the rows.
  SpanTree tree(rows);
  trials.reserve(tree.roots().size());
  for (std::size_t i : tree.roots()) trials.push_back(read_record(*rows[i], i, &tree, notes));
  if (warnings != nullptr) {
    add_span_warnings(notes, tree.unreached(), rows.size(), trials.size(), *warnings);
  }
  return trials;
}

}  // namespace korvex
