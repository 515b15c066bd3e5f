// Writes what Korvex asks of ICU for every code point: the general category, Grapheme_Extend,
// and the root-locale lower- and upper-case forms, then the same casing for strings whose
// result depends on context (final sigma, dotted capitals, expansions). scripts/test-wheel runs
// it with Debian's full ICU data and with the wheel's empty data package and compares the output
// byte for byte, which proves that the wheel's ICU gives the module identical results.
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <string>

namespace {

void append_cased(std::string& out, const icu::UnicodeString& text) {
  icu::UnicodeString lower = text;
  lower.toLower(icu::Locale::getRoot());
  icu::UnicodeString upper = text;
  upper.toUpper(icu::Locale::getRoot());
  lower.toUTF8String(out);
  out += '\t';
  upper.toUTF8String(out);
  out += '\n';
}

}  // namespace

int main() {
  std::string out;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    out += std::to_string(u_charType(c));
    out += u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) ? "\tE\t" : "\t-\t";
    append_cased(out, icu::UnicodeString(c));
  }
  const char* const contextual[] = {"ΟΔΟΣ ΣΑΣ.", "ΌΣΟΣ",    "Σ",      "AΣ\u0301B",
                                    "İSTANBUL",  "I\u0307", "Straße", "ǅungla",
                                    "ﬁ ŉ ΐ ǰ",   "ΑΫΣ",     "ERROR",  "Error"};
  for (const char* text : contextual) append_cased(out, icu::UnicodeString::fromUTF8(text));
  return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() ? 0 : 1;
}
