#include "commands/baseline/baseline.h"

#include "commands/baseline/baseline_definitions.h"

namespace korvex {
namespace {

// The baseline store options that every baseline subcommand takes.
StoreArgs read_store_args(FieldReader& r) {
  StoreArgs store;
  store.suite = r.text("suite");
  store.branch = r.text("branch");
  store.remote = r.text("remote");
  return store;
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
  args.store = read_store_args(r);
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
  args.store = read_store_args(r);
  return args;
}

BaselineCommand baseline_promote_args(FieldReader& r) {
  BaselinePromoteArgs args;
  args.from_sha = r.text("from_sha");
  args.to = r.text("to");
  args.from_suite = r.optional_text("from_suite");
  args.store = read_store_args(r);
  return args;
}

BaselineCommand baseline_pin_args(FieldReader& r) {
  BaselinePinArgs args;
  args.sha = r.text("sha");
  args.store = read_store_args(r);
  return args;
}

BaselineCommand baseline_list_args(FieldReader& r) {
  BaselineListArgs args;
  args.store = read_store_args(r);
  return args;
}

BaselineCommand baseline_prune_args(FieldReader& r) {
  BaselinePruneArgs args;
  args.keep = r.integer("keep");
  args.dry_run = r.flag("dry_run");
  args.store = read_store_args(r);
  return args;
}

BaselineCommand baseline_show_args(FieldReader& r) {
  BaselineShowArgs args;
  args.reference = r.text("reference");
  args.json = r.flag("json");
  args.store = read_store_args(r);
  return args;
}

BaselineCommand baseline_diff_args(FieldReader& r) {
  BaselineDiffArgs args;
  args.sha_a = r.text("sha_a");
  args.sha_b = r.text("sha_b");
  args.config = r.optional_text("config");
  args.accuracy_margin = r.number("accuracy_margin");
  args.cost_margin = r.number("cost_margin");
  args.store = read_store_args(r);
  return args;
}

constexpr SubcommandReader<BaselineCommand> kBaselineReaders[] = {
    {"save", baseline_save_args},       {"fetch", baseline_fetch_args},
    {"promote", baseline_promote_args}, {"pin", baseline_pin_args},
    {"list", baseline_list_args},       {"prune", baseline_prune_args},
    {"show", baseline_show_args},       {"diff", baseline_diff_args},
};

}  // namespace

CommandDefinition baseline_command_definition() {
  return {
      .name = "baseline",
      .about = "store and retrieve baseline eval results on a dedicated git branch (default: "
               "korvex/baselines)",
      .subcommands = baseline_subcommand_definitions(),
  };
}

BaselineArgs read_baseline_args(FieldReader& r) {
  auto command = r.subcommand(kBaselineReaders);
  return BaselineArgs{command ? std::move(*command) : BaselineCommand{}};
}

}  // namespace korvex
