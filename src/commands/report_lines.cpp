/*
 * Builds and prints the pieces of the text reports. Banner lines, configuration display names and
 * dominator lists are assembled as strings, with each name taken from the data passed through
 * visible_text. print_report_lines then writes the finished vector one line at a time.
 */
#include "commands/report_lines.h"

#include "analysis/config_choice.h"
#include "analysis/frontier.h"
#include "records/visible_text.h"

namespace korvex {

void append_report_banner(std::vector<std::string>& lines, const Painter& paint,
                          std::string_view title, std::size_t left, std::size_t right) {
  const std::string rule(kReportBannerWidth, '=');
  lines.push_back(paint("\n" + rule, Style::Bold));
  // The caller chooses the padding. For example, a 20-character title with 17 spaces on each side
  // fills the 54-character rule width.
  const std::string centred = std::string(left, ' ') + std::string(title) + std::string(right, ' ');
  lines.push_back(paint(paint(centred, Style::Cyan), Style::Bold));
  lines.push_back(paint(rule + "\n", Style::Bold));
}

std::string config_display_name(const std::string& config_name, const std::string& config_id) {
  return visible_text(config_label(config_name, config_id));
}

std::string dominators_text(const ModelMetrics& metrics) {
  std::string text;
  // When dominated_by is absent, the loop sees an empty list, and the result is just the
  // omitted-dominators note.
  for (const std::string& name : metrics.dominated_by.value_or(std::vector<std::string>())) {
    if (!text.empty()) text += ", ";
    text += visible_text(name);
  }
  return text + omitted_dominators_note(metrics);
}

void print_report_lines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) print_line(line);
}

}  // namespace korvex
