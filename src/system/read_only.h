// DOS's read-only attribute on Linux: the owner's write permission bit. A file its owner may not
// write is read-only, whoever else may write it and whoever asks, root too: it is neither deleted
// nor overwritten, by the menu or by the interpreter.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace zolmar {

constexpr bool IsReadOnly(mode_t mode) { return (mode & S_IWUSR) == 0; }

}  // namespace zolmar
