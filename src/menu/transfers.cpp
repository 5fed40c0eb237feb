/*
 * Builds a transfer's command line by turning each piece into a literal, a parameter, the typed
 * answer or the rate text, joins the pieces, runs the line, and then ends the run. RunChoice
 * serves the menus' choices and RunSpeedHandler serves the speed menu's rows.
 */
#include "menu/transfers.h"

#include "menu/finishes.h"

namespace zolmar {
namespace {

struct Values {
  std::string_view answer;
  std::string_view rate;
};

// A choice passes an empty rate, so a kRateText piece in its line adds nothing.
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
  if (choice.clear == Clear::kFirst) session.screen.Clear();
  // Copy mode replaces the prompt, line and finish only for choices that carry a sequence; a
  // kFirst clear has already happened by then.
  if (session.parameters.copy_mode && choice.copy_mode) {
    return RunCopyModeSequence(session, *choice.copy_mode);
  }
  Text answer;
  if (!choice.prompt.empty()) answer = session.Prompt(choice.prompt);
  if (choice.clear == Clear::kAfterAnswer) session.screen.Clear();
  session.RunCommand(BuildLine(session, choice.line, {answer, ""}));
  choice.finish(session);
}

void RunSpeedHandler(Session& session, const SpeedHandler& handler, const Rate& rate) {
  session.screen.Clear();
  Text answer;
  if (!handler.prompt.empty()) answer = session.Prompt(handler.prompt);
  session.RunCommand(BuildLine(session, handler.line, {answer, rate.text}));
  // Three beeps followed by QuietFinish end the run the same way BeepFinish does.
  session.ThreeBeeps();
  QuietFinish(session);
}

}  // namespace zolmar
