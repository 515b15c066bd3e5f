/*
 * Declares and reads the arguments of the three pricing commands. Each command has one bind
 * function that pairs every field of its record with an option. The same function is passed to
 * argument_definitions, which builds the parser and help, and to read_fields, which fills the
 * record, so the help order and the fields read cannot drift apart. The value types' read and
 * range_fault checks run while a field is being filled.
 */
#include "commands/pricing/pricing.h"

#include <fmt/format.h>

#include "commands/shared_arguments.h"
#include "records/checked_values.h"

namespace korvex {

// Only the empty string is refused. Any other text is kept unchanged, including text made only of
// spaces.
std::expected<ModelName, std::string> ModelName::read(std::string_view text) {
  if (text.empty()) {
    return std::unexpected(
        std::string("the model name is empty; write the model identifier, such as gpt-4o"));
  }
  return ModelName{std::string(text)};
}

// Zero and negative values fail. For example, 0 gives "is not more than 0; write the sustained
// throughput in tokens per second, such as 2500".
std::optional<std::string> TokensPerSecond::range_fault(double value) {
  if (value <= 0) return fmt::format("is not more than 0; {}", form);
  return std::nullopt;
}

// The checks run in order, so a value fails at most one of them. 0 gives "is not more than 0", 100
// passes, and 100.5 gives "is more than 100".
std::optional<std::string> UtilizationPercent::range_fault(double value) {
  if (value <= 0) return fmt::format("is not more than 0; {}", form);
  if (value > 100) return fmt::format("is more than 100; {}", form);
  return std::nullopt;
}

namespace {

// The model a rate is saved for.
TypedArgument<ModelName> model_option(std::string_view help) {
  // Both `pricing:gpu` and `pricing:set` use this helper, so in each of them --model must be given
  // and goes through ModelName::read.
  return typed_argument<ModelName>(required(option("--model", help)));
}

// The arguments of `pricing` in the order of its help, each with the field it fills.
void bind_pricing_args(FieldReader& r, PricingArgs& args) {
  r.bind(args.file,
         pricing_commands_file_option(
             "Path to a custom pricing JSON file (default: ./korvex.pricing.json if present)"));
  // Binding to a bool makes --sync a flag that takes no value.
  r.bind(args.sync, option("--sync", "download and verify the signed live pricing catalog"));
  r.bind(args.source,
         option("--source", "url|file",
                "Signed catalog feed URL or local file (default: $KORVEX_CATALOG_URL)"));
  r.bind(args.as_of,
         as_of_option("Show rates effective as of this date (YYYY-MM-DD); defaults to today"));
  r.bind(
      args.json,
      json_option("Output the catalog in JSON format (e.g. for generating korvex.pricing.json)"));
}

// The arguments of `pricing:gpu` in the order of its help, each with the field it fills.
void bind_pricing_gpu_args(FieldReader& r, PricingGpuArgs& args) {
  // The cluster text is kept as written; `pricing:gpu` later turns it into the rate's alias.
  r.bind(args.cluster,
         required(option("--cluster", "name",
                         "Hardware cluster description (e.g. \"8x NVIDIA H100 SXM5\")")));
  r.bind(args.model,
         model_option("Hosted model name (e.g. \"meta-llama/Llama-3.3-70B-Instruct\")"));
  r.bind(args.hourly_cost,
         required(option("--hourly-cost", "Total compute & hosting cost per node-hour in USD")));
  r.bind(args.tokens_per_sec,
         required(option("--tokens-per-sec",
                         "Average sustained throughput in tokens/second under load")));
  // When --utilization is omitted, 80 is used. A value from just above 0 up to 1 passes the range
  // check here and only draws a warning when the command runs.
  r.bind(args.utilization,
         with_default(
             option("--utilization", "Estimated duty cycle / load utilization percent (0-100)"),
             "80"));
  // When --provider is omitted, the provider is "self-hosted-vllm".
  r.bind(args.provider, with_default(provider_option("Provider tag"), "self-hosted-vllm"));
  // This call uses the overload without a help text, as `pricing:set` does, unlike `pricing`.
  r.bind(args.file, pricing_commands_file_option());
}

// The arguments of `pricing:set` in the order of its help, each with the field it fills.
void bind_pricing_set_args(FieldReader& r, PricingSetArgs& args) {
  r.bind(args.model,
         model_option("Model identifier (e.g. gpt-6.1-sol, claude-sonnet-5, internal-llama)"));
  r.bind(args.provider,
         required(provider_option("Provider name (e.g. openai, anthropic, azure, internal-vpc)")));
  r.bind(args.prompt, required(option("--prompt", "Prompt input cost per 1M tokens in USD")));
  r.bind(args.completion,
         required(option("--completion", "Completion output cost per 1M tokens in USD")));
  // When omitted, cached and reasoning stay empty. The saved entry then holds null for them, which
  // removes an earlier value.
  r.bind(args.cached, option("--cached", "Cache read cost per 1M tokens in USD"));
  r.bind(args.reasoning, option("--reasoning", "Reasoning token cost per 1M tokens in USD"));
  // When --context is omitted, 128000 tokens is used.
  r.bind(args.context, with_default(option("--context", "Context window token limit"), "128000"));
  r.bind(args.file, pricing_commands_file_option());
}

}  // namespace

CommandDefinition pricing_command_definition() {
  return {
      .name = "pricing",
      .about = "Display the current Model Pricing Catalog with caching and custom rates",
      .args = argument_definitions(bind_pricing_args),
  };
}

CommandDefinition pricing_gpu_command_definition() {
  return {
      .name = "pricing:gpu",
      .hidden_aliases = {"pricing-gpu"},
      .about = "equivalent token pricing for self-hosted GPU infrastructure (e.g. vLLM / Ollama)",
      .args = argument_definitions(bind_pricing_gpu_args),
  };
}

CommandDefinition pricing_set_command_definition() {
  return {
      .name = "pricing:set",
      .hidden_aliases = {"pricing-set"},
      .about = "Add or override a model pricing definition in local korvex.pricing.json",
      .args = argument_definitions(bind_pricing_set_args),
  };
}

// Each reader replays its bind function, so it fills exactly the fields that the definition
// declared.
PricingArgs read_pricing_args(FieldReader& r) {
  return read_fields(r, bind_pricing_args);
}

PricingGpuArgs read_pricing_gpu_args(FieldReader& r) {
  return read_fields(r, bind_pricing_gpu_args);
}

PricingSetArgs read_pricing_set_args(FieldReader& r) {
  return read_fields(r, bind_pricing_set_args);
}

}  // namespace korvex
