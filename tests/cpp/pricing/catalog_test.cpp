#include "pricing/catalog.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <fmt/format.h>
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include "pricing/catalog_feed.h"
#include "pricing/embedded_catalog.h"
#include "pricing/rate.h"
#include "pricing_test_support.h"
#include "records/dates.h"
#include "records/json_text.h"
#include "records/unicode_case.h"
#include "system/console.h"

namespace korvex {
namespace {

using testing::capture_stderr;
using testing::fixture_path;
using testing::read_text_file;
using testing::write_text_file;

const boost::json::array& embedded_rows() {
  static const boost::json::value document = *read_json_document(embedded_catalog_text());
  return document.at("rates").as_array();
}

// The SHA-256 of the bytes, in lower-case hex as sha256sum prints it.
std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr), 1);
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

// The day on which a row applies: the first of its window, else the catalogue's date.
std::string_view a_day_of(const ModelRate& rate) {
  if (rate.effective_from) return *rate.effective_from;
  if (rate.effective_until) return *rate.effective_until;
  return rate.last_updated;
}

// --- The embedded catalogue ---------------------------------------------
//
// The catalogue is data that is updated on its own schedule: the tests check the rules every
// version keeps, and a single digest pins the version the golden outputs were made with.

TEST(EmbeddedCatalog, IsTheCommittedFile) {
  const std::string_view text = embedded_catalog_text();
  EXPECT_EQ(text, read_text_file(std::string(KORVEX_SOURCE_DIR) + "/catalog/default_catalog.json"));
  // sha256sum catalog/default_catalog.json; an update of the catalogue changes this line.
  EXPECT_EQ(sha256_hex(text), "c667bde2456996cd969f551825215964e234508da242bf70029ee79483ec638c");
  EXPECT_TRUE(text.ends_with("\n  ]\n}\n"));
}

TEST(EmbeddedCatalog, EveryRowHasTheCatalogueShape) {
  const auto document = read_json_document(embedded_catalog_text());
  ASSERT_TRUE(document) << document.error();
  const auto validated = validate_catalog_snapshot(*document);
  ASSERT_TRUE(validated) << validated.error();
  EXPECT_EQ(validated->rates, load_embedded_catalog().rates);
  EXPECT_EQ(validated->rates.size(), embedded_rows().size());

  const std::set<std::string_view> allowed_keys = {"provider",
                                                   "model",
                                                   "aliases",
                                                   "promptUsdPerMillion",
                                                   "completionUsdPerMillion",
                                                   "cachedPromptUsdPerMillion",
                                                   "cacheWritePromptUsdPerMillion",
                                                   "reasoningUsdPerMillion",
                                                   "batchDiscountMultiplier",
                                                   "contextWindowTokens",
                                                   "lastUpdated",
                                                   "effectiveFrom",
                                                   "effectiveUntil"};
  for (const auto& value : embedded_rows()) {
    const auto& row = value.as_object();
    for (const auto& member : row) {
      EXPECT_TRUE(allowed_keys.contains(member.key())) << member.key();
    }
    for (const char* key : {"provider", "model", "aliases", "promptUsdPerMillion",
                            "completionUsdPerMillion", "contextWindowTokens", "lastUpdated"}) {
      EXPECT_TRUE(row.contains(key)) << row.at("model").as_string() << " lacks " << key;
    }
    EXPECT_TRUE(row.at("aliases").is_array()) << row.at("model").as_string();
    EXPECT_TRUE(row.at("contextWindowTokens").is_double()) << row.at("model").as_string();
  }
}

// No model name or alias, compared ignoring case, belongs to two providers, and a model has more
// than one row only where effective-date windows tell the rows apart.
TEST(EmbeddedCatalog, NamesAreUnique) {
  std::map<std::string, std::set<std::string>> providers_of_name;
  std::map<std::pair<std::string, std::string>, std::vector<const ModelRate*>> rows_of_model;
  const std::vector<ModelRate> rates = load_embedded_catalog().rates;
  for (const ModelRate& rate : rates) {
    providers_of_name[unicode_lower(rate.model)].insert(rate.provider);
    std::set<std::string> own_names = {unicode_lower(rate.model)};
    for (const auto& alias : rate.aliases) {
      EXPECT_TRUE(own_names.insert(unicode_lower(alias)).second) << rate.model << ": " << alias;
      providers_of_name[unicode_lower(alias)].insert(rate.provider);
    }
    rows_of_model[{rate.provider, unicode_lower(rate.model)}].push_back(&rate);
  }
  for (const auto& [name, providers] : providers_of_name) {
    EXPECT_EQ(providers.size(), 1u) << name;
  }
  for (const auto& [key, rows] : rows_of_model) {
    if (rows.size() == 1) continue;
    for (const ModelRate* row : rows) {
      EXPECT_TRUE(row->effective_from || row->effective_until) << key.second;
    }
  }
}

