// LangSmith runs: one trial per root run, one step per child run of that
// root. Children are nested in a root's "child_runs" or stand in the same list
// and point to their parent through "parent_run_id" or "parent_run_ids" (or
// say "is_root": false); a trace may go several runs deep.
#include "importers/langsmith_reader.h"

#include <algorithm>
#include <initializer_list>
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
#include "records/dates.h"
#include "records/number_text.h"
#include "records/unicode_case.h"
#include "records/visible_text.h"

namespace korvex {

namespace {

using Run = const boost::json::value*;

// A lookup of `key` in the run's metadata object, then in the run itself.
struct Lookup {
  bool in_metadata;
  std::string_view key;
};

// The metadata of a run: "extra"."metadata" when truthy, else "metadata".
// Lookups in a value that is not an object find nothing.
Run run_metadata(Run run) {
  const boost::json::value* nested = member_of(member_of(run, "extra"), "metadata");
  return json_truthy(nested) ? nested : member_of(run, "metadata");
}

// The text of the first truthy member of the list; none when none is.
std::optional<std::string> first_truthy_text(Run run, Run metadata,
                                             std::initializer_list<Lookup> lookups) {
  for (const Lookup& lookup : lookups) {
    const boost::json::value* value = member_of(lookup.in_metadata ? metadata : run, lookup.key);
    if (json_truthy(value)) return value_to_text(value);
  }
  return std::nullopt;
}

std::string run_model(Run run, Run metadata) {
  return first_truthy_text(
             run, metadata,
             {{true, "ls_model_name"}, {true, "model"}, {true, "model_name"}, {false, "name"}})
      .value_or("unknown-model");
}

std::optional<std::string> run_provider(Run run, Run metadata) {
  return first_truthy_text(run, metadata, {{true, "ls_provider"}, {true, "provider"}});
}

// The token count of the run's member when it is there and not null, else of
// the metadata's.
std::optional<double> token_count(Run run, Run metadata, std::string_view key) {
  const boost::json::value* own = member_of(run, key);
  if (own != nullptr && !own->is_null()) return read_quantity(own, Quantity::TokenCount);
  return read_quantity(member_of(metadata, key), Quantity::TokenCount);
}

bool is_success_status(const boost::json::value& status) {
  const boost::json::string& text = status.get_string();
  return lower_equals(std::string_view(text.data(), text.size()), "success");
}

// The verdict from "status" and "error" that runs and steps share; none when
// the run has neither a status text nor an error member.
std::optional<bool> status_verdict(Run run) {
  const boost::json::value* status = member_of(run, "status");
  const boost::json::value* error = member_of(run, "error");
  if (status != nullptr && status->is_string()) {
    return is_success_status(*status) && !json_truthy(error);
  }
  if (error != nullptr) return error->is_null();
  return std::nullopt;
}

bool names_accuracy(std::string_view name) {
  return name == "accuracy" || name == "correctness";
}

// The score of the first object element of the feedback list whose "key"
// names accuracy or correctness and that carries a number under one of
// `members`, tried in order.
std::optional<double> listed_score(const boost::json::value* list,
                                   std::initializer_list<std::string_view> members) {
  if (list == nullptr || !list->is_array()) return std::nullopt;
  for (const boost::json::value& element : list->get_array()) {
    const boost::json::value* key = member_of(&element, "key");
    if (key == nullptr || !key->is_string() ||
        !names_accuracy(std::string_view(key->get_string().data(), key->get_string().size()))) {
      continue;
    }
    for (std::string_view member : members) {
      if (auto score = json_number_value(member_of(&element, member))) return score;
    }
  }
  return std::nullopt;
}

// The "avg" of the first member of a statistics object keyed by feedback name
// ({"correctness": {"n": 1, "avg": 0.4}}) that names accuracy or correctness.
std::optional<double> keyed_score(const boost::json::value* stats) {
  if (stats == nullptr || !stats->is_object()) return std::nullopt;
  for (const auto& entry : stats->get_object()) {
    if (!names_accuracy(std::string_view(entry.key().data(), entry.key().size()))) continue;
    if (auto average = json_number_value(member_of(&entry.value(), "avg"))) return average;
  }
  return std::nullopt;
}

// The run's accuracy or correctness score: from "feedback_stats" (a list of
// statistics or an object keyed by feedback name), else from "feedback".
std::optional<double> accuracy_score(Run run) {
  const boost::json::value* stats = member_of(run, "feedback_stats");
  if (auto score = listed_score(stats, {"avg"})) return score;
  if (auto score = keyed_score(stats)) return score;
  return listed_score(member_of(run, "feedback"), {"score", "value"});
}

// A run that failed to execute fails; one that ran passes by its accuracy
// score where it has one (a status of "success" says only that it ran), and
// by its status where it has none.
bool run_passed(Run run) {
  if (!run->is_object()) return false;
  const std::optional<bool> verdict = status_verdict(run);
  if (verdict.has_value() && !*verdict) return false;
  if (const std::optional<double> score = accuracy_score(run)) return passes_threshold(*score);
  return verdict.value_or(false);
}

// A run's "total_cost", else its metadata's; LangSmith's own costs are
// Decimals, often written as text.
double run_cost(Run run, Run metadata) {
  if (auto cost = read_quantity(member_of(run, "total_cost"), Quantity::Cost)) return *cost;
  return read_quantity(member_of(metadata, "total_cost"), Quantity::Cost).value_or(0.0);
}

std::optional<double> instant_ms(const boost::json::value* value) {
  if (value->is_string()) {
    const boost::json::string& text = value->get_string();
    return parse_date_text(std::string_view(text.data(), text.size()));
  }
  return json_number_value(value);
}

// The run's start and end instants, when both are there and the end is not
// before the start.
std::optional<std::pair<double, double>> run_times(Run run) {
  const boost::json::value* start_time = member_of(run, "start_time");
  const boost::json::value* end_time = member_of(run, "end_time");
  if (!json_truthy(start_time) || !json_truthy(end_time)) return std::nullopt;
  const std::optional<double> start = instant_ms(start_time);
  const std::optional<double> end = instant_ms(end_time);
  if (!start || !end || !(*end >= *start)) return std::nullopt;
  return std::pair{*start, *end};
}

// The time from start to end; only without both, the "latency": up to 100
// it is seconds, above milliseconds.
std::optional<double> run_duration_ms(Run run) {
  if (auto times = run_times(run)) return times->second - times->first;
  if (auto latency = read_quantity(member_of(run, "latency"), Quantity::Duration)) {
    return seconds_or_milliseconds(*latency);
  }
  return std::nullopt;
}

TrialStep read_step(Run child) {
  const Run metadata = run_metadata(child);
  TrialStep step;
  step.step = first_truthy_text(child, metadata, {{true, "step"}, {true, "role"}, {false, "name"}})
                  .value_or("step");
  step.model = run_model(child, metadata);
  step.provider = run_provider(child, metadata);
  step.cost_usd = run_cost(child, metadata);
  step.duration_ms = run_duration_ms(child);
  step.prompt_tokens = token_count(child, metadata, "prompt_tokens");
  step.completion_tokens = token_count(child, metadata, "completion_tokens");
  step.passed = status_verdict(child);
  return step;
}

// Child runs in the run list, by the text of their direct parent's id.
using ChildRuns = std::unordered_map<std::string, std::vector<Run>>;

std::optional<std::string> id_text(Run run) {
  const boost::json::value* id = member_of(run, "id");
  return json_truthy(id) ? value_to_text(id) : std::nullopt;
}

// Whether a run is a child, and of which run. A run is a child when its
// "parent_run_id" or "parent_run_ids" is set (the latter lists every
// ancestor from the root down, the direct parent last), or when "is_root" is
// false; such a run names no parent of its own but lies in its root's trace.
struct Parentage {
  bool child = false;
  std::optional<std::string> parent;
};

Parentage parentage(Run run) {
  const boost::json::value* parent = member_of(run, "parent_run_id");
  if (json_truthy(parent)) return {true, value_to_text(parent)};
  const boost::json::value* ancestors = member_of(run, "parent_run_ids");
  if (ancestors != nullptr && ancestors->is_array() && !ancestors->get_array().empty()) {
    const boost::json::value& direct = ancestors->get_array().back();
    return {true, json_truthy(direct) ? value_to_text(direct) : std::nullopt};
  }
  const boost::json::value* is_root = member_of(run, "is_root");
  if (is_root != nullptr && is_root->is_bool() && !is_root->get_bool()) {
    const boost::json::value* trace_id = member_of(run, "trace_id");
    std::optional<std::string> trace =
        json_truthy(trace_id) ? value_to_text(trace_id) : std::nullopt;
    if (trace == id_text(run)) trace.reset();
    return {true, std::move(trace)};
  }
  return {};
}

// The runs directly beneath a run: its nested "child_runs" when it has that
// array (an empty one included), else the runs of the list that name it as
// their parent.
std::vector<Run> direct_children(Run run, const ChildRuns& grouped) {
  std::vector<Run> children;
  if (const boost::json::value* nested = member_of(run, "child_runs");
      nested != nullptr && nested->is_array()) {
    for (const boost::json::value& child : nested->get_array()) children.push_back(&child);
    return children;
  }
  const std::optional<std::string> id = id_text(run);
  if (!id) return children;
  const auto found = grouped.find(*id);
  if (found != grouped.end()) children = found->second;
  return children;
}

// The models and providers that the LLM runs of a part of a trace name.
struct CalledModels {
  std::set<std::string> models;
  std::set<std::string> providers;

