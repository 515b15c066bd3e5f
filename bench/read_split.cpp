// The read-and-split limit for the CSV import benchmark: reads a file and
// splits it into lines and the lines into comma-separated cells, nothing
// else (no quotes, no conversion).
//
//     bench_read_split FILE
//
// Prints the numbers of lines and cells (so the work cannot be optimised
// away); exits 1 when the file cannot be read.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_read_split FILE\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
    return 1;
  }
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::size_t lines = 0;
  std::size_t cells = 0;
  std::string_view rest(text);
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    ++lines;
    for (std::size_t comma = line.find(','); comma != std::string_view::npos;
         comma = line.find(',')) {
      ++cells;
      line.remove_prefix(comma + 1);
    }
    ++cells;
  }
  std::printf("lines=%zu cells=%zu\n", lines, cells);
  return 0;
}
