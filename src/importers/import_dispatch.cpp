#include "importers/import_dispatch.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include <boost/json/monotonic_resource.hpp>

#include "importers/braintrust_reader.h"
#include "importers/csv_reader.h"
#include "importers/deepeval_reader.h"
#include "importers/format_detection.h"
#include "importers/langsmith_reader.h"
#include "importers/native_reader.h"
#include "importers/otel_reader.h"
#include "importers/promptfoo_reader.h"
#include "importers/reader_conventions.h"
#include "records/memory_pages.h"
#include "records/text_width.h"
#include "system/cancellation.h"

namespace korvex {

namespace {

// The Python console span exporter writes a span's ids under "context"
// ({"trace_id", "span_id"}) and its parent's as "parent_id"; the trace reader
// takes them as members of the span. They are copied up where the span has no
// such member of its own.
boost::json::value lift_span_contexts(boost::json::value document) {
  boost::json::array* spans = document.if_array();
  if (spans == nullptr) return document;
  for (boost::json::value& element : *spans) {
    boost::json::object* span = element.if_object();
    if (span == nullptr) continue;
    const boost::json::value* context_value = span->if_contains("context");
    if (context_value == nullptr || !context_value->is_object()) continue;
    // Copies first: adding members may move the span's own.
    const boost::json::object context = context_value->get_object();
    const std::optional<boost::json::value> parent =
        span->contains("parent_id") ? std::optional(span->at("parent_id")) : std::nullopt;
    for (const std::string_view id : {"trace_id", "span_id"}) {
      if (const boost::json::value* value = context.if_contains(id); value && !span->contains(id)) {
        span->emplace(id, *value);
      }
    }
    if (parent && !span->contains("parent_span_id")) span->emplace("parent_span_id", *parent);
  }
  return document;
}

std::expected<std::vector<EvalTrial>, std::string> read_document(
    InputFormat format, boost::json::value document, TrialReadingNotes* notes, RatesInForce& rates,
    std::vector<std::string>* warnings) {
  switch (format) {
    case InputFormat::Promptfoo:
      return read_promptfoo_trials(std::move(document), warnings);
    case InputFormat::Langsmith:
      return read_langsmith_trials(std::move(document), warnings);
    case InputFormat::Braintrust:
      return read_braintrust_trials(std::move(document), warnings);
    case InputFormat::Deepeval:
      return read_deepeval_trials(std::move(document), warnings);
    case InputFormat::Opentelemetry:
      return read_otel_trials(lift_span_contexts(std::move(document)), rates, warnings);
    case InputFormat::Korvex:
    case InputFormat::Auto:  // resolved before a document is read
    case InputFormat::Csv:   // read from the text, never from a document
      break;
  }
  return read_native_document(std::move(document), notes);
}

using ImportResult = std::expected<std::vector<EvalTrial>, std::string>;

// A whole export is parsed into one arena: building and freeing a document of
// millions of values costs a large share of loading when every value is its
// own heap block. The arena is a local of import_text, declared before any
// document, and the values refer to it without owning it: that keeps the
// values' destruction trivial (Boost skips walking the tree) and spares an
// atomic reference count for every container. Nothing in the arena may
// outlive import_text; detach_from_arena sees to the trials.
class DocumentArena {
 public:
  // The first block grows with the text; pages the document never touches
  // are never made resident.
  explicit DocumentArena(std::string_view text)
      : resource_(std::max<std::size_t>(text.size(), 4096), &pages_) {}
  DocumentArena(const DocumentArena&) = delete;
  DocumentArena& operator=(const DocumentArena&) = delete;
  boost::json::storage_ptr storage() { return boost::json::storage_ptr(&resource_); }

