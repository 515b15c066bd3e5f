#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <ctime>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace korvex {

// Opens the file at `path` for reading, close-on-exec, with `extra_flags`
// added (O_NONBLOCK), retrying an interrupted open: the descriptor, which
// the caller closes, or the errno (EINVAL for a path holding a NUL, which
// would silently cut the path short and open another file).
std::expected<int, int> open_for_reading(const std::string& path, int extra_flags = 0);

// Whether the file open at `fd` changed since fstat gave `before`: its size
// or modification time differs now, or its status cannot be had, or its
// change time moved while its link count stayed the same (a rewrite of the
// same size whose modification time was set back, as `touch -r` and
// `rsync --inplace -t` leave it; a file replaced by another under its name
// loses a link, which moves the change time of its unchanged content).
// Not the number of bytes read: files of /proc and /sys give other than
// their size.
bool changed_since(int fd, const struct stat& before);

// The whole content of the file at `path`, read until end of file, so that
// pipes, character devices and /dev/fd/N work as well as regular files. The
// error is the errno of the failed open or read (a directory gives EISDIR).
// The string's capacity leaves at least `spare` bytes after the content, for
// readers that look past the end of a text (json_stream_padding). With
// `changed`, it tells whether a regular file changed while it was read (its
// size or modification time at the end differ from those at the start): the
// content is then not the file's.
std::expected<std::string, int> read_file_bytes(const std::string& path, std::size_t spare = 0,
                                                bool* changed = nullptr);

// Replaces the content of the file at `path` so that a reader sees the old
// content or the new one, never a part of either: the text goes to a new file
// in the same directory, named after the target (".NAME.tmp-" and 16
// hexadecimal digits), is flushed to disk and renamed over the path. A
// replaced regular file keeps its permission bits, and a symbolic link keeps
// pointing to its target, which is replaced. Only a path naming what cannot
// be renamed over (a device, a pipe) is written in place. The errno on
// failure (ENOENT for a missing directory, EACCES for an existing file the
// process may not write, as writing it in place would fail); no temporary
// file is left behind then, and an existing file keeps its content. When the
// directory of an existing file takes no new file, the file is left as it
// is, and that directory is stored in `refusing_directory` when given.
//
// The temporary file is removed when SIGINT, SIGTERM or SIGHUP ends the
// process during the write (InFlightPath); one that a harder kill left behind
// is recognised as abandoned and removed by the next successful replacement
// of the same target.
int replace_file(const std::string& path, std::string_view text,
                 std::string* refusing_directory = nullptr);

// Creates the file or truncates an existing one, then writes the text. The
// errno of the failed open, write or close on failure, 0 on success.
int write_in_place(const std::string& path, std::string_view text);

// Appends the text to the end of the file, creating it (mode 0666 before the
// umask) when it does not exist. The errno of the failed open, write or close
// on failure, 0 on success.
int append_to_file(const std::string& path, std::string_view text);

// Whether anything (a file, a directory, a device; a symbolic link counts by
// what it leads to) is at the path.
bool path_exists(const std::string& path);

// Whether the path leads to a regular file (following symbolic links).
bool is_regular_file(const std::string& path);

// Whether the path leads to a block device or to a character device other
// than a terminal (following symbolic links): reading one such as /dev/zero
// or a disk as an input would not end before memory runs out. Pipes and
// terminals end when their writer says so.
bool is_endless_device(const std::string& path);

// "{path} is not a regular file but a device, ..." when is_endless_device,
// for the places that read inputs and pricing files; nothing otherwise (the
// reading that follows judges files, directories, pipes and missing paths).
std::optional<std::string> device_input_refusal(const std::string& path);

// The text without a leading UTF-8 byte-order mark (EF BB BF), if it has one.
std::string strip_utf8_bom(std::string text);
std::string_view strip_utf8_bom(std::string_view text);
std::string_view strip_utf8_bom(const char* text);

}  // namespace korvex
