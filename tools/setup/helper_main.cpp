// zolmar-setup-helper: what zolmar-setup, a shell script, cannot do well itself. It lies in
// lib/zolmar beside the drivers and is called only by zolmar-setup:
//
//   zolmar-setup-helper place DIR NAME MODE   writes standard input as DIR/NAME (MODE octal)
//   zolmar-setup-helper lines                 says which values of the param.dat on standard
//                                             input make a command line of the menus too long
//   zolmar-setup-helper check [--loopback] DIR
//                                             checks the installation in DIR
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "menu/parameter_file.h"
#include "setup/installation_check.h"
#include "setup/menu_lines.h"
#include "setup/place_file.h"
#include "system/failure.h"
#include "system/program_directory.h"
#include "system/write_all.h"

namespace {

using namespace zolmar;

constexpr std::size_t kMaxParameterBytes = 1 << 20;

int Usage() {
  std::cerr << "usage: zolmar-setup-helper place DIR NAME MODE | lines | check [--loopback] DIR\n"
               "(it is run by zolmar-setup)\n";
  return 2;
}

int Place(const std::vector<std::string>& arguments) {
  if (arguments.size() != 3) return Usage();
  char* end = nullptr;
  unsigned long mode = std::strtoul(arguments[2].c_str(), &end, 8);
  if (arguments[2].empty() || *end != '\0' || mode > 07777) return Usage();
  std::string failure =
      setup::PlaceFile(arguments[0], arguments[1], STDIN_FILENO, static_cast<mode_t>(mode));
  if (failure.empty()) return 0;
  std::cerr << failure << "\n";
  return 1;
}

// The words are zolmar-setup's own: its options name the values.
int Lines() {
  std::string bytes;
  if (!ReadAll(STDIN_FILENO, bytes, kMaxParameterBytes)) return Usage();
  ParameterFile parameters;
  try {
    parameters = ParseParameterFile(bytes);
  } catch (const Failure&) {
    std::cerr << "the parameter file to check ends before its five values\n";
    return 2;
  }
  const setup::ValueNames names = {"the port", "the receive directory", "the home directory",
                                   "the receive directory"};
  std::vector<std::string> problems =
      setup::LineLengthProblems(setup::PlayMenus(parameters.copy_mode).rows, parameters, names);
  for (const std::string& problem : problems) std::cout << problem << "\n";
  return problems.empty() ? 0 : 1;
}

int Check(const std::vector<std::string>& arguments) {
  setup::CheckOptions options;
  for (const std::string& argument : arguments) {
    if (argument == "--loopback") {
      options.loopback = true;
    } else if (options.directory.empty()) {
      options.directory = argument;
    } else {
      return Usage();
    }
  }
  if (options.directory.empty()) return Usage();
  options.directory = std::filesystem::absolute(options.directory).lexically_normal().string();
  if (options.directory.size() > 1 && options.directory.back() == '/') options.directory.pop_back();
  std::error_code error;
  std::filesystem::path data =
      std::filesystem::path(RunningProgramDirectory()) / "../../share/zolmar";
  options.data_directory = std::filesystem::weakly_canonical(data, error).string();
  if (error) options.data_directory = data.string();
  return setup::CheckInstallation(options, std::cout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string_view command = argv[1];
  std::vector<std::string> arguments(argv + 2, argv + argc);
  if (command == "place") return Place(arguments);
  if (command == "lines") return Lines();
  if (command == "check") return Check(arguments);
  return Usage();
}
