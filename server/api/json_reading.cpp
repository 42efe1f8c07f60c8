#include "json_reading.h"

namespace pitchwell {

namespace {

using nlohmann::json;

// Builds the value as the events come, each container where it is open and each new value in
// the innermost one. (nlohmann's own callback parser, which the duplicate check once used,
// looks through the whole parent array at every object's end: quadratic in a list of objects.)
class Builder final : public nlohmann::json_sax<json> {
  public:
    std::optional<json> take() { return std::move(root_); }

    bool null() override { return put(json(nullptr)) != nullptr; }
    bool boolean(bool value) override { return put(json(value)) != nullptr; }
    bool number_integer(number_integer_t value) override { return put(json(value)) != nullptr; }
    bool number_unsigned(number_unsigned_t value) override { return put(json(value)) != nullptr; }
    bool number_float(number_float_t value, const string_t&) override {
        return put(json(value)) != nullptr;
    }
    bool string(string_t& value) override { return put(json(std::move(value))) != nullptr; }
    bool binary(binary_t&) override { return false; }  // JSON text has none

    bool start_object(std::size_t) override { return shape_.open_object() && open(json::object()); }
    bool key(string_t& name) override {
        if (!shape_.name(name)) return false;
        member_ = &(*open_.back())[name];
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return shape_.open_array() && open(json::array()); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    // Where the value went: the root, the innermost array's end, or the member just named.
    json* put(json&& value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &*root_;
        }
        json& parent = *open_.back();
        if (parent.is_array()) {
            parent.get_ref<json::array_t&>().push_back(std::move(value));
            return &parent.get_ref<json::array_t&>().back();
        }
        *member_ = std::move(value);
        return member_;
    }

    // Only the innermost container grows, so the addresses of those around it stay valid.
    bool open(json&& container) {
        open_.push_back(put(std::move(container)));
        return true;
    }

    bool close() {
        shape_.close();
        open_.pop_back();
        return true;
    }

    JsonShape shape_;
    std::optional<json> root_;
    std::vector<json*> open_;
    json* member_ = nullptr;
};

}  // namespace

bool JsonShape::open_object() {
    if (names_.size() >= kMaxJsonDepth) return false;
    names_.emplace_back();
    return true;
}

bool JsonShape::open_array() { return open_object(); }

bool JsonShape::name(const std::string& key) { return names_.back().insert(key).second; }

void JsonShape::close() { names_.pop_back(); }

std::optional<json> parse_json(std::string_view text) {
    Builder builder;
    if (!json::sax_parse(text, &builder)) return std::nullopt;
    return builder.take();
}

}  // namespace pitchwell
