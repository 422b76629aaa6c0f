// The JSON that the page and the module exchange: a small reader that builds a tree of values,
// and a writer that escapes every byte a JSON string may not hold as it is.
#ifndef TARVIX_WEB_JSON_H
#define TARVIX_WEB_JSON_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarvix_web {

class Json {
  public:
    enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };

    // Throws std::invalid_argument, naming the offset, for a text that is not one JSON value.
    static Json Parse(const std::string& text);

    Type type() const { return type_; }
    bool IsNull() const { return type_ == Type::kNull; }
    bool Bool() const { return boolean_; }
    double Number() const { return number_; }
    const std::string& String() const { return string_; }
    const std::vector<Json>& Items() const { return items_; }
    // The member `key` of an object, or a null value when there is none.
    const Json& operator[](const std::string& key) const;

  private:
    friend class JsonReader;
    Type type_ = Type::kNull;
    bool boolean_ = false;
    double number_ = 0;
    std::string string_;
    std::vector<Json> items_;                           // of an array
    std::vector<std::pair<std::string, Json>> members_; // of an object
};

// "text" with quotes, backslashes and control characters escaped; other bytes kept.
std::string JsonString(const std::string& text);
// JsonString(text) added to `out`, without a copy of its own: an answer's texts run to
// megabytes.
void AppendJsonString(std::string& out, const std::string& text);
// A finite number in the shortest form that reads back exactly; null otherwise.
std::string JsonNumber(double value);

// Builds one JSON object, member by member.
class JsonObject {
  public:
    JsonObject& Raw(const std::string& key, const std::string& json);
    JsonObject& Add(const std::string& key, const std::string& text);
    JsonObject& Add(const std::string& key, const char* text) {
        return Add(key, std::string(text));
    }
    JsonObject& Add(const std::string& key, double number) { return Raw(key, JsonNumber(number)); }
    JsonObject& Add(const std::string& key, bool value) {
        return Raw(key, value ? "true" : "false");
    }
    std::string Text() const& { return text_ + "}"; }
    // The object's text without a copy of it, for an answer of megabytes.
    std::string Text() && {
        text_ += '}';
        return std::move(text_);
    }

  private:
    void Key(const std::string& key);
    std::string text_ = "{";
};

std::string JsonArray(const std::vector<std::string>& json_items);

} // namespace tarvix_web

#endif