  void add(Run run) {
    if (text_view(member_of(run, "run_type")) != "llm") return;
    const Run metadata = run_metadata(run);
    // The metadata's model, else the one the call was made with.
    const boost::json::value* params = member_of(member_of(run, "extra"), "invocation_params");
    std::optional<std::string> model = first_truthy_text(params, metadata,
                                                         {{true, "ls_model_name"},
                                                          {true, "model"},
                                                          {true, "model_name"},
                                                          {false, "model"},
                                                          {false, "model_name"}});
    if (model) models.insert(std::move(*model));
    if (auto provider = run_provider(run, metadata)) providers.insert(std::move(*provider));
  }

  // Models joined in name order, so that a configuration keeps its name
  // whichever model its runs called first.
  std::string joined() const { return fmt::format("{}", fmt::join(models, "+")); }
};

// Every run beneath `run`, at any depth, counted once.
void add_models_beneath(Run run, const ChildRuns& grouped, CalledModels& called) {
  std::unordered_set<Run> seen;
  std::vector<Run> pending{run};
  while (!pending.empty()) {
    const Run at = pending.back();
    pending.pop_back();
    for (Run child : direct_children(at, grouped)) {
      if (!seen.insert(child).second) continue;
      called.add(child);
      pending.push_back(child);
    }
  }
}

// What the reading of a file took by a default, for its warnings.
struct ReadingNotes {
  std::size_t joined = 0;
  std::string first_joined;

