#include "commands/pricing/pricing.h"

#include "commands/shared_arguments.h"

namespace korvex {
namespace {

// The arguments of `pricing` in the order of its help, each with the field it fills.
void bind_pricing_args(FieldReader& r, PricingArgs& args) {
  r.bind(args.file,
         pricing_commands_file_option(
             "Path to a custom pricing JSON file (default: ./korvex.pricing.json if present)"));
  r.bind(args.sync,
         flag_option("sync", "--sync", "download and verify the signed live pricing catalog"));
  r.bind(args.source,
         text_option("source", "--source", "url|file",
                     "Signed catalog feed URL or local file (default: $KORVEX_CATALOG_URL)"));
  r.bind(args.as_of,
         as_of_option("Show rates effective as of this date (YYYY-MM-DD); defaults to today"));
  r.bind(
      args.json,
      json_option("Output the catalog in JSON format (e.g. for generating korvex.pricing.json)"));
}

// The arguments of `pricing:gpu` in the order of its help, each with the field it fills.
void bind_pricing_gpu_args(FieldReader& r, PricingGpuArgs& args) {
  r.bind(args.cluster,
         required(text_option("cluster", "--cluster", "name",
                              "Hardware cluster description (e.g. \"8x NVIDIA H100 SXM5\")")));
  r.bind(args.model,
         model_option("Hosted model name (e.g. \"meta-llama/Llama-3.3-70B-Instruct\")"));
  r.bind(args.hourly_cost,
         required(amount_option("hourly_cost", "--hourly-cost",
                                "Total compute & hosting cost per node-hour in USD")));
  r.bind(args.tokens_per_sec,
         required(number_option("tokens_per_sec", "--tokens-per-sec",
                                "Average sustained throughput in tokens/second under load")));
  r.bind(args.utilization,
         with_default(number_option("utilization", "--utilization",
                                    "Estimated duty cycle / load utilization percent (0-100)"),
                      "80"));
  r.bind(args.provider, with_default(provider_option("Provider tag"), "self-hosted-vllm"));
  r.bind(args.file, pricing_commands_file_option());
}

// The arguments of `pricing:set` in the order of its help, each with the field it fills.
void bind_pricing_set_args(FieldReader& r, PricingSetArgs& args) {
  r.bind(args.model,
         model_option("Model identifier (e.g. gpt-6.1-sol, claude-sonnet-5, internal-llama)"));
  r.bind(args.provider,
         required(provider_option("Provider name (e.g. openai, anthropic, azure, internal-vpc)")));
  r.bind(args.prompt, required(amount_option("prompt", "--prompt",
                                             "Prompt input cost per 1M tokens in USD")));
  r.bind(args.completion, required(amount_option("completion", "--completion",
                                                 "Completion output cost per 1M tokens in USD")));
  r.bind(args.cached, amount_option("cached", "--cached", "Cache read cost per 1M tokens in USD"));
  r.bind(args.reasoning,
         amount_option("reasoning", "--reasoning", "Reasoning token cost per 1M tokens in USD"));
  r.bind(args.context,
         with_default(count_option("context", "--context", "Context window token limit"),
                      "128000"));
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
