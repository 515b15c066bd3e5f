#pragma once

// The choices of the `ci` options that the command line checks while it
// parses: when to post the pull-request comment, and where the comparison
// baseline comes from.

namespace korvex {

// When `ci` posts or updates its pull-request comment.
enum class PrCommentMode { Auto, Always, Never };

// Where the comparison baseline of `ci` comes from.
enum class BaselineMode { None, File, Auto };

}  // namespace korvex
