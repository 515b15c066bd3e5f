// Throughput of parse_json_text against boost::json::parse on the same bytes.
//
// parse_json_text converts every non-integer number from its text with
// std::from_chars to get correctly rounded doubles; this measures what that
// costs on a large evaluation export. Both parsers run alternately on the
// same in-memory text, the best of several rounds counts for each, and the
// result is a ratio measured in one run (1.0 = as fast as Boost).
//
//     python3 bench/gen_promptfoo_export.py /tmp/export.json --size-mb 110
//     bench_json_parse_bench /tmp/export.json [rounds]

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include <fmt/format.h>
#include <boost/json/parse.hpp>

#include "records/json_text.h"
#include "system/console.h"
#include "system/file_io.h"
#include "system/os_error.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class Parse>
double seconds_of(Parse&& parse) {
  const auto start = Clock::now();
  parse();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    korvex::print_error_line("usage: bench_json_parse_bench FILE [rounds]");
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const auto bytes = korvex::read_file_bytes(argv[1]);
  if (!bytes) {
    korvex::print_error_line(fmt::format("{}: {}", argv[1], korvex::os_error_text(bytes.error())));
    return 1;
  }
  const std::string& text = *bytes;

  double ours = 1e300;
  double boost = 1e300;
  for (int round = 0; round < rounds; ++round) {
    ours = std::min(ours, seconds_of([&] {
                      const auto value = korvex::parse_json_text(text);
                      if (!value) {
                        korvex::print_error_line(value.error());
                        std::exit(1);
                      }
                    }));
    boost = std::min(boost, seconds_of([&] {
                       boost::json::error_code ec;
                       const boost::json::value value = boost::json::parse(text, ec);
                       if (ec) {
                         korvex::print_error_line(ec.message());
                         std::exit(1);
                       }
                     }));
  }

  const double megabytes = static_cast<double>(text.size()) / 1e6;
  korvex::print_line(fmt::format("input: {:.1f} MB, best of {} rounds", megabytes, rounds));
  korvex::print_line(
      fmt::format("parse_json_text:    {:7.1f} MB/s ({:.3f} s)", megabytes / ours, ours));
  korvex::print_line(
      fmt::format("boost::json::parse: {:7.1f} MB/s ({:.3f} s)", megabytes / boost, boost));
  korvex::print_line(fmt::format("throughput ratio (ours / boost): {:.3f}", boost / ours));
  korvex::flush_output();
  return 0;
}
