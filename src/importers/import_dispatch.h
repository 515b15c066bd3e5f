#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "importers/input_format.h"
#include "records/trial.h"

namespace korvex {

// Turns one evaluation export into trials: detects the format when it is
// auto, then hands the text or its parsed document to the format's reader.
std::expected<std::vector<EvalTrial>, std::string> import_eval_data(std::string_view text,
                                                                   InputFormat format);

// import_eval_data of the text that `bytes` give when decoded as UTF-8 with
// U+FFFD for invalid sequences, without decoding or checking them first
// where parsing the bytes as JSON proves them valid.
std::expected<std::vector<EvalTrial>, std::string> import_eval_bytes(std::string_view bytes,
                                                                    InputFormat format);

// The format of an export, judged from its trimmed text; never auto.
InputFormat detect_input_format(std::string_view text);

// Parses an export as one JSON document (parse_json_text); a text that is
// not one document but whose non-blank lines are each one JSON object (JSON
// Lines) gives the array of those objects. Fails with parse_json_text's
// message for the whole text.
std::expected<boost::json::value, std::string> parse_eval_document(std::string_view text);

}  // namespace korvex
