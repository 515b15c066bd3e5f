#include "importers/streamed_import.h"

#include <algorithm>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include <boost/json/monotonic_resource.hpp>

#include "importers/format_detection.h"
#include "importers/native_reader.h"
#include "importers/native_stream.h"
#include "importers/promptfoo_reader.h"
#include "importers/reader_conventions.h"
#include "importers/trial_arenas.h"
#include "records/json_stream.h"
#include "records/json_text.h"
#include "records/text_width.h"
#include "system/cancellation.h"

namespace korvex {

namespace {

namespace json = boost::json;

// Whether the text's first byte past JSON white space opens an object, and
// trimming it the way format detection does removes only JSON white space:
// then detection parses the text as it is.
bool is_object_text(std::string_view text) {
  const std::string_view trimmed = trim_unicode_whitespace(text);
  return !trimmed.empty() && trimmed.front() == '{' && trimmed_only_json_whitespace(text, trimmed);
}

// Where a results export keeps its results: under "results", or one level
// deeper in promptfoo's output file.
const std::vector<JsonListPath>& result_lists() {
  static const std::vector<JsonListPath> lists = {{"results"}, {"results", "results"}};
  return lists;
}

// The index in result_lists() of the list that read_promptfoo_trials reads
// from the document, when it reads one of them.
std::optional<std::size_t> list_read(json::value& document) {
  if (array_member(&document, "results") != nullptr) return 0;
  if (array_member(member_of(&document, "table"), "body") != nullptr) return std::nullopt;
  if (array_member(member_of(&document, "results"), "results") != nullptr) return 1;
  return std::nullopt;
}

// The trials of a list whose first `count` results took `bytes` of the
// text, with `remaining` bytes to go, and a quarter more in case the results
// grow longer.
std::size_t expected_results(std::size_t count, std::size_t bytes, std::size_t remaining) {
  if (bytes == 0) return count;
  const double estimate = static_cast<double>(remaining) / static_cast<double>(bytes) *
                          static_cast<double>(count) * 1.25;
  return count + static_cast<std::size_t>(estimate);
}

// Collects the trials in a list. Room for as many as expected is reserved:
// growing a vector of trials moves every trial, and room never used is never
// made resident.
class ListSink final : public TrialSink {
 public:
  void expect(std::size_t count) override { trials.reserve(count); }
  void add(EvalTrial&& trial) override { trials.push_back(std::move(trial)); }

