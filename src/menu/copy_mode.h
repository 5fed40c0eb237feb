// Transfers for a dsz that takes no paths: a copy of dsz.com is put into the target directory,
// the driver runs there with no path on its line, the copy is deleted and HomeDirectory becomes
// current again.
#pragma once

#include <string_view>

#include "menu/session.h"

namespace zolmar {

inline constexpr std::string_view kUploadDirectoryPrompt =
    "What is the pathname for the files you wish to upload?";

// argument: the driver's argument literal (" rz", " rb -g", " rz -r"); copy_name: the name of
// the copy to delete ("DSZ.COM" or "dsz.com").
void CopyModeReceive(Session& session, std::string_view argument, std::string_view copy_name);
// argument: " sz " or " sb ", followed on the line by the typed file names.
void CopyModeSend(Session& session, std::string_view argument);

}  // namespace zolmar
