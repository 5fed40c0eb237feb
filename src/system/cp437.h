// The PC character set (code page 437) at the boundary with Linux, which speaks UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zolmar {

// The character a byte shows on the PC display (control codes as their symbols).
char32_t Cp437ToUnicode(std::uint8_t byte);
std::string Cp437ToUtf8(std::uint8_t byte);
std::string EncodeUtf8(char32_t code_point);

// The PC byte of a character, if the PC character set has it.
std::optional<std::uint8_t> UnicodeToCp437(char32_t code_point);

// A text of the system (CP437 bytes) as a Linux name or command line: ASCII stays as it is.
std::string TextToUtf8(std::string_view cp437);

// Decodes one UTF-8 character at pos and moves pos behind it; nullopt (pos unchanged) when the
// bytes at pos are not a complete, valid UTF-8 character.
std::optional<char32_t> DecodeUtf8(std::string_view bytes, std::size_t& pos);

// A whole UTF-8 text that holds non-ASCII characters, converted to CP437; nullopt when the text
// is not valid UTF-8, is plain ASCII, or holds a character CP437 lacks.
std::optional<std::string> Utf8TextToCp437(std::string_view utf8);

}  // namespace zolmar
