#pragma once

// Pieces shared by the text reports of `analyze`, `watch` and `prune-suite`:
// styling for one rendering, the centred banner that opens an `analyze`
// report, the name shown for a configuration, and printing the rendered lines.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/config_metrics.h"
#include "system/console.h"

namespace korvex {

// Styles texts for one rendering, with colour on or off for all of it.
struct Painter {
  bool color_enabled;
  std::string operator()(std::string_view text, Style style) const {
    return apply_style(text, style, color_enabled);
  }
};

// The width of the "=" rules around a report's title.
inline constexpr std::size_t kReportBannerWidth = 54;

// Appends the three banner lines: a bold rule after an empty line, the title in cyan and bold
// between `left` and `right` spaces, and a bold rule followed by an empty line.
void append_report_banner(std::vector<std::string>& lines, const Painter& paint,
                          std::string_view title, std::size_t left, std::size_t right);

// The name shown for a configuration: its name, or its id when the name is empty, with its
// control and bidirectional characters shown visibly (visible_text).
std::string config_display_name(const std::string& config_name, const std::string& config_id);

// How many dominators a text report names before "and N more"; the analysis keeps no more than
// these when asked (ParetoAnalysisOptions::dominated_by_limit).
inline constexpr std::size_t kShownDominators = 10;

// The names of a configuration's dominated_by list, each through visible_text, joined by ", ",
// followed by " and N more" for the names the analysis left out.
std::string dominators_text(const ModelMetrics& metrics);

// Prints each line on standard output.
void print_report_lines(const std::vector<std::string>& lines);

}  // namespace korvex
