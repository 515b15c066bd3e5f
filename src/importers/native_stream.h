#pragma once

// Importing the system's own trials, written as JSON Lines or as one JSON
// array, one trial at a time, each trial keeping the text of its object
// instead of the object's values.

#include <optional>
#include <string_view>

#include "importers/input_format.h"
#include "importers/streamed_import.h"

namespace korvex {

// What importing a text as native trials one at a time made of it.
enum class NativeImport {
  // The sink has the text's trials.
  Imported,
  // The text is not of the shape read (not two lines, or its first line or
  // element no object of native trials): another reader may try it. The
  // sink has been given nothing.
  Other,
  // The text is left to the whole-text import; the sink may have been given
  // trials, which the caller discards.
  Declined,
};

// Hands `sink` the trials of `text` read as JSON Lines of native trials
// (format auto or korvex), one line at a time, when they are the trials the
// whole-text import gives. The lines are the JSON Lines reader's: split at
// line feeds, blank ones skipped, every other one a JSON object, two at
// least (so that the text is not one JSON document), the format judged from
// the first object, and not all of them OTLP requests (which are merged into
// one trace export). Anything it cannot vouch for (invalid JSON or UTF-8
// included) is left to the whole-text import, which gives its result or its
// error message. Each trial's source is the text of its line, copied into a
// store the trials share, unless the sink wants no sources.
//
// With `release_input`, whole pages of the text that reading has passed are
// handed back to the kernel (madvise) as the lines are read. With `notes`,
// the values read by a default are tallied there (of the trials given to the
// sink, so they count only when the text is Imported).
NativeImport import_native_lines(std::string_view text, InputFormat format, bool release_input,
                                 TrialSink& sink, TrialReadingNotes* notes = nullptr);

// import_native_lines for a text that is one JSON array of trial objects,
// read element by element: true when the whole-text import gives the same
// trials for it (format auto or korvex, the text well-formed UTF-8 and one
// JSON document, its first element an object of native trials, every
// element an object). Anything else is left to the whole-text import.
NativeImport import_native_array(std::string_view text, InputFormat format, bool release_input,
                                 TrialSink& sink, TrialReadingNotes* notes = nullptr);

// import_native_lines, then import_native_array when the text is no JSON
// Lines.
NativeImport import_native_streamed(std::string_view text, InputFormat format, bool release_input,
                                    TrialSink& sink, TrialReadingNotes* notes = nullptr);

// The trial that importing "[" + line + "]" as `format` gives (how a
// followed results file is read line by line), when the line holds one JSON
// object of a native trial and `format` is auto or korvex: parsed once, in a
// small scratch arena, with the same reading and the same detection.
// Nothing for any other line, which the caller imports the usual way. The
// trial keeps no source.
std::optional<EvalTrial> read_native_line(std::string_view line, InputFormat format);

}  // namespace korvex
