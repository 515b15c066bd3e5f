// The wildcard matcher against a plain dynamic-programming matcher over code
// points, and path order as a total order: reflexive, antisymmetric and
// transitive, so that sorting and de-duplicating input paths is sound.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "importers/input_files.h"
#include "records/text_width.h"

using namespace korvex;

namespace {

// The code points of valid UTF-8 text.
std::u32string code_points(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    out.push_back(point);
    i += length;
  }
  return out;
}

// matches[i][j]: the first i pattern symbols match the first j name symbols.
bool reference_match(const std::u32string& name, const std::u32string& pattern) {
  std::vector<std::vector<char>> matches(pattern.size() + 1, std::vector<char>(name.size() + 1, 0));
  matches[0][0] = 1;
  for (std::size_t i = 1; i <= pattern.size(); ++i) {
    const char32_t symbol = pattern[i - 1];
    for (std::size_t j = 0; j <= name.size(); ++j) {
      if (symbol == U'*') {
        matches[i][j] = matches[i - 1][j] || (j > 0 && matches[i][j - 1]);
      } else if (j > 0) {
        matches[i][j] = matches[i - 1][j - 1] && (symbol == U'?' || symbol == name[j - 1]);
      }
    }
  }
  return matches[pattern.size()][name.size()];
}

int sign(int order) {
  return (order > 0) - (order < 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> parts = fuzz::split_parts(fuzz::as_text(data, size), '\0');
  const std::string_view a = parts[0];
  const std::string_view b = parts.size() > 1 ? parts[1] : std::string_view();
  const std::string_view c = parts.size() > 2 ? parts[2] : std::string_view();

  // Names and patterns reach the matcher decoded, as directory listings and
  // arguments do.
  const std::string name = decode_utf8_lossy(a);
  const std::string pattern = decode_utf8_lossy(b);
  const bool matched = wildcard_match(name, pattern);
  const std::u32string name_points = code_points(name);
  const std::u32string pattern_points = code_points(pattern);
  if (name_points.size() <= 300 && pattern_points.size() <= 300) {
    fuzz::check(matched == reference_match(name_points, pattern_points),
                "wildcard_match agrees with the reference matcher");
  }
  fuzz::check(wildcard_match(name, name), "a name matches itself as a pattern");
  fuzz::check(wildcard_match(name, "*"), "\"*\" matches every name");

  fuzz::check(compare_paths(a, a) == 0, "a path equals itself");
  const int ab = sign(compare_paths(a, b));
  const int bc = sign(compare_paths(b, c));
  const int ac = sign(compare_paths(a, c));
  fuzz::check(ab == -sign(compare_paths(b, a)), "path order is antisymmetric");
  if (ab <= 0 && bc <= 0) fuzz::check(ac <= 0, "path order is transitive");
  if (ab == 0) fuzz::check(ac == sign(compare_paths(b, c)), "equal paths order alike");
  return 0;
}
