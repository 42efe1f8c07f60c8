#pragma once

#include <string>

namespace pitchwell {

// Text too large to build whole (an export), produced piece by piece.
class TextSource {
  public:
    virtual ~TextSource() = default;
    // Appends the next piece to `out`; false once the text is complete (with this piece, if it
    // gave one). Called in turn, never at once, from threads that may wait on the database.
    virtual bool next(std::string& out) = 0;
};

}  // namespace pitchwell
