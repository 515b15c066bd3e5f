#pragma once

// Following a file that another process appends to: each read takes only the
// bytes added since the previous one, and a last line counts only once its
// line feed has arrived.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace korvex {

struct FileTail {
  std::string path;
  // The bytes after the last line feed read so far, kept undecoded so that a
  // character split across two reads is decoded whole.
  std::string pending;
  std::uint64_t offset = 0;  // bytes of the file already read
};

// Appends to `pending` what the file gained beyond `offset`. A file that does
// not exist (yet), cannot be opened, or is not longer than the offset gives
// nothing; a failed seek or read drops this call's bytes and keeps the offset.
// The offset only grows: a file rewritten shorter gives nothing until it is
// longer than the offset again.
void read_appended_bytes(FileTail& tail);

// Splits the pending bytes at every line feed and hands each line before the
// last one to `each`, as a view into the pending bytes valid only during the
// call; the bytes after it stay pending. With `final` the unterminated rest is
// handed over as a last line too and nothing stays pending. Lines keep any
// carriage return; empty lines are included. A UTF-8 byte-order mark at the
// start of the file is dropped, not given as part of the first line.
void take_each_line(FileTail& tail, bool final, const std::function<void(std::string_view)>& each);

}  // namespace korvex
