#include "commands/pricing/pricing.h"

#include "commands/shared_arguments.h"

namespace korvex {
namespace {

std::vector<ArgumentDefinition> pricing_args() {
  return {
      pricing_commands_file_option(
          "Path to a custom pricing JSON file (default: ./korvex.pricing.json if present)"),
      {.id = "sync",
       .long_name = "--sync",
       .kind = ValueKind::Flag,
       .help = "download and verify the signed live pricing catalog"},
      {.id = "source",
       .long_name = "--source",
       .value_name = "url|file",
       .help = "Signed catalog feed URL or local file (default: $KORVEX_CATALOG_URL)"},
      as_of_option("Show rates effective as of this date (YYYY-MM-DD); defaults to today"),
      json_option("Output the catalog in JSON format (e.g. for generating korvex.pricing.json)"),
  };
}

std::vector<ArgumentDefinition> pricing_gpu_args() {
  return {
      {.id = "cluster",
       .long_name = "--cluster",
       .value_name = "name",
       .required = true,
       .help = "Hardware cluster description (e.g. \"8x NVIDIA H100 SXM5\")"},
      model_option("Hosted model name (e.g. \"meta-llama/Llama-3.3-70B-Instruct\")"),
      {.id = "hourly_cost",
       .long_name = "--hourly-cost",
       .value_name = "number",
       .kind = ValueKind::Amount,
       .required = true,
       .help = "Total compute & hosting cost per node-hour in USD"},
      {.id = "tokens_per_sec",
       .long_name = "--tokens-per-sec",
       .value_name = "number",
       .kind = ValueKind::Number,
       .required = true,
       .help = "Average sustained throughput in tokens/second under load"},
      {.id = "utilization",
       .long_name = "--utilization",
       .value_name = "number",
       .kind = ValueKind::Number,
       .default_text = "80",
       .help = "Estimated duty cycle / load utilization percent (0-100)"},
      with_default(provider_option("Provider tag"), "self-hosted-vllm"),
      pricing_commands_file_option(),
  };
}

std::vector<ArgumentDefinition> pricing_set_args() {
  return {
      model_option("Model identifier (e.g. gpt-6.1-sol, claude-sonnet-5, internal-llama)"),
      required(provider_option("Provider name (e.g. openai, anthropic, azure, internal-vpc)")),
      {.id = "prompt",
       .long_name = "--prompt",
       .value_name = "number",
       .kind = ValueKind::Amount,
       .required = true,
       .help = "Prompt input cost per 1M tokens in USD"},
      {.id = "completion",
       .long_name = "--completion",
       .value_name = "number",
       .kind = ValueKind::Amount,
       .required = true,
       .help = "Completion output cost per 1M tokens in USD"},
      {.id = "cached",
       .long_name = "--cached",
       .value_name = "number",
       .kind = ValueKind::Amount,
       .help = "Cache read cost per 1M tokens in USD"},
      {.id = "reasoning",
       .long_name = "--reasoning",
       .value_name = "number",
       .kind = ValueKind::Amount,
       .help = "Reasoning token cost per 1M tokens in USD"},
      {.id = "context",
       .long_name = "--context",
       .value_name = "number",
       .kind = ValueKind::Integer,
       .default_text = "128000",
       .help = "Context window token limit"},
      pricing_commands_file_option(),
  };
}

}  // namespace

CommandDefinition pricing_command_definition() {
  return {
      .name = "pricing",
      .about = "Display the current Model Pricing Catalog with caching and custom rates",
      .args = pricing_args(),
  };
}

CommandDefinition pricing_gpu_command_definition() {
  return {
      .name = "pricing:gpu",
      .hidden_aliases = {"pricing-gpu"},
      .about = "equivalent token pricing for self-hosted GPU infrastructure (e.g. vLLM / Ollama)",
      .args = pricing_gpu_args(),
  };
}

CommandDefinition pricing_set_command_definition() {
  return {
      .name = "pricing:set",
      .hidden_aliases = {"pricing-set"},
      .about = "Add or override a model pricing definition in local korvex.pricing.json",
      .args = pricing_set_args(),
  };
}

PricingArgs read_pricing_args(FieldReader& r) {
  PricingArgs args;
  args.file = r.optional_text("file");
  args.sync = r.flag("sync");
  args.source = r.optional_text("source");
  args.as_of = r.optional_text("as_of");
  args.json = r.flag("json");
  return args;
}

PricingGpuArgs read_pricing_gpu_args(FieldReader& r) {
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

PricingSetArgs read_pricing_set_args(FieldReader& r) {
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

}  // namespace korvex