  TrialList trials;
};

// Reads the results of both possible lists as they come (a document has at
// most one of them), then vouches for them only if the document is one whose
// trials are exactly those. `streamed` tells whether any result was read.
bool import_results_document(std::string_view text, InputFormat format, bool release_input,
                             TrialSink& sink, bool& streamed, std::vector<std::string>* warnings) {
  // The number of trials is estimated from this many results.
  constexpr std::size_t kSampled = 16;
  auto document = StreamedJsonDocument::open(text, release_input);
  if (!document) return false;
  const json::storage_ptr arena = make_metadata_arena();
  PromptfooResultReader reader(arena);
  std::optional<std::size_t> streamed_list;
  std::optional<json::value> first;
  std::size_t sample_start = 0;
  std::size_t results = 0;
  // Whether a result carries a member no_member_taken_message looks for, as far as the fields
  // show them (a member they leave out sends the text to the whole-text import, which sees it).
  bool carried = false;
  std::vector<std::size_t> member_fields;
  for (std::string_view member : members_taken(InputFormat::Promptfoo)) {
    if (auto field = promptfoo_result_fields().member(0, member)) member_fields.push_back(*field);
  }
  auto outline = document->read_fields(
      result_lists(), promptfoo_result_fields(), arena,
      [&](std::span<JsonField> fields, std::size_t list, std::size_t position) {
        streamed = true;
        streamed_list = list;
        // Detection looks at the first result; the outline's lists are empty.
        if (position == 0) {
          first.emplace(promptfoo_result_fields().pruned(fields));
          sample_start = document->offset();
        } else if (position == kSampled) {
          const std::size_t offset = document->offset();
          sink.expect(expected_results(kSampled, offset - sample_start, text.size() - offset));
        }
        throw_if_cancelled();
        if (!carried) {
          carried = std::any_of(member_fields.begin(), member_fields.end(),
                                [&](std::size_t field) { return fields[field].present(); });
        }
        sink.add(reader.read(fields, position));
        ++results;
      });
  if (!outline) return false;
  // Results without a provider take theirs from the export's config when it lists one.
  const std::size_t configured = promptfoo_configured_providers(*outline);
  if (reader.without_provider() > 0 && configured == 1) return false;
  const auto list = list_read(*outline);
  if (!list || (streamed_list && *streamed_list != *list)) return false;
  if (first) {
    json::value* place = &*outline;
    for (std::string_view key : result_lists()[*list]) place = &place->get_object()[key];
    place->get_array().push_back(std::move(*first));
  }
  if (format_of_document(*outline) != InputFormat::Promptfoo) {
    // With promptfoo given, a document of another shape none of whose results carries a member
    // the reader takes is left to the whole-text import, which refuses it.
    if (format == InputFormat::Auto || !carried) return false;
  }
  if (warnings != nullptr) {
    if (auto warning =
            promptfoo_missing_provider_warning(reader.without_provider(), results, configured)) {
      warnings->push_back(std::move(*warning));
    }
  }
  return true;
}

// JSON Lines of promptfoo results (promptfoo's .jsonl output), one line at a
// time, each parsed into a scratch arena. The lines are the JSON Lines
// reader's: split at line feeds, blank ones skipped, every other one a JSON
// object; with two or more of them the text is not one JSON document, so the
// importer reads it as JSON Lines too. Lines that are all OTLP requests are
// merged into one trace export instead, which is left to the importer.
bool import_json_lines(std::string_view text, InputFormat format, TrialSink& sink,
                       std::vector<std::string>* warnings) {
  constexpr std::size_t kScratchSize = 64 * 1024;
  const auto scratch = std::make_unique<unsigned char[]>(kScratchSize);
  PromptfooResultReader reader(make_metadata_arena());
  std::size_t count = 0;
  bool all_otlp = true;
  std::string_view line;
  while (take_line(text, line)) {
    if (only_json_whitespace(line)) continue;
    json::monotonic_resource arena(scratch.get(), kScratchSize);
    auto object = parse_json_text(line, json::storage_ptr(&arena));
    if (!object || !object->is_object()) return false;
    const json::value* spans = member_of(&*object, "resourceSpans");
    all_otlp = all_otlp && spans != nullptr && spans->is_array();
    if (count == 0) {
      json::array first;
      first.push_back(json::value(*object, json::storage_ptr()));
      const json::value first_line(std::move(first));
      // Lines that carry nothing a promptfoo result holds are left to the importer, which
      // refuses them.
      if (format != InputFormat::Auto && no_member_taken_message(format, first_line)) return false;
      // The format of JSON Lines is judged from the first object alone.
      if (format == InputFormat::Auto &&
          format_of_json_lines(first_line) != InputFormat::Promptfoo) {
        return false;
      }
    }
    throw_if_cancelled();
    sink.add(reader.read(*object, count++));
  }
  if (count < 2 || all_otlp) return false;
  if (warnings != nullptr) {
    if (auto warning = promptfoo_missing_provider_warning(reader.without_provider(), count, 0)) {
      warnings->push_back(std::move(*warning));
    }
  }
  return true;
}

}  // namespace

StreamedImport import_streamed(std::string_view text, InputFormat format, bool release_input) {
  ListSink sink;
  if (import_streamed_into(text, format, release_input, sink)) return {std::move(sink.trials)};
  return {std::nullopt};
}

bool import_streamed_into(std::string_view text, InputFormat format, bool release_input,
                          TrialSink& sink, std::vector<std::string>* warnings) {
  if (format == InputFormat::Auto || format == InputFormat::Korvex) {
    TrialReadingNotes notes;
    const NativeImport native =
        import_native_streamed(text, format, release_input, sink, warnings ? &notes : nullptr);
    if (native == NativeImport::Imported && warnings != nullptr) {
      add_reading_warnings(notes, *warnings);
    }
    if (native != NativeImport::Other) return native == NativeImport::Imported;
  }
  if (format != InputFormat::Auto && format != InputFormat::Promptfoo) return false;
  if (!is_object_text(text)) return false;
  QuantityNotes quantities;
  bool streamed = false;
  // When results were read, the text is one document, not JSON Lines.
  const bool imported =
      import_results_document(text, format, release_input, sink, streamed, warnings) ||
      (!streamed && import_json_lines(text, format, sink, warnings));
  if (imported && warnings != nullptr) quantities.add_warnings(*warnings);
  return imported;
}

}  // namespace korvex