// The rows of one model follow each other in date order, and their windows do not overlap.
TEST(EmbeddedCatalog, WindowsAreInOrderAndDoNotOverlap) {
  std::map<std::pair<std::string, std::string>, const ModelRate*> previous_row;
  for (const ModelRate& rate : load_embedded_catalog().rates) {
    for (const auto& day : {rate.effective_from, rate.effective_until}) {
      if (day) {
        EXPECT_TRUE(parse_date_text(*day)) << rate.model << ": " << *day;
      }
    }
    if (rate.effective_from && rate.effective_until) {
      EXPECT_LE(*rate.effective_from, *rate.effective_until) << rate.model;
    }
    const ModelRate*& previous = previous_row[{rate.provider, unicode_lower(rate.model)}];
    if (previous != nullptr) {
      ASSERT_TRUE(previous->effective_until && rate.effective_from) << rate.model;
      EXPECT_LT(*previous->effective_until, *rate.effective_from) << rate.model;
    }
    previous = &rate;
  }
}

// Every model name and alias, with its provider or without one, finds its own row on a day the
// row applies.
TEST(EmbeddedCatalog, EveryNameResolvesToItsRow) {
  const std::vector<ModelRate> rates = load_embedded_catalog().rates;
  for (const ModelRate& rate : rates) {
    std::vector<std::string> names = rate.aliases;
    names.push_back(rate.model);
    for (const std::string& name : names) {
      for (const std::optional<std::string_view> provider :
           {std::optional<std::string_view>(rate.provider), std::optional<std::string_view>()}) {
        EXPECT_EQ(select_rate(name, provider, rates, a_day_of(rate)), &rate)
            << name << " from " << provider.value_or("any provider");
      }
    }
  }
}

// --- The catalogue in force ----------------------------------------------

class CatalogInForce : public testing::PricingSandbox {
 protected:
  void use_cache(std::string_view fixture) {
    write_text_file(cache_file(), read_text_file(fixture_path(fixture)));
  }
};

TEST_F(CatalogInForce, EmbeddedUnlessANewerVerifiedFeedIsCached) {
  struct Case {
    const char* name;
    std::optional<std::string> cache;
    bool from_cache;
    std::string version;
    std::size_t rate_count;
  };
  const std::string newer = read_text_file(fixture_path("feeds/feed-2026-10-13.json"));
  const std::vector<Case> cases = {
      {"no cache", std::nullopt, false, "2026-10-12", 189},
      {"newer feed", newer, true, "2026-10-13", 3},
      {"feed of the same version", read_text_file(fixture_path("feeds/feed-2026-10-12.json")),
       false, "2026-10-12", 189},
      {"tampered feed", read_text_file(fixture_path("feeds/feed-tampered.json")), false,
       "2026-10-12", 189},
      {"bare snapshot instead of a feed",
       read_text_file(fixture_path("feeds/snapshot-2026-10-13.json")), false, "2026-10-12", 189},
      {"not JSON", std::string("{\"format\":"), false, "2026-10-12", 189},
      {"byte-order mark before the feed", "\xEF\xBB\xBF" + newer, false, "2026-10-12", 189},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(cache_file());
    if (c.cache) write_text_file(cache_file(), *c.cache);
    ActiveCatalog active;
    const std::string warnings = capture_stderr([&active] { active = load_active_catalog(); });
    EXPECT_EQ(warnings, "") << c.name;
    EXPECT_EQ(active.from_cache, c.from_cache) << c.name;
    EXPECT_EQ(active.catalog_version, c.version) << c.name;
    EXPECT_EQ(active.rates.size(), c.rate_count) << c.name;
  }
}

TEST_F(CatalogInForce, MergedRatesWithoutCustomFileAreTheCatalogue) {
  MergedRates merged;
  EXPECT_EQ(capture_stderr([&merged] { merged = load_merged_rates(std::nullopt); }), "");
  EXPECT_EQ(merged.warnings, std::vector<std::string>{});
  EXPECT_EQ(merged.rates, load_embedded_catalog().rates);

  // A newer cached feed replaces the catalogue entirely, and custom rates merge over it.
  use_cache("feeds/feed-2026-10-13.json");
  write_text_file(dir() / "korvex.pricing.json",
                  R"([{"model":"my-model","promptUsdPerMillion":1,"completionUsdPerMillion":2}])");
  const std::vector<ModelRate> rates = load_merged_rates(std::nullopt).rates;
  ASSERT_EQ(rates.size(), 4u);
  EXPECT_EQ(rates[0].model, "my-model");
  EXPECT_EQ(rates[1].model, "gpt-4o");
  EXPECT_EQ(rates[1].prompt_usd_per_million, 2.0);
}

