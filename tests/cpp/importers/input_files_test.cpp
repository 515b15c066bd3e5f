/*
 * Tests the matching, ordering, discovery and loading of evaluation input files: the wildcard
 * matcher, path comparison, collect_input_files over names, directories and patterns,
 * collect_directories, and load_eval_files with its trials, warnings and failures. The
 * InputFilesTest fixture runs each test in a fresh temporary directory that is also the working
 * directory, so every relative argument resolves inside it and nothing is left behind. The collect
 * and collect_error helpers record a failure when collection goes the other way than expected, so
 * one case does not end the test. The loading tests compare trial ids and error stages and
 * messages, and check that nothing is printed.
 */
#include "importers/input_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "importers/import_dispatch.h"
#include "system/console.h"
#include "system/file_io.h"

namespace korvex {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

// A "*" takes any run of characters, an empty one included, and "?" takes exactly one; the whole
// name must match, not a prefix. So "a.json.bak" fails "*.json", and in "aXbYb" against "a*b" the
// star must take "XbY" so the last "b" lands on the last character. Brackets and braces are plain
// characters, and case counts.
TEST(WildcardMatch, StarsAndQuestionMarks) {
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  };
  const Case cases[] = {
      {"a.json", "*.json", true},
      {"a.json", "*.JSON", false},
      {".json", "*.json", true},  // hidden names are filtered by the walk, not the matcher
      {"a.json.bak", "*.json", false},
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"", "", true},
      {"", "**", true},
      {"", "?", false},
      {"x", "", false},
      {"aaa", "a*a*a", true},
      {"aXbYb", "a*b", true},
      {"ab*c", "ab*c", true},
      // A "*" of the pattern stays a wildcard where the name holds a "*".
      {"*x.json", "*.json", true},
      {"*x", "*", true},
      {"a[1].json", "a[1].*", true},
      {"a1.json", "a[1].*", false},
      {"a{b,c}", "a{b,c}", true},
      {"\xC3\xA9t\xC3\xA9", "?t?", true},  // one ? per scalar value, not per byte
      {"\xF0\x9F\x98\x80.json", "?.json", true},
      {"\xE2\x82", "?", true},  // an invalid sequence reads as one U+FFFD
      {"mississippi", "*sip*", true},
      {"mississippi", "m*iss*ppi", true},
      {"mississippi", "m*x*", false},
  };
  // Each pair is streamed into the message, so a failing case shows which name and pattern
  // disagreed.
  for (const Case& c : cases) {
    EXPECT_EQ(wildcard_match(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
  }
}

// Paths are ordered component by component, not as raw strings: "a/b.json" comes before "a-b.json"
// because the component "a" is a prefix of "a-b.json". Empty components, an inner "." and a
// trailing slash drop out ("a//b", "a/./b" and "a/b/" equal "a/b"), but a leading "./" stays a
// component and sorts before plain names.
TEST(ComparePaths, ComponentByComponent) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  const Case cases[] = {
      {"a/b.json", "a-b.json", -1},
      {"./sub/b.json", "a.json", -1},
      {"/x", "./x", -1},
      {"./x", "../x", -1},
      {"../x", "x", -1},
      {"a", "a/b", -1},
      {"ab", "a/b", 1},
      {"a//b", "a/b", 0},
      {"a/./b", "a/b", 0},
      {"a/b/", "a/b", 0},
      {"./a", "a", -1},
      {"B.json", "a.json", -1},  // bytes, case included
      {"data/sub/y.json", "data/x.json", -1},
  };
  for (const Case& c : cases) {
    // Each case is checked both ways, so swapping the arguments must negate the order and equal
    // paths must compare 0 from either side.
    EXPECT_EQ(compare_paths(c.a, c.b), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(compare_paths(c.b, c.a), -c.order) << c.b << " vs " << c.a;
  }
}

// Runs each test in a fresh temporary working directory.
class InputFilesTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX in the buffer itself, so after it succeeds the buffer holds the
  // created directory's name. The ASSERT ends the test before anything is written outside a
  // temporary directory.
  void SetUp() override {
    previous_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "korvex-input-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::current_path(root_);
  }
  // The old working directory is restored before the removal, so no later test runs inside a
  // deleted directory.
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(root_);
  }

  // A bare file name has an empty parent, so "." is passed instead. Binary mode writes byte-order
  // marks, NUL bytes and CRLF exactly as given; the default content is an empty JSON array.
  static void write(const std::string& path, const std::string& content = "[]") {
    fs::create_directories(fs::path(path).parent_path().empty() ? "."
                                                                : fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  static void dir(const std::string& path) { fs::create_directories(path); }

  // On failure the error text is attached to the expectation and an empty list is returned, so the
  // following comparison still runs and fails visibly.
  static Paths collect(const Paths& arguments) {
    auto files = collect_input_files(arguments);
    EXPECT_TRUE(files.has_value()) << files.error();
    return files.value_or(Paths{});
  }
  // An unexpected success is flagged and yields an empty string, which no expected message equals.
  static std::string collect_error(const Paths& arguments) {
    auto files = collect_input_files(arguments);
    EXPECT_FALSE(files.has_value());
    return files ? std::string() : files.error();
  }

  fs::path previous_;
  fs::path root_;
};

TEST_F(InputFilesTest, DirectoryArgumentTakesEvaluationFilesOneLevelDeep) {
  for (const char* name :
       {"d/b.CSV", "d/a.json", "d/.hidden.json", "d/.json", "d/notes.txt", "d/sub/c.json", "d/x.",
        "d/A.JSONL", "target.txt", "d/sub.json/inner.json"}) {
    write(name);
  }
  // A relative link target resolves from the link's directory, so "../target.txt" inside d reaches
  // the top-level target.txt.
  fs::create_symlink("../target.txt", "d/l.jsonl");
  fs::create_symlink("missing.json", "d/dangling.json");
  fs::create_symlink("sub", "d/linked-dir.json");

  const Paths expected{"d/.hidden.json", "d/A.JSONL", "d/a.json", "d/b.CSV", "d/l.jsonl"};
  EXPECT_EQ(collect({"d"}), expected);
  // With a trailing slash the results are still "d/x", not "d//x".
  const Paths with_slash{"d/.hidden.json", "d/A.JSONL", "d/a.json", "d/b.CSV", "d/l.jsonl"};
  EXPECT_EQ(collect({"d/"}), with_slash);
  EXPECT_EQ(collect({"d/sub"}), Paths{"d/sub/c.json"});

  // A directory argument stays one even when its name holds wildcard characters.
  write("we*ird/z.json");
  // An argument that names an existing directory is read as a directory even though its "*" would
  // make it a pattern.
  EXPECT_EQ(collect({"we*ird"}), Paths{"we*ird/z.json"});

  dir("empty");
  write("only-text/readme.md");
  // The message quotes the argument as given, its trailing slash included.
  EXPECT_EQ(collect_error({"empty"}),
            "Directory \"empty\" contains no .json, .jsonl, or .csv evaluation files.");
  EXPECT_EQ(collect_error({"only-text/"}),
            "Directory \"only-text/\" contains no .json, .jsonl, or .csv evaluation files.");
}

// A pattern component skips hidden names unless it begins with "." itself, and "*" lists only
// files, never directories. A "./" or "data/../" prefix is kept in the results as written, and an
// absolute pattern gives absolute paths.
TEST_F(InputFilesTest, PatternsSkipHiddenNamesUnlessThePatternIsHidden) {
  for (const char* name : {"data/x.json", "data/.x.json", "data/y.csv", "top.json", "notes.txt",
                           ".secret.json", "data/sub/z.json"}) {
    write(name);
  }
  EXPECT_EQ(collect({"data/*.json"}), Paths{"data/x.json"});
  EXPECT_EQ(collect({"data/.*.json"}), Paths{"data/.x.json"});
  EXPECT_EQ(collect({"*"}), (Paths{"notes.txt", "top.json"}));  // no directories
  EXPECT_EQ(collect({"./*.json"}), Paths{"./top.json"});
  EXPECT_EQ(collect({"data/?.*"}), (Paths{"data/x.json", "data/y.csv"}));
  EXPECT_EQ(collect({"*/*.json"}), Paths{"data/x.json"});
  EXPECT_EQ(collect({"data/../*.json"}), Paths{"data/../top.json"});
  const std::string absolute = (root_ / "data" / "*.csv").string();
  EXPECT_EQ(collect({absolute}), Paths{(root_ / "data" / "y.csv").string()});
}

// "**" takes zero or more directory levels below its base, hidden and linked directories excepted,
// and a repeated "**" does not list a file twice. From the working directory, files found under a
// subdirectory are written with "./" while a.json found at the top is not; a.json comes last
// because the component "." sorts before "a".
TEST_F(InputFilesTest, RecursivePatterns) {
  for (const char* name : {"a.json", "sub/b.json", "sub/deeper/c.json", ".hidden/h.json",
                           "data/x.json", "data/sub/y.json", "outside/o.json"}) {
    write(name);
  }
  fs::create_symlink("outside", "linked");

  // ** lists from the working directory as "./", never enters hidden or linked directories.
  EXPECT_EQ(collect({"**/*.json"}), (Paths{"./data/sub/y.json", "./data/x.json", "./outside/o.json",
                                           "./sub/b.json", "./sub/deeper/c.json", "a.json"}));
  EXPECT_EQ(collect({"data/**/*.json"}), (Paths{"data/sub/y.json", "data/x.json"}));
  EXPECT_EQ(collect({"data/**/**/*.json"}), (Paths{"data/sub/y.json", "data/x.json"}));
  EXPECT_EQ(collect({"sub/**/**/**/c.json"}), Paths{"sub/deeper/c.json"});
  // A single-level wildcard follows the link, and the file it reaches twice is listed once.
  EXPECT_EQ(collect({"*/o.json"}), Paths{"linked/o.json"});
}

TEST_F(InputFilesTest, PatternsThatFindNoFile) {
  write("data/sub/x.json");
  for (const char* pattern : {"missing/*.json", "data/*", "data/**", "*.csv", "data/s?b"}) {
    EXPECT_EQ(collect_error({pattern}),
              std::string("No files matched pattern \"") + pattern + "\".");
  }
}

TEST_F(InputFilesTest, PatternResultsComeInPathOrder) {
  for (const char* name : {"a/b.json", "a-b.json", "a/c.json"}) write(name);
  EXPECT_EQ(collect({"*"}), Paths{"a-b.json"});
  EXPECT_EQ(collect({"a*/*.json"}), (Paths{"a/b.json", "a/c.json"}));
  EXPECT_EQ(collect({"a*"}), Paths{"a-b.json"});
  write("a/x/b.json");
  EXPECT_EQ(collect({"a/**/*.json"}), (Paths{"a/b.json", "a/c.json", "a/x/b.json"}));
  write("a/b-c.json");
  EXPECT_EQ(collect({"a/b*"}), (Paths{"a/b-c.json", "a/b.json"}));
}

// Arguments keep the order they were given in, and only the files a pattern yields are sorted.
TEST_F(InputFilesTest, ArgumentsKeepTheirOrder) {
  for (const char* name : {"one.json", "two.csv", "q?.json", "qa.json", "[x].json"}) write(name);
  EXPECT_EQ(collect({"two.csv", "one.json"}), (Paths{"two.csv", "one.json"}));
  // Any extension is taken when a file is named; a name with ? is a pattern.
  write("notes.txt");
  EXPECT_EQ(collect({"notes.txt"}), Paths{"notes.txt"});
  // The file "q?.json" exists but its "?" makes the argument a pattern, which matches it and
  // "qa.json", in that order since '?' is below 'a'. Brackets are not pattern characters, so
  // "[x].json" is a plain name.
  EXPECT_EQ(collect({"q?.json"}), (Paths{"q?.json", "qa.json"}));
  EXPECT_EQ(collect({"[x].json"}), Paths{"[x].json"});

  EXPECT_EQ(collect_error({}), "No evaluation input files provided.");
  EXPECT_EQ(collect_error({""}), "File not found: ");
  // The first argument that fails decides the error, so the later pattern that matches nothing is
  // never reported.
  EXPECT_EQ(collect_error({"one.json", "missing.json", "nothing/*.json"}),
            "File not found: missing.json");
  fs::create_symlink("nowhere.json", "dangling.json");
  EXPECT_EQ(collect_error({"dangling.json"}), "File not found: dangling.json");
}

// A file that the arguments reach twice would have its trials counted twice: it is listed
// once, where it was first reached, and a notice says which path was dropped.
TEST_F(InputFilesTest, AFileReachedTwiceIsListedOnce) {
  // The same file is reached by a repeated path, by a directory plus a pattern, by a symbolic link
  // and by a hard link. The hard link shares no path with the original, so a duplicate is found by
  // the file itself rather than by its path text.
  write("runs/clean.csv", "config,passed,cost\na,1,0.1\n");
  write("runs/other.json");
  fs::create_symlink("runs/clean.csv", "link.csv");
  fs::create_hard_link("runs/clean.csv", "hard.csv");
  const struct {
    Paths arguments;
    Paths files;
    std::vector<std::string> notices;
  } cases[] = {
      {{"runs/clean.csv", "runs/clean.csv"},
       {"runs/clean.csv"},
       {"runs/clean.csv is reached more than once; its trials are read once"}},
      {{"runs", "runs/*.csv"},
       {"runs/clean.csv", "runs/other.json"},
       {"runs/clean.csv is reached more than once; its trials are read once"}},
      {{"./runs/clean.csv", "link.csv", "hard.csv", "runs/other.json"},
       {"./runs/clean.csv", "runs/other.json"},
       {"link.csv is the same file as ./runs/clean.csv; its trials are read once",
        "hard.csv is the same file as ./runs/clean.csv; its trials are read once"}},
      {{"runs/other.json", "runs/clean.csv"}, {"runs/other.json", "runs/clean.csv"}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> notices;
    // Notices come back through an optional out-pointer: "reached more than once" when the same
    // path text repeats, "is the same file as" naming the first path otherwise.
    auto files = collect_input_files(c.arguments, &notices);
    ASSERT_TRUE(files.has_value()) << files.error();
    EXPECT_EQ(*files, c.files);
    EXPECT_EQ(notices, c.notices);
  }
  // Loading counts the trials once and passes the notice on with the file warnings.
  std::vector<std::string> warnings;
  // load_eval_files passes the same notice on in warnings, and the CSV's single row a,1,0.1 gives
  // one trial, not two.
  const EvalLoadResult loaded =
      load_eval_files({"runs/clean.csv", "runs/clean.csv"}, InputFormat::Auto, warnings);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->size(), 1u);
  EXPECT_EQ(warnings, std::vector<std::string>{
                          "runs/clean.csv is reached more than once; its trials are read "
                          "once"});
}

// A device other than a terminal would be read until memory runs out (/dev/zero never ends);
// it is refused before it is opened for reading. A pipe stays an input.
TEST_F(InputFilesTest, DevicesAreRefused) {
  write("one.json");
  // Each device is refused even after a valid file, and device paths absent on the host are
  // skipped.
  for (const char* device : {"/dev/zero", "/dev/urandom", "/dev/null"}) {
    if (!fs::exists(device)) continue;
    EXPECT_EQ(collect_error({"one.json", device}),
              std::string(device) +
                  " is not a regular file but a device, whose reading would not end; give a "
                  "file, a directory or a pipe");
  }
  // A FIFO is listed in argument order. With no writer, opening it for reading would block, so the
  // test finishing shows that collection does not read it.
  ASSERT_EQ(::mkfifo("pipe.json", 0600), 0);
  EXPECT_EQ(collect({"pipe.json", "one.json"}), (Paths{"pipe.json", "one.json"}));
}

// An empty root stands for the working directory and is listed first as "", with its children
// under "./". The walk is depth-first in path order, so "./a/z/q" comes before "./a-c". Hidden
// directories and the link are not entered, and a missing root is listed alone.
TEST_F(InputFilesTest, CollectDirectoriesIsDepthFirstInPathOrder) {
  for (const char* name : {"b/y", "a/z/q", "a-c", "a/.h", ".git"}) dir(name);
  fs::create_symlink("b", "link");
  Paths directories;
  collect_directories("", directories);
  EXPECT_EQ(directories, (Paths{"", "./a", "./a/z", "./a/z/q", "./a-c", "./b", "./b/y"}));
  directories.clear();
  collect_directories("missing", directories);
  EXPECT_EQ(directories, Paths{"missing"});
}

// Loading.

std::vector<std::string> trial_ids(const EvalLoadResult& result) {
  // Ids missing from a trial show as "-", and a failed load gives an empty list.
  std::vector<std::string> ids;
  if (result) {
    for (const EvalTrial& trial : *result) ids.push_back(trial.trial_id.value_or("-"));
  }
  return ids;
}

// load_eval_files for the tests that do not look at the warnings.
EvalLoadResult load(const std::vector<std::string>& arguments, InputFormat format,
                    TrialSources sources = TrialSources::Keep) {
  // The warnings are collected and dropped.
  std::vector<std::string> warnings;
  return load_eval_files(arguments, format, warnings, sources);
}

// Every failure passed here must be of the Import stage; "(not failed)" makes a wrong success show
// in the comparison.
std::string failure(const EvalLoadResult& result) {
  if (result) return "(not failed)";
  EXPECT_EQ(result.error().stage, LoadError::Stage::Import);
  return result.error().message;
}

// The directory yields a.json and b.json but not c.csv.txt, and the repeated b.json is read once.
// a.json's byte-order mark is dropped before parsing. Naming the format Korvex gives the same
// three ids.
TEST_F(InputFilesTest, LoadsFilesInOrderAndJoinsTheirTrials) {
  write("runs/b.json", R"([{"trialId":"b1"},{"trialId":"b2"}])");
  write("runs/a.json", "\xEF\xBB\xBF[{\"trialId\":\"a1\"}]");
  write("runs/c.csv.txt", "ignored");
  EXPECT_EQ(trial_ids(load({"runs", "runs/b.json"}, InputFormat::Auto)),
            (std::vector<std::string>{"a1", "b1", "b2"}));
  EXPECT_EQ(trial_ids(load({"runs/*.json"}, InputFormat::Korvex)),
            (std::vector<std::string>{"a1", "b1", "b2"}));
}

// Trials loaded without their sources are the trials loaded with them, but
// for the sources, whichever reader reads the file (streamed or whole).
TEST_F(InputFilesTest, TrialsLoadedWithoutSourcesDifferOnlyInThem) {
  // Each file is loaded with and without sources, the sources of the kept trials are cleared, and
  // the trials must then be equal. The size is checked after the loop, so unequal counts still
  // compare the common prefix first.
  write("lines.jsonl", "{\"trialId\":\"a\",\"x\":1}\n{\"trialId\":\"b\",\"costUsd\":\"2\"}\n");
  write("array.json", R"([{"trialId":"c","metadata":{"k":[1]}},{"trialId":"d"}])");
  write("wrapped.json", R"({"trials":[{"trialId":"e"}]})");
  for (const char* path : {"lines.jsonl", "array.json", "wrapped.json"}) {
    auto kept = load({path}, InputFormat::Auto).value();
    const auto dropped = load({path}, InputFormat::Auto, TrialSources::Drop).value();
    for (EvalTrial& trial : kept) {
      EXPECT_TRUE(trial.source_json.has_value()) << path;
      trial.source_json.reset();
    }
    for (const EvalTrial& trial : dropped) {
      // The whole-text reader keeps them all the same.
      if (std::string_view(path) != "wrapped.json") {
        EXPECT_FALSE(trial.source_json) << path;
      }
    }
    for (std::size_t i = 0; i < kept.size() && i < dropped.size(); ++i) {
      EvalTrial without = dropped[i];
      without.source_json.reset();
      EXPECT_EQ(without, kept[i]) << path;
    }
    EXPECT_EQ(kept.size(), dropped.size()) << path;
  }
}

TEST_F(InputFilesTest, RefusesBytesThatAreNotUtf8AndDropsOneByteOrderMark) {
  // Offset 14 counts bytes from zero: `[{"trialId":"a` is 14 bytes, so 0xFF is the fifteenth byte.
  // Such a file is refused before it is parsed.
  write("invalid.json", "[{\"trialId\":\"a\xFF\xC3\"}]");
  const EvalLoadResult invalid = load({"invalid.json"}, InputFormat::Auto);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error(),
            (LoadError{LoadError::Stage::Refused,
                       "invalid.json is not UTF-8 text: the byte at offset 14 (0xFF) is not valid "
                       "UTF-8; Korvex reads UTF-8 (convert it from the encoding it was saved in, "
                       "e.g. iconv -f WINDOWS-1252 -t UTF-8)"}));
  // Only one byte-order mark is dropped; the second reaches the JSON parser and fails at the
  // Import stage.
  write("two-marks.json", "\xEF\xBB\xBF\xEF\xBB\xBF[]");
  EXPECT_EQ(failure(load({"two-marks.json"}, InputFormat::Auto)).rfind("Invalid JSON: ", 0), 0u);
}

