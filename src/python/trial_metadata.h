#pragma once

// The metadata of an `EvalTrial`: JSON text, either given as text (what `json.dumps` made of a
// Python value) or made from a core JSON value the first time it is needed. Copies share one
// immutable holder, so copying a trial never copies or renders its metadata, and a trial read
// from a file pays for the text only when Python or an engine asks for it.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/json/value.hpp>

namespace korvex::python {

class TrialMetadata {
 public:
  explicit TrialMetadata(std::string text);
  // The text is the compact JSON text of `value`, rendered on first use.
  explicit TrialMetadata(boost::json::value value);

  const std::string& text() const;

  // As text, so another key order or spacing differs.
  bool operator==(const TrialMetadata& other) const;

 private:
  struct Holder {
    // Set until the text is rendered from it.
    mutable std::optional<boost::json::value> value;
    mutable std::string text;
    mutable std::once_flag rendered;
  };
  std::shared_ptr<const Holder> holder_;
};

}  // namespace korvex::python
