/*
 * Builds a small installation in a TempDir and the run options that point zolmar at it. The
 * constructor writes param.dat, the screens, the recording interpreter and the stub drivers.
 * Options() then takes the working directory and COMSPEC from them and puts dir/bin ahead of PATH.
 */
#include "installation.h"

namespace zolmar::e2e {

std::string ScreenImageFile(std::string_view text, std::uint8_t attribute, std::uint16_t segment,
                            std::uint16_t offset) {
  std::string data;
  for (char c : text) {
    data += c;
    data += static_cast<char>(attribute);
  }
  std::string file(1, '\xfd');
  // Each word goes low byte first, so a segment of 0xB800 writes 0x00 and then 0xB8. The text "AB"
  // gives a length word of 4, one character byte and one attribute byte per cell.
  for (std::uint16_t word : {segment, offset, static_cast<std::uint16_t>(data.size())}) {
    file += static_cast<char>(word & 0xFF);
    file += static_cast<char>(word >> 8);
  }
  return file + data;
}

Installation::Installation(std::string_view param) {
  dir.Write("param.dat", param);
  for (const char* name : kScreenNames) dir.Write(name, ScreenImageFile(name));
  comspec = WriteRecordingInterpreter(dir);
  for (const char* driver : kDrivers) WriteStubDriver(dir, driver);
}

void PrepareCopyModeSend(const Installation& install) {
  install.dir.MakeDirectory("up");
  install.dir.Write("dsz.com", "driver");
  install.dir.Write("param.dat", "2\r\nC:\\IN\\\r\nNO\r\n" + install.dir.path() + "\r\nrx\r\n");
}

RunOptions Installation::Options() const {
  RunOptions options;
  options.directory = dir.path();
  options.env["COMSPEC"] = comspec;
  options.env["PATH"] = dir.path() + "/bin:" + options.env["PATH"];
  return options;
}

}  // namespace zolmar::e2e
