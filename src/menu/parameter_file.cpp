#include "menu/parameter_file.h"

#include <optional>
#include <string>

#include "system/cp437.h"

namespace zolmar {
namespace {

constexpr char kEndOfFileMark = '\x1a';
// Far more than five values of the longest length; a larger file is read no further.
constexpr std::size_t kMaxParameterFileBytes = 64u << 20;

// The data of the file: everything before the first 1Ah, without its 00h bytes. Data written
// with a Linux editor in UTF-8 is taken as the PC characters it shows.
std::string DataOf(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find(kEndOfFileMark));
  std::optional<std::string> converted = Utf8TextToCp437(bytes);
  if (converted) bytes = *converted;
  std::string data;
  for (char c : bytes) {
    if (c != '\0') data += c;
  }
  return data;
}

class FieldReader {
 public:
  explicit FieldReader(std::string_view data) : data_(data) {}

  Text ReadField() {
    while (Peek() == ' ') ++pos_;
    if (AtEnd()) Fail(kInputPastEndOfFile);
    if (Peek() == '"') return ReadQuoted();
    return Trim(ReadUnquoted());
  }

 private:
  bool AtEnd() const { return pos_ >= data_.size(); }
  std::optional<char> Peek() const {
    if (AtEnd()) return std::nullopt;
    return data_[pos_];
  }

  static void Append(Text& value, char c) {
    CheckTextLength(value.size() + 1);
    value += c;
  }

  Text ReadQuoted() {
    ++pos_;  // the opening quote is not part of the value
    Text value;
    while (!AtEnd() && data_[pos_] != '"') Append(value, data_[pos_++]);
    if (AtEnd()) return value;
    ++pos_;  // nor is the closing one
    while (Peek() == ' ') ++pos_;
    if (Peek() == ',') {
      ++pos_;
    } else if (Peek() == '\r') {
      ++pos_;
      if (Peek() == '\n') ++pos_;
    }
    // Any other byte stays: it is the first byte the next field reads.
    return value;
  }

  Text ReadUnquoted() {
    Text field;
    bool after_line_feed = false;
    while (!AtEnd()) {
      char c = data_[pos_++];
      if (c == ',') return field;
      if (c == '\n') {
        // A line feed alone does not end a field; nor does a carriage return right behind it.
        after_line_feed = true;
        continue;
      }
      if (c == '\r') {
        if (after_line_feed) {
          after_line_feed = false;
          continue;
        }
        if (Peek() == '\n') ++pos_;
        return field;
      }
      after_line_feed = false;
      Append(field, c);
    }
    return field;
  }

  // Leading blanks and tabs go, trailing blanks go (trailing tabs stay); a field that then starts
  // with a double quote is the text up to the next double quote.
  static Text Trim(const Text& field) {
    std::size_t first = field.find_first_not_of(" \t");
    if (first == Text::npos) return Text();
    std::size_t last = field.find_last_not_of(' ');
    Text value = field.substr(first, last - first + 1);
    if (value.front() == '"') {
      std::size_t close = value.find('"', 1);
      return value.substr(1, close == Text::npos ? Text::npos : close - 1);
    }
    return value;
  }

  std::string_view data_;
  std::size_t pos_ = 0;
};

}  // namespace

ParameterFile ParseParameterFile(std::string_view file_bytes) {
  std::string data = DataOf(file_bytes);
  FieldReader reader(data);
  ParameterFile parameters;
  parameters.port = reader.ReadField();
  parameters.receive_path = reader.ReadField();
  parameters.path_answer = reader.ReadField();
  parameters.home_directory = reader.ReadField();
  parameters.receive_directory = reader.ReadField();
  parameters.copy_mode = parameters.path_answer == "NO";
  return parameters;
}

ParameterFile ReadParameterFile(FileSystem& file_system) {
  std::string bytes = file_system.ReadFile(kParameterFileName, kMaxParameterFileBytes,
                                           kPathFileAccessError, std::source_location::current());
  return ParseParameterFile(bytes);
}

}  // namespace zolmar
