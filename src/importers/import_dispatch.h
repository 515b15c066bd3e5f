#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "importers/input_format.h"
#include "pricing/catalog.h"
#include "records/trial.h"

namespace korvex {

// Turns one evaluation export into trials: detects the format when it is
// auto, then hands the text or its parsed document to the format's reader.
// Where a reader takes a default for data it cannot find or read, it adds a
// warning to `warnings` when given (without the file's name, once per text).
// A reader that prices usage the export leaves unpriced uses `rates`: the
// run's rates in force, whose loading warnings the caller prints; without
// them, the rates in force for no named pricing file, loaded for this text
// only when needed, their warnings added to `warnings`.
std::expected<std::vector<EvalTrial>, std::string> import_eval_data(
    std::string_view text, InputFormat format, std::vector<std::string>* warnings = nullptr,
    RatesInForce* rates = nullptr);

// import_eval_data of the text that `bytes` give when decoded as UTF-8 with
// U+FFFD for invalid sequences, without decoding or checking them first
// where parsing the bytes as JSON proves them valid; warnings and rates as
// for import_eval_data.
std::expected<std::vector<EvalTrial>, std::string> import_eval_bytes(
    std::string_view bytes, InputFormat format, std::vector<std::string>* warnings = nullptr,
    RatesInForce* rates = nullptr);

}  // namespace korvex
