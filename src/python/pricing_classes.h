#pragma once

// `TokenUsage`, `ModelPricingDefinition` and `ModelRate`: plain mutable records of pricing data.
// The two price classes hold the pricing module's own records unchanged; `TokenUsage` holds
// integer counts, widened to doubles only when the cost formula receives them.

#include <cstdint>
#include <optional>

#include "pricing/rate.h"
#include "python/class_machinery.h"

namespace korvex::python {

struct PyTokenUsage {
  std::int64_t prompt_tokens = 0;
  std::int64_t completion_tokens = 0;
  std::optional<std::int64_t> cached_prompt_tokens;
  std::optional<std::int64_t> cache_write_prompt_tokens;
  std::optional<std::int64_t> reasoning_tokens;
};

// The counts as the cost formula takes them: each the nearest double, absent ones left absent.
TokenUsage core_token_usage(const PyTokenUsage& usage);

using TokenUsageCopy = InstanceCopy<PyTokenUsage>;
using PricingDefinitionCopy = InstanceCopy<ModelPricingDefinition>;
using ModelRateCopy = InstanceCopy<ModelRate>;

}  // namespace korvex::python
