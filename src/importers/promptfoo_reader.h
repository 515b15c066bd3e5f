#pragma once

// The reader of promptfoo results and table exports.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include "records/json_stream.h"
#include "records/trial.h"

namespace korvex {

// promptfoo results (a list, or the list under "results", bare or nested one
// level deeper) or a table export ("table"."body"). Never fails. The document
// is taken by value so that the trials may take its members over. Results
// that name no provider take the one the export's "config"."providers" lists;
// with `warnings`, says there where they could not.
TrialList read_promptfoo_trials(boost::json::value document,
                                std::vector<std::string>* warnings = nullptr);

// The trials of a table export's body rows: one per output cell. The head's
// prompts, when given, name each column's prompt (and its provider when the
// cell names none). `without_provider`, when given, counts the cells that
// name no provider, neither their own nor their column's.
TrialList read_promptfoo_table(const boost::json::array& body,
                               const boost::json::array* head_prompts = nullptr,
                               std::size_t* without_provider = nullptr);

// How many providers an export's "config"."providers" lists. Results that
// name no provider take the provider when it is the only one.
std::size_t promptfoo_configured_providers(const boost::json::value& document);

// The warning for `without` of `results` results that name no provider,
// when the export's config lists `configured` providers (none, or more than
// one); nothing when every result names one.
std::optional<std::string> promptfoo_missing_provider_warning(std::size_t without,
                                                              std::size_t results,
                                                              std::size_t configured);

// The name of a prompt known only by its text (its template, or its raw
// text): the text on one line (white space runs become one blank), whole when
// it is at most 40 characters, else its first 32 characters, "…" and " #"
// followed by six hex digits of a hash of the whole text, so that prompts
// sharing a beginning stay apart. The same text always gives the same name.
std::string readable_prompt_name(std::string_view text);

// The category of a promptfoo error text, for the trial's error_category:
// rate_limit, timeout, auth, context_length, server_error, network, else
// provider_error.
std::string promptfoo_error_category(std::string_view error);

// The fields of a result that the reader reads, for a reader that builds
// only those (StreamedJsonDocument::read_fields): "score" and "testCase"
// whole and lasting, the rest member by member.
const JsonFieldTree& promptfoo_result_fields();

// Reads the results of one export into trials. A result's "score" and
// "testCase" move into the trial's metadata, which is made in
// `metadata_storage` (an arena shared by the trials of one import, say).
// The few configurations an export holds are made once each and copied.
class PromptfooResultReader {
 public:
  explicit PromptfooResultReader(boost::json::storage_ptr metadata_storage = {})
      : metadata_storage_(std::move(metadata_storage)) {}

  // The trial of one result (a member of the results list) at `position`.
  EvalTrial read(boost::json::value& result, std::size_t position);

  // The same from the fields of the result, as promptfoo_result_fields()
  // takes them.
  EvalTrial read(std::span<JsonField> fields, std::size_t position);

  // The provider of results that name none (an id and its label, which may
  // be empty), from the export's configuration.
  void set_default_provider(std::string id, std::string label) {
    default_provider_ = {std::move(id), std::move(label)};
  }

  // How many results named no provider.
  std::size_t without_provider() const { return without_provider_; }

 private:
  // The members of a trial that its provider id and prompt give.
  struct Configuration {
    std::string provider_id;
    std::string label;
    std::optional<std::string> prompt_ref;
    EvalTrial parts;
  };

  void set_configuration(EvalTrial& trial, std::string provider_id, std::string label,
                         std::optional<std::string> prompt_ref);

  boost::json::storage_ptr metadata_storage_;
  std::vector<Configuration> configurations_;
  // Where the last result's configuration was found: results tend to come
  // grouped by configuration or cycling through them.
  std::size_t last_ = 0;
  std::vector<JsonField> fields_;
  std::optional<std::pair<std::string, std::string>> default_provider_;
  std::size_t without_provider_ = 0;
};

// Splits a promptfoo provider id into its provider and model parts:
// "provider:model[:rest]", or "provider:kind:model" when the second part is an
// API kind (chat, completion, messages, ...), whose model is everything after
// the kind. An id without ":" belongs to the provider "promptfoo".
std::pair<std::string, std::string> split_provider_id(std::string_view provider_id);

}  // namespace korvex
