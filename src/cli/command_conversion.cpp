#include "cli/command_conversion.h"

#include <optional>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "cli/command_definitions.h"
#include "cli/value_parsers.h"

namespace korvex {
namespace {

std::expected<bool, std::string> parse_boolean_word(std::string_view text) {
  if (text == "true") return true;
  if (text == "false") return false;
  return std::unexpected(possible_values_rejection(text, possible_values(ValueKind::Boolean)));
}

template <class Enum>
std::expected<Enum, std::string> parse_choice(std::string_view text) {
  if (const auto value = parse_enum_value<Enum>(text)) return *value;
  return std::unexpected(possible_values_rejection(text, EnumValues<Enum>::values));
}

std::expected<std::string, std::string> keep_text(std::string_view text) {
  return std::string(text);
}

template <class Record>
struct SubcommandReader;

using IdsRead = std::set<std::string, std::less<>>;

// Reads the fields of one record from the matches of its command. The first
// failure is kept and every later read gives an empty value, so a record is
// filled in field order and stops looking at fields after a failure.
class FieldReader {
 public:
  FieldReader(const CommandDefinition& definition, const ArgMatches& matches,
              std::optional<ConversionError>& failure, IdsRead* ids_read)
      : definition_(definition), matches_(matches), failure_(failure), ids_read_(ids_read) {}

  std::vector<std::string> texts(std::string_view id) const {
    note_read(id);
    if (failure_) return {};
    const auto found = matches_.values.find(id);
    return found == matches_.values.end() ? std::vector<std::string>{} : found->second;
  }

  bool flag(std::string_view id) const {
    note_read(id);
    return !failure_ && matches_.values.find(id) != matches_.values.end();
  }

  std::optional<std::string> optional_text(std::string_view id) {
    return optional(id, keep_text);
  }
  std::string text(std::string_view id) { return required(id, keep_text); }
  std::optional<double> optional_number(std::string_view id) {
    return optional(id, parse_number_value);
  }
  double number(std::string_view id) { return required(id, parse_number_value); }
  std::optional<std::uint64_t> optional_count(std::string_view id) {
    return optional(id, parse_count_value);
  }
  std::uint64_t count(std::string_view id) { return required(id, parse_count_value); }
  std::int64_t integer(std::string_view id) { return required(id, parse_integer_value); }
  InputFormat format(std::string_view id) { return required(id, parse_format_value); }
  bool boolean(std::string_view id) { return required(id, parse_boolean_word); }
  template <class Enum>
  std::optional<Enum> optional_choice(std::string_view id) {
    return optional(id, parse_choice<Enum>);
  }
  template <class Enum>
  Enum choice(std::string_view id) {
    return required(id, parse_choice<Enum>);
  }

  // The record of the subcommand chosen below this command.
  template <class Record, std::size_t N>
  std::optional<Record> subcommand(const SubcommandReader<Record> (&readers)[N]);

  // The baseline store options that every baseline subcommand takes.
  StoreArgs store_args() {
    StoreArgs store;
    store.suite = text("suite");
    store.branch = text("branch");
    store.remote = text("remote");
    return store;
  }

 private:
  template <class Parse>
  using ValueOf = typename std::invoke_result_t<Parse, std::string_view>::value_type;

  void note_read(std::string_view id) const {
    if (ids_read_ != nullptr) ids_read_->emplace(id);
  }

  // The last value given for the argument, or nullptr.
  const std::string* given(std::string_view id) const {
    const auto found = matches_.values.find(id);
    if (found == matches_.values.end() || found->second.empty()) return nullptr;
    return &found->second.back();
  }

  template <class Parse>
  std::optional<ValueOf<Parse>> optional(std::string_view id, Parse parse) {
    note_read(id);
    if (failure_) return std::nullopt;
    const std::string* value = given(id);
    if (value == nullptr) return std::nullopt;
    return converted(*value, parse);
  }

