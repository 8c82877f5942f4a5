// A small writer of JSON text, for rip.json: objects, arrays, strings, numbers, booleans and
// null, indented by two spaces a level so that people can read the file as well as programs.
// Strings are written as valid UTF-8 whatever they hold: quotes, backslashes and control
// characters escaped, a byte that does not belong to a well-formed UTF-8 sequence replaced
// by U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cdar {

// text as a JSON string, quotes included.
std::string JsonQuote(std::string_view text);

class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  // The name of the next member of the object being written.
  JsonWriter& Key(std::string_view name);
  JsonWriter& String(std::string_view text);
  JsonWriter& Number(int64_t value);
  JsonWriter& Unsigned(uint64_t value);
  // A number with `decimals` digits after the point; null when it is not finite, as JSON has
  // no infinities.
  JsonWriter& Decimal(double value, int decimals);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

  // The document, ending in a line break; every object and array must have been closed.
  std::string Text() const;

 private:
  // Before a value: the comma and line break after the one before, unless it follows a key.
  void BeforeValue();
  void Open(char bracket);
  void Close(char bracket);

  std::string text_;
  std::vector<size_t> counts_;  // members or elements so far, per open level
  bool afterKey_ = false;
};

}  // namespace cdar
