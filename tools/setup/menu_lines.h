// Every command line the menus can build, and whether each fits in the 124 bytes that zolmar
// runs. The lines are found by playing the real menus: every key is pressed on every menu of a
// run whose commands are only recorded, with marks in place of the values of param.dat and of
// the names a user types, so that a line's length can be worked out for any values.
#pragma once

#include <string>
#include <vector>

#include "menu/parameter_file.h"

namespace zolmar::setup {

// Where a value of param.dat, or the typed names, stand in a recorded line.
inline constexpr char kPortMark = '\x01';
inline constexpr char kReceivePathMark = '\x02';
inline constexpr char kHomeDirectoryMark = '\x03';
inline constexpr char kReceiveDirectoryMark = '\x04';
inline constexpr char kTypedMark = '@';

// One way through the menus that runs commands.
struct MenuRow {
  std::string keys;                // the keys from the first menu on, such as "B43"
  std::vector<std::string> lines;  // the command lines it runs, in order, with marks
};

struct MenuMap {
  // Each once: keys that run the same lines (a letter in either case) give one row, that of
  // the first key.
  std::vector<MenuRow> rows;
  std::vector<std::string> screens;  // the screen files the menus show, as they name them
};

// The menus for param.dat's dsz answer (copy mode or not).
MenuMap PlayMenus(bool copy_mode);

// Whether the row's driver has an implementation here: jmodem, lynx, mlink16 and cmodem have
// none (they say so when chosen), so the length of their lines stops no transfer.
bool HasImplementation(const MenuRow& row);

// The line with the values of param.dat in place of their marks and no typed names.
Text FillLine(const std::string& line, const ParameterFile& values);

// How the keys read: "B 4 3", "S Esc".
std::string KeysText(const std::string& keys);

// What is too long, with the values of param.dat, among the lines of the rows that have an
// implementation: one message for each group of values that share the lines over the limit,
// naming the longest line and how much to take away. A line with typed names must leave room
// for one byte of them. names: what each value is called,
// indexed by its mark (kPortMark ... kReceiveDirectoryMark).
struct ValueNames {
  std::string port, receive_path, home_directory, receive_directory;
};
std::vector<std::string> LineLengthProblems(const std::vector<MenuRow>& rows,
                                            const ParameterFile& values, const ValueNames& names);

// The least room the lines of the rows with an implementation leave for typed names, and the row
// where it is least; the room is negative when a line is too long already.
struct TypedRoom {
  long bytes = 0;
  std::string keys;
};
TypedRoom LeastTypedRoom(const std::vector<MenuRow>& rows, const ParameterFile& values);

// Whether a recorded line holds typed names, or a value of param.dat (by its mark).
bool HasTypedNames(const std::string& line);
bool HoldsValue(const std::string& line, char mark);

}  // namespace zolmar::setup
