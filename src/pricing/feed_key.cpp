#include "pricing/catalog_feed.h"

namespace korvex {

// The maker's Ed25519 public key for catalogue feeds (standard Base64). It is
// the only key that verifies a feed; the matching private key is kept outside
// the repository by whoever signs the feeds.
std::string_view feed_public_key_text() {
  return "6v0deGwCW0BRCyf11WW0Z3uBQ1fWgd3BlRenKjr1etM=";
}

}  // namespace korvex