  template <class Parse>
  ValueOf<Parse> required(std::string_view id, Parse parse) {
    note_read(id);
    if (failure_) return {};
    if (const std::string* value = given(id)) {
      return converted(*value, parse).value_or(ValueOf<Parse>{});
    }
    const ArgumentDefinition* arg = definition_.find_arg(id);
    if (arg == nullptr || !arg->default_text) {
      failure_ = ConversionError{
          ConversionError::Kind::MissingRequiredArgument,
          fmt::format("the following required argument was not provided: {}", id)};
      return {};
    }
    return converted(*arg->default_text, parse).value_or(ValueOf<Parse>{});
  }

  template <class Parse>
  std::optional<ValueOf<Parse>> converted(std::string_view text, Parse parse) {
    auto result = parse(text);
    if (result) return std::move(*result);
    failure_ = ConversionError{ConversionError::Kind::InvalidValue, std::move(result.error())};
    return std::nullopt;
  }

  const CommandDefinition& definition_;
  const ArgMatches& matches_;
  std::optional<ConversionError>& failure_;
  IdsRead* ids_read_;
};

AnalyzeArgs analyze_args(FieldReader& r) {
  AnalyzeArgs args;
  args.files = r.texts("files");
  args.format = r.format("format");
  args.min_acc = r.optional_number("min_acc");
  args.max_cost = r.optional_number("max_cost");
  args.three_d = r.flag("three_d");
  args.confidence = r.flag("confidence");
  args.min_sample = r.optional_count("min_sample");
  args.json = r.flag("json");
  args.reprice = r.flag("reprice");
  args.as_of = r.optional_text("as_of");
  args.by_step = r.flag("by_step");
  args.pricing_file = r.optional_text("pricing_file");
  return args;
}

GateArgs gate_args(FieldReader& r) {
  GateArgs args;
  args.files = r.texts("files");
  args.config = r.text("config");
  args.format = r.format("format");
  args.min_acc = r.number("min_acc");
  args.max_cost_per_success = r.optional_number("max_cost_per_success");
  args.baseline = r.optional_text("baseline");
  args.baseline_config = r.optional_text("baseline_config");
  args.baseline_format = r.format("baseline_format");
  args.accuracy_margin = r.number("accuracy_margin");
  args.cost_margin = r.number("cost_margin");
  args.strict = r.flag("strict");
  args.allow_missing_baseline = r.flag("allow_missing_baseline");
  args.anchor = r.optional_text("anchor");
  args.anchor_accuracy_margin = r.number("anchor_accuracy_margin");
  args.anchor_cost_margin = r.number("anchor_cost_margin");
  args.reprice = r.flag("reprice");
  args.as_of = r.optional_text("as_of");
  args.gating_mode = r.optional_choice<GatingMode>("gating_mode");
  args.informational = r.flag("informational");
  args.pricing_file = r.optional_text("pricing_file");
  return args;
}

CiArgs ci_args(FieldReader& r) {
  CiArgs args;
  args.files = r.texts("files");
  args.format = r.format("format");
  args.min_acc = r.number("min_acc");
  args.max_cost_per_success = r.optional_number("max_cost_per_success");
  args.config = r.optional_text("config");
  args.baseline = r.optional_choice<BaselineMode>("baseline");
  args.baseline_file = r.optional_text("baseline_file");
  args.baseline_suite = r.text("baseline_suite");
  args.baseline_config = r.optional_text("baseline_config");
  args.accuracy_margin = r.number("accuracy_margin");
  args.cost_margin = r.number("cost_margin");
  args.strict = r.flag("strict");
  args.save_baseline = r.flag("save_baseline");
  args.baseline_strategy = r.optional_choice<BaselineStrategy>("baseline_strategy");
  args.min_trials = r.count("min_trials");
  args.expected_tasks = r.optional_count("expected_tasks");
  args.status_file = r.optional_text("status_file");
  args.pr_comment = r.choice<PrCommentMode>("pr_comment");
  args.report = r.optional_text("report");
  args.reprice = r.flag("reprice");
  args.as_of = r.optional_text("as_of");
  args.gating_mode = r.optional_choice<GatingMode>("gating_mode");
  args.informational = r.flag("informational");
  args.pricing_file = r.optional_text("pricing_file");
  return args;
}

PricingArgs pricing_args(FieldReader& r) {
  PricingArgs args;
  args.file = r.optional_text("file");
  args.sync = r.flag("sync");
  args.source = r.optional_text("source");
  args.as_of = r.optional_text("as_of");
  args.json = r.flag("json");
  return args;
}

PricingGpuArgs pricing_gpu_args(FieldReader& r) {
  PricingGpuArgs args;
  args.cluster = r.text("cluster");
  args.model = r.text("model");
  args.hourly_cost = r.number("hourly_cost");
  args.tokens_per_sec = r.number("tokens_per_sec");
  args.utilization = r.number("utilization");
  args.provider = r.text("provider");
  args.file = r.text("file");
  return args;
}

PricingSetArgs pricing_set_args(FieldReader& r) {
  PricingSetArgs args;
  args.model = r.text("model");
  args.provider = r.text("provider");
  args.prompt = r.number("prompt");
  args.completion = r.number("completion");
  args.cached = r.optional_number("cached");
  args.reasoning = r.optional_number("reasoning");
  args.context = r.integer("context");
  args.file = r.text("file");
  return args;
}

WatchArgs watch_args(FieldReader& r) {
  WatchArgs args;
  args.results = r.text("results");
  args.command = r.texts("command");
  args.reference = r.optional_text("reference");
  args.min_acc = r.optional_number("min_acc");
  args.max_cost_per_success = r.optional_number("max_cost_per_success");
  args.max_spend = r.optional_number("max_spend");
  args.reference_format = r.format("reference_format");
  args.baseline_config = r.optional_text("baseline_config");
  args.config = r.optional_text("config");
  args.format = r.format("format");
  args.total_tasks = r.optional_count("total_tasks");
  args.alpha = r.number("alpha");
  args.min_tasks = r.count("min_tasks");
  args.stop_when_better = r.flag("stop_when_better");
  args.interval = r.count("interval");
  args.json = r.flag("json");
  args.status_file = r.optional_text("status_file");
  return args;
}

PruneSuiteArgs prune_suite_args(FieldReader& r) {
  PruneSuiteArgs args;
  args.eval_files = r.texts("eval_files");
  args.out = r.optional_text("out");
  args.min_pass = r.number("min_pass");
  args.max_pass = r.number("max_pass");
  args.by_entropy = r.boolean("by_entropy");
  args.min_trials = r.count("min_trials");
  args.format = r.format("format");
  args.json = r.flag("json");
  return args;
}

BaselineCommand baseline_save_args(FieldReader& r) {
  BaselineSaveArgs args;
  args.results = r.text("results");
  args.sha = r.optional_text("sha");
  args.format = r.format("format");
  args.strategy = r.text("strategy");
  args.min_trials = r.count("min_trials");
  args.status_file = r.optional_text("status_file");
  args.expected_tasks = r.optional_count("expected_tasks");
  args.store = r.store_args();
  return args;
}

BaselineCommand baseline_fetch_args(FieldReader& r) {
  BaselineFetchArgs args;
  args.out = r.text("out");
  args.base = r.optional_text("base");
  args.combine = r.count("combine");
  args.max_depth = r.count("max_depth");
  args.pinned = r.flag("pinned");
  args.allow_missing = r.flag("allow_missing");
  args.store = r.store_args();
  return args;
}

BaselineCommand baseline_promote_args(FieldReader& r) {
  BaselinePromoteArgs args;
  args.from_sha = r.text("from_sha");
  args.to = r.text("to");
  args.from_suite = r.optional_text("from_suite");
  args.store = r.store_args();
  return args;
}

BaselineCommand baseline_pin_args(FieldReader& r) {
  BaselinePinArgs args;
  args.sha = r.text("sha");
  args.store = r.store_args();
  return args;
}

BaselineCommand baseline_list_args(FieldReader& r) {
  BaselineListArgs args;
  args.store = r.store_args();
  return args;
}

BaselineCommand baseline_prune_args(FieldReader& r) {
  BaselinePruneArgs args;
  args.keep = r.integer("keep");
  args.dry_run = r.flag("dry_run");
  args.store = r.store_args();
  return args;
}

BaselineCommand baseline_show_args(FieldReader& r) {
  BaselineShowArgs args;
  args.reference = r.text("reference");
  args.json = r.flag("json");
  args.store = r.store_args();
  return args;
}

BaselineCommand baseline_diff_args(FieldReader& r) {
  BaselineDiffArgs args;
  args.sha_a = r.text("sha_a");
  args.sha_b = r.text("sha_b");
  args.config = r.optional_text("config");
  args.accuracy_margin = r.number("accuracy_margin");
  args.cost_margin = r.number("cost_margin");
  args.store = r.store_args();
  return args;
}

// How the record of one subcommand is read: the subcommand's name and the
// function that reads its fields.
template <class Record>
struct SubcommandReader {
  std::string_view name;
  Record (*read)(FieldReader&);
};

// The record of the subcommand chosen under `parent`, or the failure of a
// missing or unknown one.
template <class Record, std::size_t N>
std::optional<Record> convert_subcommand(const CommandDefinition& parent, const ArgMatches& matches,
                                         const SubcommandReader<Record> (&readers)[N],
                                         std::optional<ConversionError>& failure,
                                         IdsRead* ids_read) {
  if (matches.subcommand_name.empty() || !matches.subcommand) {
    failure = ConversionError{ConversionError::Kind::MissingSubcommand,
                              "a subcommand is required but one was not provided"};
    return std::nullopt;
  }
  for (const SubcommandReader<Record>& subcommand_reader : readers) {
    if (subcommand_reader.name != matches.subcommand_name) continue;
    const CommandDefinition* definition = parent.find_subcommand(subcommand_reader.name);
    if (definition == nullptr) break;
    FieldReader field_reader(*definition, *matches.subcommand, failure, ids_read);
    Record record = subcommand_reader.read(field_reader);
    if (failure) return std::nullopt;
    return record;
  }
  failure = ConversionError{
      ConversionError::Kind::UnrecognizedSubcommand,
      fmt::format("the subcommand '{}' wasn't recognized", matches.subcommand_name)};
  return std::nullopt;
}

constexpr SubcommandReader<BaselineCommand> kBaselineReaders[] = {
    {"save", baseline_save_args},       {"fetch", baseline_fetch_args},
    {"promote", baseline_promote_args}, {"pin", baseline_pin_args},
    {"list", baseline_list_args},       {"prune", baseline_prune_args},
    {"show", baseline_show_args},       {"diff", baseline_diff_args},
};

CliCommand baseline_args(FieldReader& r) {
  auto command = r.subcommand(kBaselineReaders);
  return BaselineArgs{command ? std::move(*command) : BaselineCommand{}};
}

constexpr SubcommandReader<CliCommand> kCommandReaders[] = {
    {"analyze", [](FieldReader& r) -> CliCommand { return analyze_args(r); }},
    {"gate", [](FieldReader& r) -> CliCommand { return gate_args(r); }},
    {"ci", [](FieldReader& r) -> CliCommand { return ci_args(r); }},
    {"pricing", [](FieldReader& r) -> CliCommand { return pricing_args(r); }},
    {"pricing:gpu", [](FieldReader& r) -> CliCommand { return pricing_gpu_args(r); }},
    {"pricing:set", [](FieldReader& r) -> CliCommand { return pricing_set_args(r); }},
    {"watch", [](FieldReader& r) -> CliCommand { return watch_args(r); }},
    {"baseline", baseline_args},
    {"prune-suite", [](FieldReader& r) -> CliCommand { return prune_suite_args(r); }},
};

template <class Record, std::size_t N>
std::optional<Record> FieldReader::subcommand(const SubcommandReader<Record> (&readers)[N]) {
  if (failure_) return std::nullopt;
  return convert_subcommand(definition_, matches_, readers, failure_, ids_read_);
}

}  // namespace

std::expected<Cli, ConversionError> command_from_matches(const ArgMatches& matches,
                                                         IdsRead* ids_read) {
  std::optional<ConversionError> failure;
  auto command =
      convert_subcommand(korvex_command_definition(), matches, kCommandReaders, failure, ids_read);
  if (!command) return std::unexpected(std::move(*failure));
  return Cli{std::move(*command)};
}

}  // namespace korvex
