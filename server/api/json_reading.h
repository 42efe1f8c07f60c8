#pragma once
// Reading JSON text the way the server takes it from a client: one JSON text (after an optional
// UTF-8 byte-order mark), at most kMaxJsonDepth arrays and objects open at once, and no object
// naming a member twice (with two, one check could read one copy and another the other). The
// parse is event by event and never recurses, so its cost is linear in the text and its stack
// fixed, however the text is nested; nothing deeper than the limit is ever built or copied.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pitchwell {

// More than any document of the API needs (an import's is four deep), few enough that any code
// walking a value recursively stays far from the end of its stack.
inline constexpr std::size_t kMaxJsonDepth = 64;

// The limits above, kept over the structure events of a parse (nlohmann's SAX interface).
class JsonShape {
  public:
    // Each false when the text breaks a limit: the parse is to stop there.
    bool open_object();
    bool open_array();
    bool name(const std::string& key);  // a member of the innermost open object
    void close();                       // the innermost open array or object

    // Arrays and objects open now.
    std::size_t depth() const { return names_.size(); }

  private:
    // The names given so far in each open container, innermost last (none in an array).
    std::vector<std::set<std::string>> names_;
};

// The value of `text`, or none when it is not one JSON text within those limits.
std::optional<nlohmann::json> parse_json(std::string_view text);

}  // namespace pitchwell