  void note_joined(const std::string& model) {
    if (joined++ == 0) first_joined = model;
  }
};

// The model of a trial: its root's metadata names it; without that, the LLM
// runs beneath it do (joined when they name several); else the root's name.
void set_model_and_provider(EvalTrial& trial, Run run, Run metadata, const CalledModels& called,
                            ReadingNotes& notes) {
  std::optional<std::string> provider = run_provider(run, metadata);
  if (auto model = first_truthy_text(
          run, metadata, {{true, "ls_model_name"}, {true, "model"}, {true, "model_name"}})) {
    trial.model = std::move(*model);
  } else if (!called.models.empty()) {
    trial.model = called.joined();
    if (called.models.size() > 1) notes.note_joined(trial.model);
    if (!provider && called.providers.size() == 1) provider = *called.providers.begin();
  } else {
    trial.model = run_model(run, metadata);
  }
  trial.provider = provider.value_or(infer_provider(trial.model, true, true, "unknown"));
}

std::vector<TrialStep> read_steps(const std::vector<Run>& children) {
  std::vector<TrialStep> steps;
  steps.reserve(children.size());
  for (Run child : children) steps.push_back(read_step(child));
  return steps;
}

void set_steps(EvalTrial& trial, std::vector<TrialStep> steps) {
  if (steps.empty()) return;
  if (trial.cost_usd == 0) {
    double sum = 0;
    for (const TrialStep& step : steps) sum += step.cost_usd;
    trial.cost_usd = sum;
  }
  trial.steps = std::move(steps);
}

boost::json::value run_metadata_object(Run root) {
  boost::json::object kept;
  for (auto [from, to] : {std::pair<std::string_view, std::string_view>{"run_type", "runType"},
                          {"trace_id", "traceId"},
                          {"tags", "tags"}}) {
    if (const boost::json::value* value = member_of(root, from)) kept.emplace(to, *value);
  }
  return boost::json::value(std::move(kept));
}

void set_task(EvalTrial& trial, Run run) {
  const boost::json::value* example = member_of(run, "reference_example_id");
  if (json_truthy(example)) trial.task_id = value_to_text(example);
}

EvalTrial read_root(Run run, std::size_t number, const ChildRuns& grouped, ReadingNotes& notes) {
  const Run metadata = run_metadata(run);
  EvalTrial trial;
  CalledModels called;
  add_models_beneath(run, grouped, called);
  set_model_and_provider(trial, run, metadata, called, notes);
  set_configuration(
      trial, trial.model,
      first_truthy_text(run, metadata, {{true, "prompt_version"}, {true, "prompt_id"}}));
  trial.passed = run_passed(run);
  trial.cost_usd = run_cost(run, metadata);
  trial.duration_ms = run_duration_ms(run);
  set_steps(trial, read_steps(direct_children(run, grouped)));

  trial.metadata = run_metadata_object(run);
  trial.trial_id = id_or_synthetic(member_of(run, "id"), "langsmith-{}", number);
  set_task(trial, run);
  trial.prompt_tokens = token_count(run, metadata, "prompt_tokens");
  trial.completion_tokens = token_count(run, metadata, "completion_tokens");
  trial.cached_tokens = token_count(run, metadata, "cached_tokens");
  trial.reasoning_tokens = token_count(run, metadata, "reasoning_tokens");
  return trial;
}

// The runs of one trace whose root run is not in the file.
struct Trace {
  const boost::json::value* trace_id = nullptr;
  std::vector<Run> runs;
  std::vector<Run> tops;  // the runs whose parent is not in the file
};

// A trace without its root: one trial, read from the runs at its top. It
// passes when every one of them passes; its cost, tokens and steps are
// theirs, its time from the first start to the last end; its model is the
// first top run's, else that of the trace's LLM runs.
EvalTrial read_trace(const Trace& trace, std::size_t number, ReadingNotes& notes) {
  EvalTrial trial;
  CalledModels called;
  for (Run run : trace.runs) called.add(run);
  const Run top = trace.tops.front();
  set_model_and_provider(trial, top, run_metadata(top), called, notes);
  set_configuration(trial, trial.model, std::nullopt);
  trial.passed = std::all_of(trace.tops.begin(), trace.tops.end(), run_passed);

  std::optional<std::pair<double, double>> span;
  bool timed = true;
  for (Run run : trace.tops) {
    const Run metadata = run_metadata(run);
    auto times = run_times(run);
    timed = timed && times.has_value();
    if (times) {
      span = span ? std::pair{std::min(span->first, times->first),
                              std::max(span->second, times->second)}
                  : *times;
    }
    for (auto [key, field] : {std::pair{"prompt_tokens", &EvalTrial::prompt_tokens},
                              {"completion_tokens", &EvalTrial::completion_tokens},
                              {"cached_tokens", &EvalTrial::cached_tokens},
                              {"reasoning_tokens", &EvalTrial::reasoning_tokens}}) {
      if (auto count = token_count(run, metadata, key)) {
        trial.*field = (trial.*field).value_or(0) + *count;
      }
    }
    if (!trial.task_id) set_task(trial, run);
  }
  if (trace.tops.size() == 1) {
    trial.duration_ms = run_duration_ms(top);
  } else if (timed && span) {
    trial.duration_ms = span->second - span->first;
  }
  set_steps(trial, read_steps(trace.tops));

  boost::json::object kept;
  if (trace.trace_id != nullptr) kept.emplace("traceId", *trace.trace_id);
  trial.metadata = boost::json::value(std::move(kept));
  trial.trial_id = id_or_synthetic(trace.trace_id, "langsmith-{}", number);
  return trial;
}

// The key that gathers a run into its trace: its "trace_id", else the root
// its ancestors list begins with, else its parent.
std::string trace_key(Run run, const Parentage& parentage) {
  const boost::json::value* trace_id = member_of(run, "trace_id");
  if (json_truthy(trace_id)) return value_to_text(trace_id).value_or(std::string());
  const boost::json::value* ancestors = member_of(run, "parent_run_ids");
  if (ancestors != nullptr && ancestors->is_array() && !ancestors->get_array().empty()) {
    return value_to_text(ancestors->get_array().front()).value_or(std::string());
  }
  return parentage.parent.value_or(std::string());
}

TrialList read_traces(const std::vector<Run>& runs, const std::vector<Parentage>& parentages,
                      const std::unordered_set<std::string>& ids, ReadingNotes& notes) {
  std::vector<Trace> traces;
  std::unordered_map<std::string, std::size_t> by_key;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const auto [place, fresh] =
        by_key.try_emplace(trace_key(runs[i], parentages[i]), traces.size());
    if (fresh) traces.emplace_back();
    Trace& trace = traces[place->second];
    trace.runs.push_back(runs[i]);
    const boost::json::value* trace_id = member_of(runs[i], "trace_id");
    if (trace.trace_id == nullptr && json_truthy(trace_id)) trace.trace_id = trace_id;
    const std::optional<std::string>& parent = parentages[i].parent;
    if (!parent || !ids.contains(*parent)) trace.tops.push_back(runs[i]);
  }
  TrialList trials;
  trials.reserve(traces.size());
  for (std::size_t i = 0; i < traces.size(); ++i) {
    // A trace whose runs all hang from one another has no top: its first run stands for it.
    if (traces[i].tops.empty()) traces[i].tops.push_back(traces[i].runs.front());
    trials.push_back(read_trace(traces[i], i, notes));
  }
  return trials;
}

// The runs of the list that hang, at any depth, from one of the roots.
std::size_t runs_beneath(const std::vector<Run>& roots, const ChildRuns& grouped) {
  std::unordered_set<Run> reached;
  std::vector<Run> pending(roots);
  while (!pending.empty()) {
    const std::optional<std::string> id = id_text(pending.back());
    pending.pop_back();
    if (!id) continue;
    const auto found = grouped.find(*id);
    if (found == grouped.end()) continue;
    for (Run child : found->second) {
      if (reached.insert(child).second) pending.push_back(child);
    }
  }
  return reached.size();
}

// The session (experiment) a run was recorded in.
std::optional<std::string> session_of(Run run) {
  const boost::json::value* session = member_of(run, "session_id");
  return json_truthy(session) ? value_to_text(session) : std::nullopt;
}

// Configurations that gather runs of more than one session: two experiments
// of one chain whose models LangSmith does not name read as one.
void warn_mixed_sessions(const TrialList& trials,
                         const std::vector<std::optional<std::string>>& sessions,
                         std::vector<std::string>& warnings) {
  std::vector<std::string> order;
  std::unordered_map<std::string, std::set<std::string>> by_configuration;
  for (std::size_t i = 0; i < trials.size(); ++i) {
    if (!sessions[i]) continue;
    auto [place, fresh] = by_configuration.try_emplace(trials[i].config_id);
    if (fresh) order.push_back(trials[i].config_id);
    place->second.insert(*sessions[i]);
  }
  std::size_t mixed = 0;
  const std::string* first = nullptr;
  for (const std::string& configuration : order) {
    if (by_configuration[configuration].size() < 2) continue;
    if (mixed++ == 0) first = &configuration;
  }
  if (mixed == 0) return;
  warnings.push_back(fmt::format(
      "{} of {} configurations hold runs of several sessions (experiments) and are read as one "
      "(first: \"{}\", {} sessions); to tell the experiments apart, put a prompt_version or the "
      "model (ls_model_name) in each experiment's run metadata, or analyze each experiment's runs "
      "on their own",
      mixed, order.size(), visible_text(*first), by_configuration[*first].size()));
}

void add_warnings(const ReadingNotes& notes, std::size_t trials,
                  std::vector<std::string>& warnings) {
  if (notes.joined == 0) return;
  warnings.push_back(fmt::format(
      "{} of {} trials name no model on their root run, and the runs beneath it call several "
      "models: they are named by the models joined with + (first: \"{}\"); put ls_model_name in "
      "the root run's metadata to name the configuration",
      notes.joined, trials, visible_text(notes.first_joined)));
}

}  // namespace

