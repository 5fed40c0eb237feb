// ANSI art: the text of a screen with SGR colour sequences, as the screen editors of the PC
// save it (CP437 bytes) or as a UTF-8 terminal shows it.
//
// Reading follows the PC console: writing in column 80 moves on to the start of the next row at
// once, so 80 characters followed by CR LF leave an empty row; CR goes to column 1, LF to the
// start of the next row, TAB to the next multiple of 8 columns; 1Ah ends the picture (a SAUCE
// record may follow it). Recognised sequences: SGR (m), cursor moves (A, B, C, D, H, f), save
// and restore (s, u), erase (J, K); any other sequence is skipped.
//
// A few characters cannot stand in a file as themselves, because readers take them for control
// codes: TAB, LF, CR, 1Ah and ESC in CP437 files, 00h in UTF-8 files. The writer puts a
// look-alike in their cell and follows it with ESC [ = n s, which this reader takes as "the cell
// just written holds character n". Other readers show the look-alike and skip the sequence (or
// take it as a harmless cursor save), so the picture keeps its shape everywhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bsv/cells.h"
#include "console/pc_colours.h"

namespace zolmar::bsv {

enum class TextEncoding {
  kDetect,  // UTF-8 when the text is valid UTF-8 and holds non-ASCII characters, else CP437
  kCp437,
  kUtf8,
};

// Throws InputError for a picture that does not fit in 80x25, a broken escape sequence, or (in
// UTF-8) a character the PC character set lacks.
Cells ReadAnsiArt(std::string_view bytes, TextEncoding encoding = TextEncoding::kDetect);

// The cells as ANSI art (kCp437 or kUtf8): reading it back gives the same cells, every character
// and attribute byte included. Bright foregrounds are written as bold (SGR 1) in CP437, which is
// what the editors of that world expect. UTF-8 art is for terminals: its colours are sent in the
// palette given, bright foregrounds of the sixteen colours as SGR 90-97.
std::string WriteAnsiArt(const Cells& cells, TextEncoding encoding,
                         Palette palette = Palette::kSixteen);

// The cells for a terminal: UTF-8 glyphs, every row ended by a colour reset and a newline.
// The colours are sent in the palette given (see console/terminal_profile.h for the choice).
std::string TerminalPicture(const Cells& cells, Palette palette);

}  // namespace zolmar::bsv
