// The interpreter's own commands: cls, copy, cd, del, echo and type. Their names are known in any
// case; their messages go to the command's output, as DOS printed them, and a failure gives the
// exit status 1.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command_line.h"

namespace zolmar::shell {

enum class Builtin { kCls, kCopy, kCd, kDel, kEcho, kType };

// A built-in command as it was called: which one, its arguments, and for echo the text to print
// (nullopt when echo prints nothing: "echo on", "echo off").
struct BuiltinCall {
  Builtin builtin;
  std::vector<std::string> arguments;
  std::optional<std::string> echo_text;
  friend bool operator==(const BuiltinCall&, const BuiltinCall&) = default;
};

// The built-in command the command calls, if it calls one. Besides the plain names, DOS read
// "echo." (an empty line, or the text after the dot), "cd.." and "cd\dir" as built-ins.
std::optional<BuiltinCall> MatchBuiltin(const Command& command);

// Runs the built-in with its output on out_fd; returns its exit status.
int RunBuiltin(const BuiltinCall& call, int out_fd);

struct CopyOutcome {
  int status = 0;
  std::string report;  // the lines copy prints
};

// Copies the source file to the target, a directory (the file keeps its name there) or a file.
// Both are words as typed: "\" separates as "/" does, and the source is found regardless of case
// in its directory, the exact name first; so is a target directory or an existing target file.
// A copy never touches the source itself, even when the target names it.
CopyOutcome CopyFile(std::string_view source_word, std::string_view target_word);

}  // namespace zolmar::shell
