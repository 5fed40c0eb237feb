// The transfer driver words (jmodem, lynx, superk, mlink16, cmodem, dsz) run the drivers that
// come with the programs, never a program of the same name that happens to be on PATH.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zolmar::shell {

// Whether word, in any case, is one of the six driver words.
bool IsDriverWord(std::string_view word);

// The folders a driver word is looked up in, in order: the installed drivers
// (program_dir/../lib/zolmar/drivers), the build tree's (program_dir/drivers), then the user's
// own adapters (user_folder, the value of ZOLMAR_DRIVERS; none when empty).
std::vector<std::string> DriverFolders(std::string_view program_dir, std::string_view user_folder);

// The file a command word runs: a driver word in the driver folders first (see DriverFolders,
// with this program's directory and $ZOLMAR_DRIVERS), then on path_variable as FindProgram
// looks; any other word only as FindProgram looks.
std::optional<std::string> FindCommand(std::string_view word, std::string_view path_variable);

}  // namespace zolmar::shell
