#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "importers/input_format.h"
#include "records/trial.h"

namespace korvex {

// Turns one evaluation export into trials: detects the format when it is
// auto, then hands the text or its parsed document to the format's reader.
// Where a reader takes a default for data it cannot find or read, it adds a
// warning to `warnings` when given (without the file's name, once per text).
std::expected<std::vector<EvalTrial>, std::string> import_eval_data(
    std::string_view text, InputFormat format, std::vector<std::string>* warnings = nullptr);

// import_eval_data of the text that `bytes` give when decoded as UTF-8 with
// U+FFFD for invalid sequences, without decoding or checking them first
// where parsing the bytes as JSON proves them valid; warnings as for
// import_eval_data.
std::expected<std::vector<EvalTrial>, std::string> import_eval_bytes(
    std::string_view bytes, InputFormat format, std::vector<std::string>* warnings = nullptr);

}  // namespace korvex
