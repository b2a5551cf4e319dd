// Classifying a path from its long listing.
#pragma once

#include "drive/child_engine.h"

#include <optional>
#include <string>
#include <string_view>

// Reads the first two words of a listing: "total" and a number. Gives the probe result
// (1 for total 0, 0 for any other number however long, -1 for any other first word or a
// missing or malformed number), or nothing while more text is needed to decide (only
// when !complete).
std::optional<int> scanListing(std::string_view text, bool complete);

// The listing of path as every look makes it: its long listing in the POSIX locale, its
// output parsed, its errors relayed, bounded by the probe timeout.
ChildSpec listingOf(const std::string &path);
