#include "commands/pricing/pricing.h"

#include "commands/shared_arguments.h"

namespace korvex {
namespace {

// The arguments of `pricing` in the order of its help, each with the field it fills.
void bind_pricing_args(FieldReader& r, PricingArgs& args) {
  r.bind(args.file,
         pricing_commands_file_option(
             "Path to a custom pricing JSON file (default: ./korvex.pricing.json if present)"));
  r.bind(args.sync, {.id = "sync",
                     .long_name = "--sync",
                     .kind = ValueKind::Flag,
                     .help = "download and verify the signed live pricing catalog"});
  r.bind(args.source,
         {.id = "source",
          .long_name = "--source",
          .value_name = "url|file",
          .help = "Signed catalog feed URL or local file (default: $KORVEX_CATALOG_URL)"});
  r.bind(args.as_of,
         as_of_option("Show rates effective as of this date (YYYY-MM-DD); defaults to today"));
  r.bind(
      args.json,
      json_option("Output the catalog in JSON format (e.g. for generating korvex.pricing.json)"));
}

// The arguments of `pricing:gpu` in the order of its help, each with the field it fills.
void bind_pricing_gpu_args(FieldReader& r, PricingGpuArgs& args) {
  r.bind(args.cluster, {.id = "cluster",
                        .long_name = "--cluster",
                        .value_name = "name",
                        .required = true,
                        .help = "Hardware cluster description (e.g. \"8x NVIDIA H100 SXM5\")"});
  r.bind(args.model,
         model_option("Hosted model name (e.g. \"meta-llama/Llama-3.3-70B-Instruct\")"));
  r.bind(args.hourly_cost, {.id = "hourly_cost",
                            .long_name = "--hourly-cost",
                            .value_name = "number",
                            .kind = ValueKind::Amount,
                            .required = true,
                            .help = "Total compute & hosting cost per node-hour in USD"});
  r.bind(args.tokens_per_sec,
         {.id = "tokens_per_sec",
          .long_name = "--tokens-per-sec",
          .value_name = "number",
          .kind = ValueKind::Number,
          .required = true,
          .help = "Average sustained throughput in tokens/second under load"});
  r.bind(args.utilization,
         {.id = "utilization",
          .long_name = "--utilization",
          .value_name = "number",
          .kind = ValueKind::Number,
          .default_text = "80",
          .help = "Estimated duty cycle / load utilization percent (0-100)"});
  r.bind(args.provider, with_default(provider_option("Provider tag"), "self-hosted-vllm"));
  r.bind(args.file, pricing_commands_file_option());
}

// The arguments of `pricing:set` in the order of its help, each with the field it fills.
void bind_pricing_set_args(FieldReader& r, PricingSetArgs& args) {
  r.bind(args.model,
         model_option("Model identifier (e.g. gpt-6.1-sol, claude-sonnet-5, internal-llama)"));
  r.bind(args.provider,
         required(provider_option("Provider name (e.g. openai, anthropic, azure, internal-vpc)")));
  r.bind(args.prompt, {.id = "prompt",
                       .long_name = "--prompt",
                       .value_name = "number",
                       .kind = ValueKind::Amount,
                       .required = true,
                       .help = "Prompt input cost per 1M tokens in USD"});
  r.bind(args.completion, {.id = "completion",
                           .long_name = "--completion",
                           .value_name = "number",
                           .kind = ValueKind::Amount,
                           .required = true,
                           .help = "Completion output cost per 1M tokens in USD"});
  r.bind(args.cached, {.id = "cached",
                       .long_name = "--cached",
                       .value_name = "number",
                       .kind = ValueKind::Amount,
                       .help = "Cache read cost per 1M tokens in USD"});
  r.bind(args.reasoning, {.id = "reasoning",
                          .long_name = "--reasoning",
                          .value_name = "number",
                          .kind = ValueKind::Amount,
                          .help = "Reasoning token cost per 1M tokens in USD"});
  r.bind(args.context, {.id = "context",
                        .long_name = "--context",
                        .value_name = "number",
                        .kind = ValueKind::Count,
                        .default_text = "128000",
                        .help = "Context window token limit"});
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
