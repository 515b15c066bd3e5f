#include "importers/native_stream.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include <boost/json/monotonic_resource.hpp>

#include "importers/format_detection.h"
#include "importers/native_reader.h"
#include "importers/reader_conventions.h"
#include "importers/trial_arenas.h"
#include "records/json_text.h"
#include "records/memory_pages.h"
#include "records/text_width.h"
#include "system/cancellation.h"

namespace korvex {

namespace {

namespace json = boost::json;

std::string_view trim_json_whitespace(std::string_view text) {
  while (!text.empty() && is_json_whitespace(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_json_whitespace(text.back())) text.remove_suffix(1);
  return text;
}

// Whether the text opens with `opening` after JSON white space alone.
bool opens_with(std::string_view text, char opening) {
  const std::string_view trimmed = trim_unicode_whitespace(text);
  return !trimmed.empty() && trimmed.front() == opening &&
         trimmed_only_json_whitespace(text, trimmed);
}

std::size_t skip_json_whitespace(std::string_view text, std::size_t position) {
  while (position < text.size() && is_json_whitespace(text[position])) ++position;
  return position;
}

// Whether the text opens with an object after JSON white space alone, with
// a second line after the first that is not blank: such a text is not one
// JSON document, so detection reads it as JSON Lines. A text of one line is
// left alone before it is parsed at all, since it may be a whole export.
bool opens_json_lines(std::string_view text) {
  const std::string_view trimmed = trim_unicode_whitespace(text);
  if (!opens_with(text, '{')) return false;
  const std::size_t end = trimmed.find('\n');
  return end != std::string_view::npos && !only_json_whitespace(trimmed.substr(end + 1));
}

// The format detection gives JSON Lines whose first object is `first`.
InputFormat format_of_first_line(const json::value& first) {
  json::array lines(first.storage());
  lines.push_back(first);
  return format_of_json_lines(json::value(std::move(lines)));
}

// Makes the trials of one text, object by object, and hands them to the
// sink: their metadata in one arena, their sources' texts in one store,
// the number of trials to come estimated from the first few, and the pages
// of the text read so far handed back.
class TrialMaker {
 public:
  TrialMaker(std::string_view text, bool release_input, TrialSink& sink, TrialReadingNotes* notes)
      : text_(text),
        sink_(sink),
        notes_(notes),
        release_(text, release_input),
        keep_sources_(sink.wants_sources()),
        metadata_(make_metadata_arena()),
        sources_(std::make_shared<TextStore>()),
        scratch_(std::make_unique<unsigned char[]>(kScratchSize)) {}

  // A fresh arena for the values of the next object, in reused memory.
  json::monotonic_resource scratch() const { return {scratch_.get(), kScratchSize}; }

  // The trial of `object`, whose text is `source`; the text is read up to
  // `read`.
  void add(const json::object& object, std::string_view source, std::size_t read) {
    // The number of trials is estimated from this many.
    constexpr std::size_t kSampled = 16;
    throw_if_cancelled();
    members_ = members_ || carries_trial_member(object);
    EvalTrial trial = trial_fields_from_json(object, metadata_, notes_);
    if (keep_sources_) trial.source_json.emplace(sources_, sources_->keep(source));
    sink_.add(std::move(trial));
    if (++count_ == kSampled && read > 0) {
      // A quarter more in case the trials grow longer.
      const double estimate = static_cast<double>(text_.size() - read) / static_cast<double>(read) *
                              static_cast<double>(kSampled) * 1.25;
      sink_.expect(kSampled + static_cast<std::size_t>(estimate));
    }
    release_.passed(text_.data() + read);
  }

  std::size_t count() const { return count_; }
  // Whether an object read holds a trial member: a list where none does is
  // refused by the whole-text import.
  bool carries_members() const { return members_; }

 private:
  static constexpr std::size_t kScratchSize = 16 * 1024;

  std::string_view text_;
  TrialSink& sink_;
  TrialReadingNotes* notes_;
  PageRelease release_;
  bool keep_sources_;
  json::storage_ptr metadata_;
  std::shared_ptr<TextStore> sources_;
  std::unique_ptr<unsigned char[]> scratch_;
  std::size_t count_ = 0;
  bool members_ = false;
};

NativeImport read_native_lines(std::string_view text, InputFormat format, TrialMaker& maker) {
  std::size_t position = 0;
  bool all_otlp = true;
  while (position < text.size()) {
    std::size_t end = text.find('\n', position);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trim_json_whitespace(text.substr(position, end - position));
    position = std::min(end + 1, text.size());
    if (line.empty()) continue;
    json::monotonic_resource arena = maker.scratch();
    auto object = parse_json_text(line, json::storage_ptr(&arena));
    if (!object || !object->is_object()) {
      return maker.count() == 0 ? NativeImport::Other : NativeImport::Declined;
    }
    const json::value* spans = member_of(&*object, "resourceSpans");
    all_otlp = all_otlp && spans != nullptr && spans->is_array();
    if (maker.count() == 0 && format == InputFormat::Auto &&
        format_of_first_line(*object) != InputFormat::Korvex) {
      return NativeImport::Other;
    }
    maker.add(object->get_object(), line, position);
  }
  return maker.count() >= 2 && !all_otlp && maker.carries_members() ? NativeImport::Imported
                                                                    : NativeImport::Declined;
}

// The elements of a top-level array, each read exactly as the whole
// document's parse reads it (one level deep), the commas and brackets
// between them checked here.
NativeImport read_native_array(std::string_view text, InputFormat format, TrialMaker& maker) {
  std::size_t position = skip_json_whitespace(text, text.find('['));
  position = skip_json_whitespace(text, position + 1);
  // An empty array has no element to judge the format by.
  if (position >= text.size() || text[position] == ']') return NativeImport::Other;
  while (true) {
    json::monotonic_resource arena = maker.scratch();
    auto element = read_json_value_prefix(text.substr(position), json::storage_ptr(&arena), 1);
    if (!element || !element->first.is_object()) {
      return maker.count() == 0 ? NativeImport::Other : NativeImport::Declined;
    }
    const json::value& object = element->first;
    if (maker.count() == 0 && format == InputFormat::Auto) {
      json::value document = json::array(object.storage());
      document.get_array().push_back(object);
      if (format_of_document(document) != InputFormat::Korvex) return NativeImport::Other;
    }
    const std::string_view source = trim_json_whitespace(text.substr(position, element->second));
    position = skip_json_whitespace(text, position + element->second);
    maker.add(object.get_object(), source, position);
    if (position >= text.size()) return NativeImport::Declined;
    if (text[position] == ']') break;
    if (text[position] != ',') return NativeImport::Declined;
    position = skip_json_whitespace(text, position + 1);
  }
  // Nothing but white space may follow the array.
  return only_json_whitespace(text.substr(position + 1)) && maker.carries_members()
             ? NativeImport::Imported
             : NativeImport::Declined;
}

}  // namespace

std::optional<EvalTrial> read_native_line(std::string_view line, InputFormat format) {
  if (format != InputFormat::Auto && format != InputFormat::Korvex) return std::nullopt;
  unsigned char scratch[16 * 1024];
  json::monotonic_resource arena(scratch, sizeof scratch);
  const json::storage_ptr storage(&arena);
  // The line is read as the element it is in the one-element array.
  if (!detail::is_well_formed_utf8(line)) return std::nullopt;
  auto element = read_json_value_prefix(line, storage, 1);
  if (!element || !element->first.is_object() ||
      !only_json_whitespace(line.substr(element->second))) {
    return std::nullopt;
  }
  // Detection sees the array: its first element decides.
  json::value document = json::array(storage);
  document.get_array().push_back(std::move(element->first));
  if (format == InputFormat::Auto && format_of_document(document) != InputFormat::Korvex) {
    return std::nullopt;
  }
  const json::object& object = document.get_array().front().get_object();
  if (!carries_trial_member(object)) return std::nullopt;
  return trial_fields_from_json(object);
}

NativeImport import_native_lines(std::string_view text, InputFormat format, bool release_input,
                                 TrialSink& sink, TrialReadingNotes* notes) {
  if (format != InputFormat::Auto && format != InputFormat::Korvex) return NativeImport::Other;
  if (!opens_json_lines(text)) return NativeImport::Other;
  TrialMaker maker(text, release_input, sink, notes);
  return read_native_lines(text, format, maker);
}

NativeImport import_native_array(std::string_view text, InputFormat format, bool release_input,
                                 TrialSink& sink, TrialReadingNotes* notes) {
  if (format != InputFormat::Auto && format != InputFormat::Korvex) return NativeImport::Other;
  if (!opens_with(text, '[') || !detail::is_well_formed_utf8(text)) return NativeImport::Other;
  TrialMaker maker(text, release_input, sink, notes);
  return read_native_array(text, format, maker);
}

NativeImport import_native_streamed(std::string_view text, InputFormat format, bool release_input,
                                    TrialSink& sink, TrialReadingNotes* notes) {
  const NativeImport lines = import_native_lines(text, format, release_input, sink, notes);
  if (lines != NativeImport::Other) return lines;
  return import_native_array(text, format, release_input, sink, notes);
}

}  // namespace korvex
