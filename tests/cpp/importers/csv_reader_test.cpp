/*
 * Tests for the CSV reader, from its parts to whole files. The parts are nonblank_records (text to
 * records), split_csv_line (a record to cells), normalize_header and find_header (header aliases).
 * read_csv_trials is then run on inline tables and on fixtures from the csv folder under
 * KORVEX_FIXTURES_DIR. The warning tests check the exact warning texts and also that asking for
 * warnings leaves the trials unchanged.
 */
#include "importers/csv_reader.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "importers/import_dispatch.h"
#include "system/file_io.h"
#include "trial_printing.h"

namespace korvex {
namespace {

using Opt = std::optional<double>;
using Texts = std::vector<std::string>;

// Loads a fixture from the csv folder; value() unwraps the read, so a missing file stops the test.
std::string fixture(const std::string& name) {
  return read_file_bytes(std::string(KORVEX_FIXTURES_DIR) + "/csv/" + name).value();
}

// Copies each string_view record into a string so the result compares directly with a Texts
// vector.
Texts records_of(std::string_view text) {
  Texts out;
  for (std::string_view record : nonblank_records(text)) out.emplace_back(record);
  return out;
}

TEST(CsvRecords, SplitAtLineFeedsOutsideQuotes) {
  struct Case {
    const char* text;
    Texts records;
  };
  // Records end at line feeds outside quotes. Trailing CRs, surrounding whitespace (including the
  // no-break and em spaces of the last case) and blank lines are dropped. Inside quotes, line
  // breaks stay in the record. When a quote never closes, only the text from that quote on falls
  // back to plain lines: the earlier quoted "a\nb" still stays whole.
  const Case cases[] = {
      {"", {}},
      {" \n\r\n\t\n", {}},
      {"a,b\nc,d", {"a,b", "c,d"}},
      {"a,b\r\nc,d\r\n", {"a,b", "c,d"}},
      {"  a , b  \n\n\n c \n", {"a , b", "c"}},
      {"h\n\"line one\nline two\",x\ny", {"h", "\"line one\nline two\",x", "y"}},
      {"h\r\n\"a\r\n\r\nb\"\r\nz", {"h", "\"a\r\n\r\nb\"", "z"}},
      // A doubled quote inside quotes does not close the cell.
      {"h\n\"say \"\"hi\nthere\"\"\"\nz", {"h", "\"say \"\"hi\nthere\"\"\"", "z"}},
      {"h\n\"\"\nz", {"h", "\"\"", "z"}},
      // A quote never closed cannot hold a cell together: lines again.
      {"h\nx,\"open\ny\n\nz", {"h", "x,\"open", "y", "z"}},
      {"h\n\"a\nb\"\nc,\"open\nd", {"h", "\"a\nb\"", "c,\"open", "d"}},
      {"\xC2\xA0 a \xE2\x80\x83\n", {"a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(records_of(c.text), c.records) << c.text;
}

TEST(SplitCsvLine, Cells) {
  struct Case {
    const char* line;
    Texts cells;
  };
  // An empty line is one empty cell. Cells are trimmed, including a Unicode em space and a quoted
  // run of blanks. Quotes in mid-cell are removed ("a\"b\"c" gives abc), and a doubled quote gives
  // one quote. An unclosed quote takes commas and the rest of the line into one cell.
  const Case cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a,b,,c", {"a", "b", "", "c"}},
      {",", {"", ""}},
      {" a , b ", {"a", "b"}},
      {"\"a,b\",c", {"a,b", "c"}},
      {"a\"b\"c", {"abc"}},
      {"\"  \",x", {"", "x"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"\"\"", {""}},
      {"\"\"\"\"", {"\""}},
      {"\"open,to,the end", {"open,to,the end"}},
      {"\"two\nlines\",x", {"two\nlines", "x"}},
      {"caf\xC3\xA9,\xE2\x80\x83x\xE2\x80\x83", {"caf\xC3\xA9", "x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_csv_line(c.line), c.cells) << c.line;
}

TEST(NormalizeHeader, LowerCasesAndKeepsAsciiLettersAndDigits) {
  struct Case {
    const char* header;
    const char* normalized;
  };
  const Case cases[] = {
      {"Config ID", "configid"},
      {"config_id", "configid"},
      {"CONFIG-ID", "configid"},
      {"cost (usd)", "costusd"},
      {"Total Cost", "totalcost"},
      {"T\xC3\xA9st 42", "tst42"},  // accented letters are dropped
      {"\xE2\x84\xAA"
       "ey",
       "key"},  // KELVIN SIGN lower-cases to k
      {"\xC4\xB0"
       "D",
       "id"},  // I WITH DOT ABOVE gives i and a combining dot
      {"\xCE\xA3\xCE\x91", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_header(c.header), c.normalized) << c.header;
}

TEST(FindHeader, AliasOrderBeforeColumnOrder) {
  // Aliases are tried in their own order, and the first one matching any header wins. config_id
  // and configid match nothing, so "config" at index 1 beats "id" at index 0. Aliases are
  // normalised too, so "Model_Name" matches "model", and the first of two "model" columns (2) is
  // returned.
  const Texts headers = {"id", "config", "model", "model"};
  EXPECT_EQ(find_header({"config_id", "configid", "config", "id"}, headers), 1u);
  EXPECT_EQ(find_header({"id", "config"}, headers), 0u);
  EXPECT_EQ(find_header({"Model_Name", "MODEL"}, headers), 2u);
  EXPECT_EQ(find_header({"provider", "vendor"}, headers), std::nullopt);
  EXPECT_EQ(find_header({}, headers), std::nullopt);
}

TEST(CsvReader, FixtureWithMultiLineCellsAndWindowsLineEnds) {
  const std::string text =
      read_file_bytes(std::string(KORVEX_FIXTURES_DIR) + "/csv/trials.csv").value();
  // Auto detection must pick CSV for this fixture.
  auto trials = import_eval_data(text, InputFormat::Auto);
  ASSERT_TRUE(trials.has_value()) << trials.error();
  ASSERT_EQ(trials->size(), 3u);

  const EvalTrial& first = (*trials)[0];
  EvalTrial expected_first;
  expected_first.trial_id = "csv-row-1";
  expected_first.task_id = "t-1";
  expected_first.config_id = "cfg-a";
  expected_first.config_name = "cfg-a";
  expected_first.model = "gpt-4o";
  expected_first.provider = "openai";
  expected_first.prompt_version = "v1";
  expected_first.passed = true;
  expected_first.cost_usd = 0.012;
  expected_first.duration_ms = Opt(850);
  expected_first.prompt_tokens = Opt(1200);
  expected_first.completion_tokens = Opt(240);
  EXPECT_EQ(first, expected_first);

  const EvalTrial& second = (*trials)[1];
  EvalTrial expected_second;
  expected_second.trial_id = "csv-row-2";
  expected_second.task_id = "t-2";
  expected_second.config_id = "cfg-b";
  expected_second.config_name = "cfg-b";
  expected_second.model = "claude-3-5-haiku";
  expected_second.provider = "custom";
  // The prompt version column is present but blank here, so it reads as "" rather than as no
  // version.
  expected_second.prompt_version = "";
  expected_second.passed = false;
  expected_second.cost_usd = 0;  // "$0.01": parseFloat finds no number
  expected_second.prompt_tokens = Opt(12);
  EXPECT_EQ(second, expected_second);

  // The record of quotes alone is skipped and keeps its number.
  EXPECT_EQ((*trials)[2].trial_id, "csv-row-4");
  EXPECT_TRUE((*trials)[2].passed);
}

TEST(CsvReader, RowRules) {
  // Rows go up to a leading "$", a short row, extra cells and a quoted blank. Columns: Model,
  // Passed and Cost.
  const std::string text =
      "Model,Passed,Cost\n"
      "\"gpt-4o\",TRUE,$0.5\n"
      "m2\n"
      ",pass, 0.5 USD,extra,cells\n"
      "\" \",Yes,-0\n";
  const TrialList trials = read_csv_trials(text);
  ASSERT_EQ(trials.size(), 4u);
  EXPECT_EQ(trials[0].model, "gpt-4o");
  EXPECT_EQ(trials[0].config_id, "gpt-4o");
  EXPECT_EQ(trials[0].config_name, "gpt-4o");
  EXPECT_EQ(trials[0].provider, "custom");
  EXPECT_TRUE(trials[0].passed);
  // "$0.5" has no leading number, so the cost is 0. Without a provider column the provider is
  // "custom", even for gpt-4o.
  EXPECT_EQ(trials[0].cost_usd, 0);
  EXPECT_EQ(trials[0].prompt_version, std::nullopt);
  EXPECT_EQ(trials[0].task_id, std::nullopt);
  // A short row leaves the missing columns at their defaults.
  EXPECT_EQ(trials[1].model, "m2");
  EXPECT_FALSE(trials[1].passed);
  EXPECT_EQ(trials[1].cost_usd, 0);
  // An empty model cell falls back to "model", extra cells are ignored, and " 0.5 USD" reads as
  // 0.5.
  EXPECT_EQ(trials[2].model, "model");
  EXPECT_EQ(trials[2].config_id, "model");
  EXPECT_TRUE(trials[2].passed);
  EXPECT_EQ(trials[2].cost_usd, 0.5);
  EXPECT_EQ(trials[3].model, "model");  // a quoted blank is empty
  EXPECT_TRUE(trials[3].passed);
  EXPECT_EQ(trials[3].trial_id, "csv-row-4");
}

TEST(CsvReader, ColumnsFoundThroughAliases) {
  // Every column is found through an alias: ID, Name, Vendor, Version, Success, Spend, Latency,
  // the token columns and Example ID.
  const std::string text =
      "ID,Name,Vendor,Version,Success,Spend,Latency,Input_Tokens,Output Tokens,Cached Tokens,"
      "Reasoning Tokens,Example ID\n"
      "cfg,Nice name,acme,,1,1e-3,0.0015,12.9,0,7,abc,ex-1\n"
      "cfg2,,,,passed,x,0,,,,,\n";
  const TrialList trials = read_csv_trials(text);
  ASSERT_EQ(trials.size(), 2u);
  const EvalTrial& first = trials[0];
  EvalTrial expected_first;
  expected_first.trial_id = "csv-row-1";
  expected_first.config_id = "cfg";
  expected_first.config_name = "Nice name";
  // With no model column the model is "model". Latency 0.0015 is kept unconverted, and 12.9 tokens
  // truncate to 12.
  expected_first.model = "model";
  expected_first.provider = "acme";
  expected_first.prompt_version = "";
  expected_first.passed = true;
  expected_first.cost_usd = 0.001;
  expected_first.duration_ms = Opt(0.0015);
  expected_first.prompt_tokens = Opt(12);
  expected_first.cached_tokens = Opt(7);
  expected_first.task_id = "ex-1";
  EXPECT_EQ(first, expected_first);
  // A blank name falls back to the configuration id. Cost "x" reads as 0, latency "0" gives no
  // duration, and an empty example id gives no task.
  EXPECT_EQ(trials[1].config_name, "cfg2");
  EXPECT_EQ(trials[1].provider, "custom");
  EXPECT_TRUE(trials[1].passed);
  EXPECT_EQ(trials[1].cost_usd, 0);
  EXPECT_EQ(trials[1].duration_ms, std::nullopt);
  EXPECT_EQ(trials[1].task_id, std::nullopt);
}

TEST(CsvReader, PassedValues) {
  // Accepted words match in any case once trimmed. "y", "ok", "1.0" and "passed!" all count as
  // failed.
  const std::pair<const char*, bool> cases[] = {
      {"1", true},      {"true", true},   {"TRUE", true}, {"Yes", true},      {"pass", true},
      {"PASSED", true}, {" true ", true}, {"y", false},   {"0", false},       {"false", false},
      {"ok", false},    {"", false},      {"1.0", false}, {"passed!", false},
  };
  for (const auto& [cell, passed] : cases) {
    // The cell is quoted so the blank and spaced values reach the reader intact.
    const TrialList trials = read_csv_trials(std::string("passed,model\n\"") + cell + "\",m\n");
    ASSERT_EQ(trials.size(), 1u) << cell;
    EXPECT_EQ(trials[0].passed, passed) << cell;
  }
}

TEST(CsvReader, TextsWithoutRows) {
  EXPECT_TRUE(read_csv_trials("").empty());
  EXPECT_TRUE(read_csv_trials("model,passed\n").empty());
  EXPECT_TRUE(read_csv_trials("\n\n  model,passed  \r\n\r\n").empty());
  // A header with no data row, or only a quotes-only record, gives no trials.
  EXPECT_TRUE(read_csv_trials("model,passed\n\"\"\n").empty());
}

// The reader's defaults stay; where one stands in for data the table does not hold in a form
// it reads, the reader says so, once per file and column.
TEST(CsvWarnings, SayWhereADefaultStandsInForData) {
  // Shared tails of the expected warnings: the unreadable-number wording, the cost aliases, and
  // the accepted outcome words.
  const std::string leading_digits = " are not plain numbers and were read by their leading digits";
  const std::string cost_aliases =
      "no cost column: every trial costs $0; Korvex looks for a column named cost_usd, costusd, "
      "cost, spend, total_cost";
  const std::string read_words =
      "; Korvex reads 1, true, yes, pass and passed (any case) as passed, and 0, false, no, fail, "
      "failed and an empty cell as failed";
  const struct {
    const char* text;
    Texts warnings;
  } cases[] = {
      {"config,passed,cost,prompt_tokens,completion_tokens\na,true,1e-3,+12,7\nb,0,-0.5,,8", {}},
      {"config,PASSED,cost\na,No,0\nb,fail,0\nc,Failed,0\nd,,0\ne,FALSE,0\nf,yes,0", {}},
      // Neither a configuration nor a model column: every row is one configuration.
      {"question,passed,cost\nq1,1,0.1\nq2,0,0.2",
       {"no configuration or model column: every row counts as one configuration \"model\"; "
        "Korvex looks for a column named config_id, configid, config, id, model, model_name, "
        "modelname"}},
      {"name,model,passed,cost\nn,m,1,0.1", {}},
      {"config,cost\na,0.1\nb,0.2",
       {"every row counts as failed; Korvex looks for a column named passed, pass, success, "
        "is_passed, is_success"}},
      {"config;passed;cost\na;1;0.1",
       {"looks like a semicolon-separated file; Korvex reads comma-separated CSV"}},
      {"config\tpassed\tcost\na\t1\t0.1",
       {"looks like a tab-separated file; Korvex reads comma-separated CSV"}},
      // A cost column under a name Korvex does not read, and none at all.
      {"config,passed,total_cost_usd\na,1,0.05\nb,0,0.06", {cost_aliases}},
      {"config,passed\na,1", {cost_aliases}},
      {"config,passed\na,1\nb,ok",
       {cost_aliases,
        "1 of 2 cells of column passed hold a value Korvex does not know (first: \"ok\") and "
        "count as failed" +
            read_words}},
      // Blank cost cells, and a row too short to reach the cost column.
      {"config,passed,cost_usd\na,1,0.01\nb,1,\nc,1,  \nd,1",
       {"3 of 4 cost cells are empty and count as $0"}},
      // Outcomes from pandas (1.0), psql (t) and people (y, ok, success).
      {"config,passed,cost\na,1.0,1\nb,t,1\nc,y,1\nd,ok,1\ne,success,1\nf,1,1",
       {"5 of 6 cells of column passed hold a value Korvex does not know (first: \"1.0\") and "
        "count as failed" +
        read_words}},
      {"config,Passed,Cost USD,prompt_tokens,reasoning_tokens\n"
       "a,1,$0.00112,\"1,718\",3\n"
       "b,1,0.002,12,4\n"
       "c,0,,7,5 tokens\n"
       "d,0,USD 3,8,6",
       {"1 of 4 cost cells are empty and count as $0",
        "2 of 3 cells of column Cost USD" + leading_digits + " (first: \"$0.00112\", read as 0)",
        "1 of 4 cells of column prompt_tokens" + leading_digits + " (first: \"1,718\", read as 1)",
        "1 of 4 cells of column reasoning_tokens" + leading_digits +
            " (first: \"5 tokens\", read as 5)"}},
      {"config,passed,cost,completion_tokens\na,1,inf,n/a\nb,1,2.5 USD,ten",
       {"2 of 2 cells of column cost" + leading_digits + " (first: \"inf\", read as 0)",
        "2 of 2 cells of column completion_tokens" + leading_digits +
            " (first: \"n/a\", read as no count)"}},
      {"config,passed,cost\na,1,\"0.1\n::error::x\"",
       {"1 of 1 cells of column cost" + leading_digits +
        " (first: \"0.1\\n::error::x\", read as 0.1)"}},
      // No data row, no trial: nothing was taken for missing data.
      {"config,cost", {}},
  };
  for (const auto& c : cases) {
    Texts warnings;
    const TrialList warned = read_csv_trials(c.text, &warnings);
    EXPECT_EQ(warnings, c.warnings) << c.text;
    // Passing a warnings vector must not change the trials that are read.
    EXPECT_EQ(warned, read_csv_trials(c.text)) << c.text;
  }
}

// Each fixture holds one way a CSV export's costs or outcomes go missing; the trials are read as
// before, and the warning says what stood in for the data.
TEST(CsvWarnings, Fixtures) {
  const struct {
    const char* fixture;
    // Expected number of passed trials, total cost and the single warning for each fixture.
    std::size_t passed;
    double cost;
    std::string warning;
  } cases[] = {
      {"unread_cost_column.csv", 2, 0,
       "no cost column: every trial costs $0; Korvex looks for a column named cost_usd, costusd, "
       "cost, spend, total_cost"},
      {"blank_costs.csv", 3, 0.04, "2 of 4 cost cells are empty and count as $0"},
      {"no_configuration_column.csv", 1, 0.003,
       "no configuration or model column: every row counts as one configuration \"model\"; "
       "Korvex looks for a column named config_id, configid, config, id, model, model_name, "
       "modelname"},
      {"pandas_outcomes.csv", 1, 0.1,
       "3 of 4 cells of column passed hold a value Korvex does not know (first: \"1.0\") and count "
       "as failed; Korvex reads 1, true, yes, pass and passed (any case) as passed, and 0, false, "
       "no, fail, failed and an empty cell as failed"},
  };
  for (const auto& c : cases) {
    const std::string text = fixture(c.fixture);
    Texts warnings;
    const TrialList trials = read_csv_trials(text, &warnings);
    // Each fixture must raise exactly one warning.
    EXPECT_EQ(warnings, Texts{c.warning}) << c.fixture;
    double cost = 0;
    std::size_t passed = 0;
    for (const EvalTrial& trial : trials) {
      cost += trial.cost_usd;
      passed += trial.passed ? 1 : 0;
    }
    EXPECT_EQ(passed, c.passed) << c.fixture;
    // The total adds floating-point costs, so it is compared with EXPECT_DOUBLE_EQ rather than
    // exact equality.
    EXPECT_DOUBLE_EQ(cost, c.cost) << c.fixture;
  }
}

}  // namespace
}  // namespace korvex
