#pragma once

// How a configuration is named to a person and how a name given on the command line finds one:
// one rule for every command, over trials and over configuration metrics alike (anything with
// `config_id` and `config_name` texts).

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

// The label a configuration is shown by: its name, or its id when the name is empty, so that a
// nameless configuration never leaves a blank where a name would stand.
inline const std::string& config_label(const std::string& config_name,
                                       const std::string& config_id) {
  return config_name.empty() ? config_id : config_name;
}

// Every configuration `wanted` names: the one whose id equals it exactly, wherever it stands,
// else all whose name equals it, in their order, else all whose id is "{wanted}@{prompt}" (a
// provider of a promptfoo export named by its id or label, under each of its prompts). An id wins
// over a name because ids are unique and names are not: a configuration named like another's id
// must not stand in for it.
template <class Item>
std::vector<const Item*> configs_named(std::span<const Item> items, std::string_view wanted) {
  std::vector<const Item*> named;
  for (const Item& item : items) {
    if (item.config_id == wanted) return {&item};
  }
  for (const Item& item : items) {
    if (item.config_name == wanted) named.push_back(&item);
  }
  if (!named.empty() || wanted.empty()) return named;
  for (const Item& item : items) {
    const std::string_view id = item.config_id;
    if (id.size() > wanted.size() && id.starts_with(wanted) && id[wanted.size()] == '@') {
      named.push_back(&item);
    }
  }
  return named;
}

// The configuration `wanted` names by the same rule: the first of configs_named. Null when none
// matches.
template <class Item>
const Item* choose_named_config(std::span<const Item> items, std::string_view wanted) {
  const std::vector<const Item*> named = configs_named(items, wanted);
  return named.empty() ? nullptr : named.front();
}

}  // namespace korvex