TEST_F(InputFilesTest, FailureMessagesNameThePathOnlyAmongSeveralFiles) {
  write("bad.json", "{\"trials\": 5");
  write("good.json", "[]");
  const std::string invalid = "Invalid JSON: EOF while parsing an object at line 1 column 13";
  EXPECT_EQ(failure(load({"bad.json"}, InputFormat::Auto)), invalid);
  EXPECT_EQ(failure(load({"b*.json"}, InputFormat::Auto)), invalid);
  EXPECT_EQ(failure(load({"good.json", "bad.json"}, InputFormat::Auto)), "bad.json: " + invalid);
  EXPECT_EQ(failure(load({"."}, InputFormat::Auto)), "./bad.json: " + invalid);

  // A file refused as unrecognised is named always.
  write("unrecognised.json", "{\"trials\": 5}");
  const EvalLoadResult unrecognised = load({"unrecognised.json"}, InputFormat::Auto);
  ASSERT_FALSE(unrecognised);
  // An unrecognised document is Refused, not an Import failure, and its path is given even for one
  // file.
  EXPECT_EQ(unrecognised.error().stage, LoadError::Stage::Refused);
  EXPECT_EQ(unrecognised.error().message,
            "unrecognised.json: Unrecognized evaluation trial format: read as Korvex trials, the "
            "document is an object holding trials, not a list of trials nor an object with a "
            "\"trials\" list. Expected an array of EvalTrial objects or a supported framework "
            "export.");

  // A file that exists but can't be read fails with the system's error text.
  EXPECT_EQ(failure(load({"/proc/self/mem"}, InputFormat::Auto)),
            "Input/output error (os error 5)");
  EXPECT_EQ(failure(load({"good.json", "/proc/self/mem"}, InputFormat::Auto)),
            "/proc/self/mem: Input/output error (os error 5)");
}

