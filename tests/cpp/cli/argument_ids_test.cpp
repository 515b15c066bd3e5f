// Every command's definitions and the fields its reader fills come from one
// binding per argument, and a command's subcommands from one table; a reader
// that asked for an identifier its command does not define would silently
// read it as "not given". This walks every command and holds the identifiers
// the conversion asks for against the definitions.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/command_conversion.h"
#include "cli/command_definitions.h"

namespace korvex {
namespace {

using IdSet = std::set<std::string, std::less<>>;

// Matches that choose the subcommands of `path` in turn and give no argument.
ArgMatches choosing(const std::vector<std::string>& path) {
  ArgMatches root;
  ArgMatches* level = &root;
  for (const std::string& name : path) {
    level->subcommand_name = name;
    level->subcommand = std::make_unique<ArgMatches>();
    level = level->subcommand.get();
  }
  return root;
}

// Every command that takes arguments rather than a subcommand, by its path of names.
void collect_leaf_commands(const CommandDefinition& command, std::vector<std::string> path,
                           std::vector<std::pair<std::vector<std::string>, IdSet>>& leaves) {
  for (const CommandDefinition& sub : command.subcommands) {
    std::vector<std::string> sub_path = path;
    sub_path.emplace_back(sub.name);
    if (!sub.subcommands.empty()) {
      EXPECT_TRUE(sub.args.empty()) << sub.name << " has both arguments and subcommands";
      collect_leaf_commands(sub, std::move(sub_path), leaves);
      continue;
    }
    IdSet ids;
    for (const ArgumentDefinition& arg : sub.args) {
      EXPECT_TRUE(ids.emplace(arg.id).second) << sub.name << " defines " << arg.id << " twice";
    }
    leaves.emplace_back(std::move(sub_path), std::move(ids));
  }
}

TEST(ArgumentIds, TheConversionReadsExactlyTheDefinedArguments) {
  std::vector<std::pair<std::vector<std::string>, IdSet>> leaves;
  collect_leaf_commands(korvex_command_definition(), {}, leaves);
  ASSERT_FALSE(leaves.empty());
  for (const auto& [path, defined] : leaves) {
    std::string name;
    for (const std::string& word : path) name += (name.empty() ? "" : " ") + word;
    IdSet read;
    // Missing required arguments make the conversion fail, but every field is still asked for.
    (void)command_from_matches(choosing(path), &read);
    for (const std::string& id : defined) {
      EXPECT_TRUE(read.contains(id)) << name << ": " << id << " is defined but never read";
    }
    for (const std::string& id : read) {
      EXPECT_TRUE(defined.contains(id)) << name << ": " << id << " is read but not defined";
    }
  }
}

}  // namespace
}  // namespace korvex