// The warnings of a load, one a line, as the callers print them (without the colour).
std::string warning(std::string_view text) {
  return std::string(text) + "\n";
}

std::string warnings_of(const MergedRates& merged) {
  std::string lines;
  for (const std::string& text : merged.warnings) lines += warning(text);
  return lines;
}

TEST_F(CatalogInForce, CustomFileProblemsAreWarnings) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nullopt: the file does not exist
    std::string expected_warning;
    std::size_t custom_count;
  };
  const std::string path = (dir() / "custom.json").string();
  const std::vector<Case> cases = {
      {"missing file", std::nullopt,
       warning("⚠️ Ignoring custom pricing file " + path +
               ": No such file or directory (os error 2). Using the built-in catalog."),
       0},
      {"invalid JSON", "[{\"model\": }]",
       warning("⚠️ Ignoring custom pricing file " + path + ": invalid JSON (" +
               read_json_document("[{\"model\": }]").error() + "). Using the built-in catalog."),
       0},
      {"rates member that is not an array", R"({"rates":{"model":"x","promptUsdPerMillion":1}})",
       "", 0},
      {"one entry without a model",
       R"([{"model":"a","promptUsdPerMillion":1},{"promptUsdPerMillion":1},{"model":"b"}])",
       warning("⚠️ " + path + ": skipped 1 entry without a model name."), 2},
      {"two entries without a model", R"({"rates":[{"model":7},"text",{"model":"b"}]})",
       warning("⚠️ " + path + ": skipped 2 entries without a model name."), 1},
      {"byte-order mark", "\xEF\xBB\xBF[{\"model\":\"a\"}]", "", 1},
      {"any other document", R"("gpt-4o")", "", 0},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(path);
    if (c.content) write_text_file(path, *c.content);
    MergedRates merged;
    EXPECT_EQ(capture_stderr([&] { merged = load_merged_rates(path); }), "") << c.name;
    EXPECT_EQ(warnings_of(merged), c.expected_warning) << c.name;
    // None of these custom models is in the catalogue, so they add to its rows.
    EXPECT_EQ(merged.rates.size(), 189 + c.custom_count) << c.name;
  }
}

TEST_F(CatalogInForce, ChoiceOfTheCustomFile) {
  write_text_file(dir() / "korvex.pricing.json", R"([{"model":"from-default-file"}])");
  write_text_file(dir() / "env.json", R"([{"model":"from-environment"}])");
  const auto first_model = [](const std::optional<std::string>& path) {
    return load_merged_rates(path).rates.front().model;
  };

  EXPECT_EQ(first_model(std::nullopt), "from-default-file");
  {
    testing::EnvGuard variable("KORVEX_PRICING_FILE", (dir() / "env.json").string());
    EXPECT_EQ(first_model(std::nullopt), "from-environment");
    EXPECT_EQ(first_model("korvex.pricing.json"), "from-default-file");
  }
  {
    testing::EnvGuard variable("KORVEX_PRICING_FILE", "  \t");
    EXPECT_EQ(first_model(std::nullopt), "from-default-file");
  }
  {
    testing::EnvGuard variable("KORVEX_PRICING_FILE", "\xFF.json");
    EXPECT_EQ(first_model(std::nullopt), "from-default-file");
  }
  // An empty given path is used as it is, and cannot be read.
  EXPECT_EQ(
      warnings_of(load_merged_rates(std::string())),
      warning("⚠️ Ignoring custom pricing file : No such file or directory (os error 2). Using "
              "the built-in catalog."));
  // A directory exists, so it is chosen, and then cannot be read.
  std::filesystem::remove(dir() / "korvex.pricing.json");
  std::filesystem::create_directory(dir() / "korvex.pricing.json");
  EXPECT_EQ(warnings_of(load_merged_rates(std::nullopt)),
            warning("⚠️ Ignoring custom pricing file ./korvex.pricing.json: Is a directory (os "
                    "error 21). Using the built-in catalog."));
}

TEST_F(CatalogInForce, CustomRatesOverrideByModelAndProvider) {
  write_text_file(dir() / "custom.json", R"([
        {"provider":"","model":"gemini-3.8-flash","promptUsdPerMillion":9,"completionUsdPerMillion":9},
        {"provider":"OpenAI","model":"GPT-4O","promptUsdPerMillion":1,"completionUsdPerMillion":2},
        {"provider":"azure","model":"gpt-4o-mini","promptUsdPerMillion":1,"completionUsdPerMillion":2},
        {"provider":"openai","model":"gpt-4o-2024-08-06","promptUsdPerMillion":1,"completionUsdPerMillion":2}])");
  const std::vector<ModelRate> rates = load_merged_rates((dir() / "custom.json").string()).rates;
  const auto count = [&rates](std::string_view provider, std::string_view model) {
    return std::count_if(rates.begin(), rates.end(), [&](const ModelRate& rate) {
      return rate.provider == provider && rate.model == model;
    });
  };
  // Both window rows of gemini-3.8-flash are gone; gpt-4o of openai is replaced;
  // an azure rate leaves the openai row; an alias does not override.
  EXPECT_EQ(rates.size(), 189u + 4u - 2u - 1u);
  EXPECT_EQ(count("google", "gemini-3.8-flash"), 0);
  EXPECT_EQ(count("openai", "gpt-4o"), 0);
  EXPECT_EQ(count("openai", "gpt-4o-mini"), 1);
  EXPECT_EQ(rates[0].model, "gemini-3.8-flash");
  EXPECT_EQ(rates[4].model, "claude-fable-5-1");
}

