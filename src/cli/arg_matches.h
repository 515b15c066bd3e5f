#pragma once

// What a successful parse chose: the arguments given to each command on the
// chosen path, from the top-level command down.

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korvex {

struct ArgMatches {
  // The values of every argument that was given, by argument identifier, in
  // command-line order; a flag that was given maps to an empty list.
  std::map<std::string, std::vector<std::string>, std::less<>> values;
  // The name (never an alias) of the subcommand chosen under this command;
  // empty when none was chosen.
  std::string subcommand_name;
  // The matches of that subcommand; null when none was chosen.
  std::unique_ptr<ArgMatches> subcommand;
};

}  // namespace korvex
