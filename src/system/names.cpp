/*
 * Makes DOS-style names usable: backslashes become slashes, and comparison folds only ASCII A to
 * Z, so bytes above 127 compare exactly.
 */
#include "system/names.h"

#include <algorithm>

namespace zolmar {
namespace {

constexpr char ToLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string ToLinuxPath(std::string_view word) {
  std::string path(word);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ToLower(x) == ToLower(y);
         });
}

}  // namespace zolmar