TEST_F(InputFilesTest, DiscoveryFailuresAreReturnedUnprinted) {
  // stderr is captured to show that a discovery failure is only returned, with the Discovery
  // stage.
  testing::internal::CaptureStderr();
  const EvalLoadResult result = load({"missing.json"}, InputFormat::Auto);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(result, std::unexpected(
                        LoadError{LoadError::Stage::Discovery, "File not found: missing.json"}));
}

// Text in another encoding would be read as names full of NUL bytes and every trial failed; a
// blank file as invalid JSON at line 1. Both are refused with a message that names the file,
// also among several files.
TEST_F(InputFilesTest, RefusesOtherEncodingsAndEmptyFiles) {
  using namespace std::string_literals;
  // The le32 content opens with the same two bytes as le16, so its case shows the four-byte mark
  // is told apart. The "s" suffix keeps the embedded NUL bytes in the strings.
  const std::string utf16 =
      " is UTF-16 text; Korvex reads UTF-8 (convert it, e.g. iconv -f UTF-16 -t UTF-8)";
  const std::string utf32 =
      " is UTF-32 text; Korvex reads UTF-8 (convert it, e.g. iconv -f UTF-32 -t UTF-8)";
  // Files of only white space or only a byte-order mark count as empty, and a control byte in a
  // name is printed escaped as \x1b.
  const struct {
    std::string name;
    std::string content;
    std::string message;
  } cases[] = {
      {"le16.csv",
       "\xFF\xFE"
       "c\0,\0p\0\n\0"s,
       "le16.csv" + utf16},
      {"be16.json", "\xFE\xFF\0[\0]"s, "be16.json" + utf16},
      {"le32.csv", "\xFF\xFE\0\0c\0\0\0"s, "le32.csv" + utf32},
      {"be32.json", "\0\0\xFE\xFF\0\0\0["s, "be32.json" + utf32},
      {"empty.json", "", "empty.json is empty"},
      {"blank.jsonl", " \n\t\r\n", "blank.jsonl is empty"},
      {"mark-only.json", "\xEF\xBB\xBF", "mark-only.json is empty"},
      {"name\x1b[2J.json", "", "name\\x1b[2J.json is empty"},
  };
  write("good.json", "[]");
  for (const auto& c : cases) {
    write(c.name, c.content);
    const LoadError refused{LoadError::Stage::Refused, c.message};
    // The refusal already names the file, so it is identical alone and after good.json.
    EXPECT_EQ(load({c.name}, InputFormat::Auto), std::unexpected(refused)) << c.name;
    EXPECT_EQ(load({"good.json", c.name}, InputFormat::Auto), std::unexpected(refused)) << c.name;
  }
  // Naming the CSV format does not get past the UTF-16 refusal.
  write("fixture.csv", read_file_bytes(KORVEX_FIXTURES_DIR "/csv/utf16.csv").value());
  EXPECT_EQ(load({"fixture.csv"}, InputFormat::Csv),
            std::unexpected(LoadError{LoadError::Stage::Refused, "fixture.csv" + utf16}));

  // A blank file that a reader takes as no trials stays no trials.
  write("empty.csv", "");
  // With the CSV format named, an empty file is no trials rather than an "is empty" refusal.
  const EvalLoadResult no_trials = load({"empty.csv"}, InputFormat::Csv);
  ASSERT_TRUE(no_trials.has_value());
  EXPECT_TRUE(no_trials->empty());
}