 private:
  // The blocks come straight from the kernel and go back to it when the
  // import ends.
  PageMemoryResource pages_;
  boost::json::monotonic_resource resource_;
};

// Moving a value keeps its storage, so a reader may have moved parts of the
// document into the trials. Those are copied to the heap here: a trial must
// not keep the whole arena alive, and a value in the arena would take memory
// from it, never to be freed, whenever it is changed later. A container's
// elements always share its storage, so checking the outer value suffices.
ImportResult detach_from_arena(ImportResult trials, const boost::json::storage_ptr& arena) {
  if (!trials) return trials;
  for (EvalTrial& trial : *trials) {
    if (trial.metadata && trial.metadata->storage().get() == arena.get()) {
      boost::json::value copy(*trial.metadata, boost::json::storage_ptr());
      // Assigning would copy back into the arena: make a new value instead.
      trial.metadata.reset();
      trial.metadata.emplace(std::move(copy));
    }
    const boost::json::object* source =
        trial.source_json ? trial.source_json->if_object() : nullptr;
    if (source != nullptr && source->storage().get() == arena.get()) {
      boost::json::object copy(*source, boost::json::storage_ptr());
      trial.source_json.reset();
      trial.source_json.emplace(std::move(copy));
    }
  }
  return trials;
}

// Imports the text. When `unchecked`, the text may hold invalid UTF-8: the
// parser refuses invalid sequences, so a successful parse proves the text
// valid, and only where the outcome would not come from a successful parse
// (the CSV reader, every failure) is the text checked; nothing is returned
// when it is invalid, and the caller decodes it and imports it again.
std::optional<ImportResult> import_text(std::string_view text, InputFormat format, bool unchecked,
                                        std::vector<std::string>* warnings, RatesInForce& rates) {
  const auto invalid = [&] { return unchecked && !is_valid_utf8(text); };
  const bool given = format != InputFormat::Auto;
  TrialReadingNotes notes;
  // Reads the document as the format and warns about what the reading took by a default.
  const auto read = [&](InputFormat format, boost::json::value document) -> ImportResult {
    // A format given for a document of another shape would read every element as a failed trial.
    if (given) {
      if (auto refused = no_member_taken_message(format, document)) {
        return std::unexpected(std::move(*refused));
      }
    }
    QuantityNotes quantities;
    ImportResult trials =
        read_document(format, std::move(document), warnings ? &notes : nullptr, rates, warnings);
    if (trials && warnings != nullptr) {
      add_reading_warnings(notes, *warnings);
      quantities.add_warnings(*warnings);
    }
    return trials;
  };
  DocumentArena document_arena(text);
  const boost::json::storage_ptr arena = document_arena.storage();
  if (format == InputFormat::Auto) {
    FormatDetection detection = detect_format_keeping_parse(text, arena);
    format = detection.format;
    if (detection.parsed) {
      if (!*detection.parsed) {
        if (invalid()) return std::nullopt;
        return std::unexpected(std::move(detection.parsed->error()));
      }
      boost::json::value document = std::move(**detection.parsed);
      detection.parsed.reset();
      if (detection.passed_over && warnings != nullptr) {
        warnings->push_back(std::move(*detection.passed_over));
      }
      throw_if_cancelled();
      return detach_from_arena(read(format, std::move(document)), arena);
    }
  }
  if (format == InputFormat::Csv) {
    if (invalid()) return std::nullopt;
    // CSV given for a JSON text would take its first line for a header and every other line
    // for a failed row.
    if (given && opens_like_json_text(text) && parse_eval_document(text, arena)) {
      return std::unexpected(
          std::string("Unrecognized evaluation trial format: the file is JSON, not a CSV table"));
    }
    QuantityNotes quantities;
    ImportResult trials = read_csv_trials(text, warnings);
    if (trials && warnings != nullptr) quantities.add_warnings(*warnings);
    return trials;
  }
  std::optional<std::string> passed_over;
  auto document = parse_eval_document(text, arena, &passed_over);
  if (!document) {
    if (invalid()) return std::nullopt;
    return std::unexpected(std::move(document.error()));
  }
  if (passed_over && warnings != nullptr) warnings->push_back(std::move(*passed_over));
  throw_if_cancelled();
  return detach_from_arena(read(format, std::move(*document)), arena);
}

// A pricing warning as a reader's warning, which is shown after a sign of its own.
std::string without_sign(std::string warning) {
  constexpr std::string_view sign = "⚠️ ";
  if (warning.starts_with(sign)) warning.erase(0, sign.size());
  return warning;
}

// The import with the caller's rates, or with the rates in force for no
// named pricing file, whose loading warnings then join the text's.
template <typename Import>
ImportResult with_rates(RatesInForce* rates, std::vector<std::string>* warnings, Import import) {
  if (rates != nullptr) return import(*rates);
  RatesInForce own;
  ImportResult trials = import(own);
  if (warnings != nullptr) {
    for (std::string& warning : own.take_warnings()) warnings->push_back(without_sign(warning));
  }
  return trials;
}

}  // namespace

ImportResult import_eval_data(std::string_view text, InputFormat format,
                              std::vector<std::string>* warnings, RatesInForce* rates) {
  return with_rates(rates, warnings, [&](RatesInForce& in_force) {
    return *import_text(text, format, false, warnings, in_force);
  });
}

ImportResult import_eval_bytes(std::string_view bytes, InputFormat format,
                               std::vector<std::string>* warnings, RatesInForce* rates) {
  return with_rates(rates, warnings, [&](RatesInForce& in_force) {
    if (auto result = import_text(bytes, format, true, warnings, in_force)) {
      return std::move(*result);
    }
    return *import_text(decode_utf8_lossy(bytes), format, false, warnings, in_force);
  });
}

}  // namespace korvex
