/*
 * Records one rate in a list of JSON entries by identity. The identity of an entry is its model
 * and provider, each trimmed and lower-cased, so " Model-A " with "P1" matches "model-a" with
 * "p1". upsert_rate_entry works on a copy of the list, merges the new entry's members into the
 * first object with the same identity, and appends a new object otherwise.
 */
#include "pricing/rate_upsert.h"

#include <string>
#include <string_view>

#include "records/text_width.h"
#include "records/unicode_case.h"

namespace korvex {

namespace {

std::string identity_part(const boost::json::object& entry, std::string_view key) {
  const auto* value = entry.if_contains(key);
  if (value == nullptr || !value->is_string()) return {};
  return unicode_lower(trim_unicode_whitespace(value->get_string()));
}

bool same_identity(const boost::json::object& entry, const std::string& model,
                   const std::string& provider) {
  return identity_part(entry, "model") == model && identity_part(entry, "provider") == provider;
}

}  // namespace

std::vector<boost::json::value> upsert_rate_entry(const std::vector<boost::json::value>& existing,
                                                  const boost::json::object& new_entry) {
  const std::string model = identity_part(new_entry, "model");
  const std::string provider = identity_part(new_entry, "provider");
  std::vector<boost::json::value> result = existing;

  for (boost::json::value& value : result) {
    auto* entry = value.if_object();
    // Entries that are not objects are skipped and stay in the list untouched.
    if (entry == nullptr || !same_identity(*entry, model, provider)) continue;
    for (const auto& member : new_entry) {
      if (member.value().is_null()) {
        // stable_erase keeps the order of the remaining keys.
        entry->stable_erase(member.key());
      } else {
        (*entry)[member.key()] = member.value();
      }
    }
    // Returning after the first match leaves later entries with the same identity unchanged.
    return result;
  }

  boost::json::object appended;
  for (const auto& member : new_entry) {
    // An appended entry never holds nulls, because a null only means removal and a new entry has
    // nothing to remove.
    if (!member.value().is_null()) appended[member.key()] = member.value();
  }
  result.emplace_back(std::move(appended));
  return result;
}

}  // namespace korvex
