/*
 * Keeps a trial's metadata in one shared holder whose text is either given at construction or
 * rendered once, under std::call_once, from a stored JSON value that is then released; copies
 * share that holder, and equality checks it before comparing text.
 */
#include "python/trial_metadata.h"

#include <utility>

#include "python/compact_json.h"

namespace korvex::python {

TrialMetadata::TrialMetadata(std::string text) {
  auto holder = std::make_shared<Holder>();
  holder->text = std::move(text);
  // Spending the flag with an empty call means text() never renders over the given text.
  std::call_once(holder->rendered, [] {});
  holder_ = std::move(holder);
}

TrialMetadata::TrialMetadata(boost::json::value value) {
  auto holder = std::make_shared<Holder>();
  holder->value.emplace(std::move(value));
  holder_ = std::move(holder);
}

const std::string& TrialMetadata::text() const {
  const Holder& holder = *holder_;
  std::call_once(holder.rendered, [&holder] {
    holder.text = compact_json_text(*holder.value);
    holder.value.reset();
  });
  return holder.text;
}

bool TrialMetadata::operator==(const TrialMetadata& other) const {
  return holder_ == other.holder_ || text() == other.text();
}

}  // namespace korvex::python