// Where a reader takes a default for data the file does not hold, the loader returns the file's
// warnings, behind its path, and prints nothing; the trials are those read without them.
TEST_F(InputFilesTest, WarnsWhereADefaultHidesMissingData) {
  // Trials "a" and "c" lack configId, hence "2 of 3"; a CSV without an outcome column counts every
  // row as failed. A line feed in the name is escaped in the warning, and a file with full data
  // gives no warning.
  const struct {
    std::string name;
    std::string content;
    std::vector<std::string> warnings;
  } cases[] = {
      {"nameless.json",
       R"([{"trialId":"a","passed":true},{"configId":"c","trialId":"b"},{"trialId":"c"}])",
       {"nameless.json: 2 of 3 trials have no configuration id (configId) and count as one "
        "configuration without a name"}},
      {"nameless.jsonl",
       "{\"trialId\":\"a\"}\n{\"trialId\":\"b\"}\n",
       {"nameless.jsonl: 2 of 2 trials have no configuration id (configId) and count as one "
        "configuration without a name"}},
      {"no-outcome.csv",
       "config,cost\na,0.1\n",
       {"no-outcome.csv: every row counts as failed; Korvex looks for a column named passed, "
        "pass, success, is_passed, is_success"}},
      {"line\nbreak.json",
       R"([{"trialId":"a"}])",
       {"line\\nbreak.json: 1 of 1 trials have no configuration id (configId) and count as one "
        "configuration without a name"}},
      {"named.json", R"([{"configId":"c","trialId":"a"}])", {}},
  };
  for (const auto& c : cases) {
    write(c.name, c.content);
    std::vector<std::string> warnings;
    // Both streams are captured to show that warnings are only returned, never printed.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const EvalLoadResult loaded = load_eval_files({c.name}, InputFormat::Auto, warnings);
    EXPECT_EQ(testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(warnings, c.warnings) << c.name;
    ASSERT_TRUE(loaded.has_value()) << c.name;
    // The same content imported directly must give the same configuration ids and outcomes, so the
    // warnings leave the trials unchanged.
    const auto imported = import_eval_data(c.content, InputFormat::Auto);
    ASSERT_TRUE(imported.has_value()) << c.name;
    EXPECT_EQ(loaded->size(), imported->size()) << c.name;
    for (std::size_t i = 0; i < loaded->size() && i < imported->size(); ++i) {
      EXPECT_EQ((*loaded)[i].config_id, (*imported)[i].config_id) << c.name;
      EXPECT_EQ((*loaded)[i].passed, (*imported)[i].passed) << c.name;
    }
  }

  // The warnings of the files loaded before a failing one are kept, in file order.
  write("z-bad.json", R"({"trials": 5})");
  // The two files before z-bad.json load and keep their warnings in argument order, though the
  // load as a whole fails.
  std::vector<std::string> warnings;
  EXPECT_FALSE(load_eval_files({"nameless.jsonl", "no-outcome.csv", "z-bad.json"},
                               InputFormat::Auto, warnings)
                   .has_value());
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_TRUE(warnings[0].starts_with("nameless.jsonl: ")) << warnings[0];
  EXPECT_TRUE(warnings[1].starts_with("no-outcome.csv: ")) << warnings[1];
}

}  // namespace
}  // namespace korvex
