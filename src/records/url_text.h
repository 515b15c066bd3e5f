#pragma once

// Showing addresses in messages without the secrets they may carry.

#include <string>
#include <string_view>

namespace korvex {

// The URL with the user-info of its authority and its query replaced by
// "***": "https://user:secret@host/p?token=x#top" gives
// "https://***@host/p?***#top". A text without a "scheme://" start (a file
// path, an scp-style git remote) comes back unchanged.
std::string redact_url(std::string_view url);

}  // namespace korvex