TEST(MergeRates, OrderAndOverrides) {
  const auto rate = [](std::string provider, std::string model) {
    ModelRate r;
    r.provider = std::move(provider);
    r.model = std::move(model);
    return r;
  };
  const std::vector<ModelRate> catalog = {rate("a", "m"), rate("b", "m"), rate("", "n"),
                                          rate("a", "o")};
  EXPECT_EQ(merge_rates({}, catalog), catalog);
  const std::vector<ModelRate> merged =
      merge_rates({rate("A", "M"), rate("c", "n"), rate("a", "o ")}, catalog);
  std::vector<std::string> names;
  for (const ModelRate& r : merged) names.push_back(r.provider + "/" + r.model);
  // "n" of any provider is overridden by the rate of provider c; "o " is not "o".
  EXPECT_EQ(names, (std::vector<std::string>{"A/M", "c/n", "a/o ", "b/m", "a/o"}));
}

TEST_F(CatalogInForce, ReadRatesFile) {
  const std::string path = (dir() / "rates.json").string();
  struct Case {
    const char* name;
    std::string content;
    std::size_t entries;
  };
  const std::vector<Case> cases = {
      {"array", R"([{"model":"a"}, 3, "x"])", 3},
      {"object with rates", R"({"version":1,"rates":[{"model":"a"}]})", 1},
      {"object without rates", R"({"model":"a"})", 0},
      {"number", "42", 0},
      {"byte-order mark", "\xEF\xBB\xBF[{\"model\":\"a\"}]", 1},
  };
  for (const Case& c : cases) {
    write_text_file(path, c.content);
    const auto entries = read_rates_file(path);
    ASSERT_TRUE(entries.has_value()) << c.name << ": " << entries.error();
    EXPECT_EQ(entries->size(), c.entries) << c.name;
  }
  write_text_file(path, R"({"model":"a"} x)");
  auto entries = read_rates_file(path);
  ASSERT_FALSE(entries.has_value());
  EXPECT_EQ(entries.error(), read_json_document(R"({"model":"a"} x)").error());
  entries = read_rates_file((dir() / "missing.json").string());
  ASSERT_FALSE(entries.has_value());
  EXPECT_EQ(entries.error(), "No such file or directory (os error 2)");

  const std::vector<ModelRate> rates =
      parse_rates(*read_rates_file(fixture_path("feeds/snapshot-2026-10-13.json").string()));
  ASSERT_EQ(rates.size(), 3u);
  EXPECT_EQ(rates[1].model, "claude-sonnet-5");
}

// --- Catalogue age -------------------------------------------------------

TEST(CatalogAge, DaysFreshnessAndWarning) {
  const double now = *parse_date_text("2026-10-12T15:30:00Z");
  struct Case {
    const char* date;
    std::int64_t days;
    bool fresh;
  };
  const std::vector<Case> cases = {
      {"2026-10-12", 0, true},           {"2026-10-11", 1, true}, {"2026-08-13", 60, true},
      {"2026-08-12", 61, false},         {"2027-01-01", 0, true}, {"not a date", 0, true},
      {"2026-10-11T23:59:59Z", 1, true},
  };
  for (const Case& c : cases) {
    const CatalogAge age = catalog_age(c.date, now);
    EXPECT_EQ(age.date, c.date);
    EXPECT_EQ(age.days, c.days) << c.date;
    EXPECT_EQ(age.fresh, c.fresh) << c.date;
    EXPECT_EQ(age.warning.has_value(), !c.fresh) << c.date;
  }
  EXPECT_EQ(catalog_age("2026-08-12", now).warning,
            "Pricing catalog is 61 days old (updated: 2026-08-12). Model prices may have changed: "
            "update Korvex "
            "to get the latest catalog, or record your actual rates with `korvex pricing:set`.");
  EXPECT_EQ(catalog_age("2026-10-12", std::numeric_limits<double>::quiet_NaN()).days, 0);
  EXPECT_EQ(catalog_age("1970-01-01", 1e300).days, std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace korvex
