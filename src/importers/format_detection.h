#pragma once

// Judging an export's format from its text, and parsing the text as the one
// document the readers take (JSON, or JSON Lines).

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/json/storage_ptr.hpp>
#include <boost/json/value.hpp>

#include "importers/input_format.h"

namespace korvex {

// The format of an export, judged from its trimmed text; never auto.
InputFormat detect_input_format(std::string_view text);

// The format of an export whose text parses as `document`, one JSON
// document; never auto.
InputFormat format_of_document(const boost::json::value& document);

// The format of JSON Lines whose objects, in order, are `lines`; judged from
// the first object alone. Never auto.
InputFormat format_of_json_lines(const boost::json::value& lines);

// Cuts the next line of JSON Lines (up to its line feed, which is dropped)
// off the front of `text` into `line`; false once `text` is used up. A last
// line without a line feed is a line too.
bool take_line(std::string_view& text, std::string_view& line);

// Whether the text, after a byte-order mark and Unicode white space, opens
// like a JSON document or JSON Lines ("{" or "[").
bool opens_like_json_text(std::string_view text);

// The members the promptfoo, LangSmith, Braintrust or DeepEval reader takes
// from an element of its export (or from the document around its elements);
// none for the other formats.
std::span<const std::string_view> members_taken(InputFormat format);

// For a document read as `format`, a format given by name: when neither the
// document nor any element of its lists carries a member that format's reader
// takes (promptfoo, LangSmith, Braintrust and DeepEval readers, each with its
// own members), the refusal "Unrecognized evaluation trial format: no element
// holds a member the {format} reader takes (...)"; the reader would otherwise count a failed
// trial for every element. None when a member is found, and for the other
// readers, which refuse such a document on their own.
std::optional<std::string> no_member_taken_message(InputFormat format,
                                                   const boost::json::value& document);

// Whether `trimmed`, the text trimmed of Unicode white space (a part of
// `text`), lost only JSON white space: then parsing the text as it is gives
// the same document as parsing the trimmed text.
bool trimmed_only_json_whitespace(std::string_view text, std::string_view trimmed);

// Parses an export as one JSON document (parse_json_text), its values
// allocated from `storage`; a text that is not one document but whose
// non-blank lines are each one JSON object (JSON Lines) gives the array of
// those objects. Fails with parse_json_text's message for the whole text.
// Lines of JSON Lines that are not JSON (log lines) are passed over where the
// object lines are the majority, and `passed_over`, if given, is set to the
// warning that says so.
std::expected<boost::json::value, std::string> parse_eval_document(
    std::string_view text, boost::json::storage_ptr storage,
    std::optional<std::string>* passed_over = nullptr);

// The detected format, with the parse of the text when it is exactly what
// parse_eval_document would give for the untrimmed text, so that the
// importer need not parse the text a second time.
struct FormatDetection {
  InputFormat format;
  std::optional<std::expected<boost::json::value, std::string>> parsed;
  // The warning for lines of JSON Lines that were passed over (with parsed).
  std::optional<std::string> passed_over;
};

// detect_input_format, keeping the parse it made (allocated from `storage`)
// when it can stand for parsing the text.
FormatDetection detect_format_keeping_parse(std::string_view text,
                                            const boost::json::storage_ptr& storage);

}  // namespace korvex
