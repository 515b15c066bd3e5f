// Times load_eval_files on one export and reports the process's peak memory.
//
// Usage: bench_load_bench FILE [REPEATS]
// Prints "key=value" lines: the file size, the trial count, the fastest load
// in seconds over REPEATS runs (default 3), the resident set size before the
// first load and the peak resident set size, both in bytes.

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "importers/input_files.h"

namespace {

long long peak_rss_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<long long>(usage.ru_maxrss) * 1024;
}

long long current_rss_bytes() {
  std::ifstream statm("/proc/self/statm");
  long long pages_total = 0;
  long long pages_resident = 0;
  statm >> pages_total >> pages_resident;
  return pages_resident * 4096;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [REPEATS]\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  struct stat status{};
  if (::stat(path.c_str(), &status) != 0) {
    std::fprintf(stderr, "cannot stat %s\n", path.c_str());
    return 2;
  }
  const long long rss_before = current_rss_bytes();
  double best = 1e300;
  std::size_t trials = 0;
  for (int run = 0; run < repeats; ++run) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> warnings;
    korvex::EvalLoadResult result =
        korvex::load_eval_files({path}, korvex::InputFormat::Auto, warnings);
    if (!result) {
      std::fprintf(stderr, "load failed: %s\n", result.error().message.c_str());
      return 1;
    }
    const auto* loaded = &*result;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
    trials = loaded->size();
  }
  std::printf("file_bytes=%lld\n", static_cast<long long>(status.st_size));
  std::printf("trials=%zu\n", trials);
  std::printf("load_seconds=%.6f\n", best);
  std::printf("rss_before_bytes=%lld\n", rss_before);
  std::printf("peak_rss_bytes=%lld\n", peak_rss_bytes());
  return 0;
}
