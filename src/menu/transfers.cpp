#include "menu/transfers.h"

#include <array>

#include "menu/finishes.h"

namespace zolmar {
namespace {

std::string_view RateText(bool superk, std::string_view speed_key) {
  static constexpr std::array<std::string_view, 3> kSuperk = {" s1200", " s2400", " s9600"};
  static constexpr std::array<std::string_view, 3> kMlink = {" speed 1200", " speed 2400",
                                                             " speed 9600"};
  std::size_t index = static_cast<std::size_t>(speed_key.at(0) - '1');
  return superk ? kSuperk.at(index) : kMlink.at(index);
}

struct Values {
  std::string_view answer;
  std::string_view rate;
};

std::string_view ValueOf(const Session& session, const Piece& piece, const Values& values) {
  switch (piece.value) {
    case Value::kLiteral:
      return piece.literal;
    case Value::kPort:
      return session.parameters.port;
    case Value::kReceivePath:
      return session.parameters.receive_path;
    case Value::kFileAnswer:
      return values.answer;
    case Value::kRateText:
      return values.rate;
  }
  return {};
}

Text BuildLine(const Session& session, const Line& line, const Values& values) {
  std::vector<std::string_view> pieces;
  for (const Piece& piece : line) pieces.push_back(ValueOf(session, piece, values));
  return Join(pieces);
}

}  // namespace

void RunChoice(Session& session, const Choice& choice) {
  if (!choice.prompt_before_clear) session.screen.Clear();
  if (session.parameters.copy_mode && choice.copy_mode) return choice.copy_mode(session);
  Text answer;
  if (!choice.prompt.empty()) answer = session.Prompt(choice.prompt);
  if (choice.prompt_before_clear) session.screen.Clear();
  session.RunCommand(BuildLine(session, choice.line, {answer, ""}));
  choice.finish(session);
}

void RunSpeedHandler(Session& session, const SpeedHandler& handler, std::string_view speed_key) {
  session.screen.Clear();
  Text answer;
  if (!handler.prompt.empty()) answer = session.Prompt(handler.prompt);
  session.RunCommand(
      BuildLine(session, handler.line, {answer, RateText(handler.superk, speed_key)}));
  session.ThreeBeeps();
  QuietFinish(session);
}

}  // namespace zolmar