TrialList read_langsmith_trials(boost::json::value document, std::vector<std::string>* warnings) {
  boost::json::array* list = element_list(document, {"runs"});
  if (list == nullptr) return {};

  // One pass groups the child runs under their direct parent; each run then
  // finds its own children by one lookup of its id.
  std::vector<Run> runs;
  std::vector<Parentage> parentages;
  std::unordered_set<std::string> ids;
  ChildRuns grouped;
  std::vector<Run> roots;
  runs.reserve(list->size());
  parentages.reserve(list->size());
  for (const boost::json::value& run : *list) {
    runs.push_back(&run);
    if (auto id = id_text(&run)) ids.insert(std::move(*id));
  }
  for (Run run : runs) {
    Parentage& parent = parentages.emplace_back(parentage(run));
    if (!parent.child) {
      roots.push_back(run);
    } else if (parent.parent && ids.contains(*parent.parent)) {
      grouped[*parent.parent].push_back(run);
    }
  }

  ReadingNotes notes;
  TrialList trials;
  if (roots.empty() && !runs.empty()) {
    trials = read_traces(runs, parentages, ids, notes);
    if (warnings != nullptr) {
      warnings->push_back(fmt::format(
          "the file holds no root run, only runs beneath one: its runs ({}) are read one trial "
          "per trace ({} traces), from the runs at the top of each; export the root runs too for "
          "their own outcome, feedback and cost",
          runs.size(), trials.size()));
    }
  } else {
    trials.reserve(roots.size());
    for (std::size_t i = 0; i < roots.size(); ++i) {
      trials.push_back(read_root(roots[i], i, grouped, notes));
    }
    // Runs whose parent, or an ancestor, is not in the file hang from no root.
    const std::size_t orphans =
        warnings == nullptr ? 0 : runs.size() - roots.size() - runs_beneath(roots, grouped);
    if (orphans > 0) {
      warnings->push_back(fmt::format(
          "{} of {} runs are left out: their parent run is not in the file (export whole "
          "traces)",
          orphans, runs.size()));
    }
  }
  if (warnings == nullptr) return trials;
  add_warnings(notes, trials.size(), *warnings);
  std::vector<std::optional<std::string>> sessions;
  if (roots.empty()) {
    // A trace's trial is keyed by its first run's session.
    std::unordered_set<std::string> done;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      if (done.insert(trace_key(runs[i], parentages[i])).second) {
        sessions.push_back(session_of(runs[i]));
      }
    }
  } else {
    for (Run root : roots) sessions.push_back(session_of(root));
  }
  warn_mixed_sessions(trials, sessions, *warnings);
  return trials;
}

}  // namespace korvex
