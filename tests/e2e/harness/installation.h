// A small installation for one end-to-end test: param.dat, the five screens (each showing its
// own name on row 1), a recording command interpreter and stub drivers on PATH.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "harness.h"

namespace zolmar::e2e {

inline constexpr std::string_view kDefaultParam = "2\r\nC:\\IN\\\r\nYES\r\n/dsz\r\n/rx\r\n";
inline constexpr const char* kScreenNames[] = {"TTYPE.BSV", "single.bsv", "batch.bsv", "rate.bsv",
                                               "recovr.bsv"};
inline constexpr const char* kDrivers[] = {"jmodem", "lynx", "superk", "mlink16", "cmodem", "dsz"};

// A screen image file whose data are the cells of the text in one attribute, from row 1 on.
std::string ScreenImageFile(std::string_view text, std::uint8_t attribute = 0x1F,
                            std::uint16_t segment = 0xB800, std::uint16_t offset = 0);

struct Installation {
  explicit Installation(std::string_view param = kDefaultParam);

  // Runs the real zolmar in the installation, with the recording interpreter as COMSPEC.
  RunOptions Options() const;

  TempDir dir;
  std::string comspec;
};

// Copy mode, with the installation as HomeDirectory: dsz.com in it and a directory "up" to name
// at the copy-mode send's question for the upload directory.
void PrepareCopyModeSend(const Installation& install);

}  // namespace zolmar::e2e
