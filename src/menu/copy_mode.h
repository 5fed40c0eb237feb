// Transfers for a dsz that takes no paths: a copy of dsz.com is put into the target directory,
// the driver runs there with no path on its line, the copy is deleted and HomeDirectory becomes
// current again.
#pragma once

#include <string_view>

#include "menu/session.h"

namespace zolmar {

inline constexpr std::string_view kUploadDirectoryPrompt =
    "What is the pathname for the files you wish to upload?";

enum class Direction { kReceive, kSend };

// What a dsz choice runs instead of its command line when dsz is to be given no paths.
struct CopyModeSequence {
  // A receive runs in ReceiveDirectory; a send asks for the directory and then the file names.
  Direction direction;
  // The driver's argument: " rz", " rb -g" or " rz -r", the last piece of a receive's line;
  // " sz " or " sb ", followed on a send's line by the typed file names.
  std::string_view argument;
  // The copy deleted afterwards; both spellings name the copy, whose name has no case here.
  std::string_view copy_name = "dsz.com";
};

// Runs the sequence and ends the run through its finish.
void RunCopyModeSequence(Session& session, const CopyModeSequence& sequence);

}  // namespace zolmar
