#include "menu/transfers.h"

#include <array>
#include <stdexcept>
#include <vector>

#include "menu/copy_mode.h"
#include "menu/finishes.h"

namespace zolmar {
namespace {

using Line = std::vector<Piece>;

enum class Finish { kSingleFileExit, kBatchExit, kQuiet };

// How a dsz choice goes on when dsz is to be given no paths.
enum class CopyModeRoute { kNone, kBatchDispatch, kSendSz, kRecoveryReceive };

struct Choice {
  std::string_view key;
  std::string_view prompt;    // empty: the choice asks nothing
  bool prompt_before_clear;   // the prompt stands over the menu, the clear comes after it
  CopyModeRoute copy_mode;
  Line line;
  Finish finish;
};

const std::vector<Choice>& SingleFileChoices() {
  static const std::vector<Choice> choices = {
      {"b", kFilenamePrompt, false, CopyModeRoute::kNone,
       {"jmodem s", Value::kPort, Value::kFileAnswer}, Finish::kSingleFileExit},
      {"B", kFilenamePrompt, false, CopyModeRoute::kNone,
       {"jmodem s", Value::kPort, Value::kFileAnswer}, Finish::kSingleFileExit},
      {"a", kFilenamePrompt, false, CopyModeRoute::kNone,
       {"jmodem r", Value::kPort, Value::kReceivePath, Value::kFileAnswer}, Finish::kSingleFileExit},
      {"A", kFilenamePrompt, false, CopyModeRoute::kNone,
       {"jmodem r", Value::kPort, Value::kReceivePath, Value::kFileAnswer}, Finish::kSingleFileExit},
  };
  return choices;
}

const std::vector<Choice>& BatchChoices() {
  static const std::vector<Choice> choices = {
      {"0", "", false, CopyModeRoute::kNone,
       {"lynx r ", "/", Value::kPort, " /s ", Value::kReceivePath}, Finish::kBatchExit},
      {"1", kFilenamesPrompt, true, CopyModeRoute::kNone,
       {"lynx s /", Value::kPort, " /s ", Value::kFileAnswer}, Finish::kBatchExit},
      {"8", "", false, CopyModeRoute::kBatchDispatch,
       {"dsz port ", Value::kPort, " rz ", Value::kReceivePath}, Finish::kBatchExit},
      {"9", kFilenamesPrompt, false, CopyModeRoute::kSendSz,
       {"dsz port ", Value::kPort, " sz ", Value::kFileAnswer}, Finish::kBatchExit},
      {"A", "", false, CopyModeRoute::kNone,
       {"cmodem /port=", Value::kPort, " /rx ", Value::kReceivePath}, Finish::kBatchExit},
      {"a", "", false, CopyModeRoute::kNone,
       {"cmodem /port=", Value::kPort, " /rx ", Value::kReceivePath}, Finish::kBatchExit},
      {"B", kFilenamesPrompt, true, CopyModeRoute::kNone,
       {"cmodem /port=", Value::kPort, " /tx ", Value::kFileAnswer}, Finish::kBatchExit},
      {"b", kFilenamesPrompt, true, CopyModeRoute::kNone,
       {"cmodem /port=", Value::kPort, " /tx ", Value::kFileAnswer}, Finish::kBatchExit},
      {"C", "", false, CopyModeRoute::kBatchDispatch,
       {"dsz port ", Value::kPort, " rb -g ", Value::kReceivePath}, Finish::kBatchExit},
      {"c", "", false, CopyModeRoute::kBatchDispatch,
       {"dsz port ", Value::kPort, " rb -g ", Value::kReceivePath}, Finish::kBatchExit},
      {"D", kFilenamesPrompt, false, CopyModeRoute::kBatchDispatch,
       {"dsz port ", Value::kPort, " sb ", Value::kFileAnswer}, Finish::kBatchExit},
      {"d", kFilenamesPrompt, false, CopyModeRoute::kBatchDispatch,
       {"dsz port ", Value::kPort, " sb ", Value::kFileAnswer}, Finish::kBatchExit},
  };
  return choices;
}

const std::vector<Choice>& RecoveryChoices() {
  static const std::vector<Choice> choices = {
      {"1", "", false, CopyModeRoute::kNone,
       {"lynx r /", Value::kPort, " /r ", "/s ", Value::kReceivePath}, Finish::kQuiet},
      {"2", "", false, CopyModeRoute::kRecoveryReceive,
       {"dsz port ", Value::kPort, " rz ", "-r ", Value::kReceivePath}, Finish::kQuiet},
  };
  return choices;
}

struct SpeedHandler {
  std::string_view opened_by;  // the key that opened the speed menu
  bool superk;                 // superk's rates, else mlink16's
  std::string_view prompt;     // empty for a receive
  Line line;
};

const std::vector<SpeedHandler>& SpeedHandlers() {
  static const std::vector<SpeedHandler> handlers = {
      {"batch 2", false, "",
       {"mlink16 port", Value::kPort, Value::kRateText, " rm ", Value::kReceivePath}},
      {"batch 3", false, kFilenamesPrompt,
       {"mlink16 port", Value::kPort, Value::kRateText, " sm ", Value::kFileAnswer}},
      {"batch 4", true, "",
       {"superk p", Value::kPort, Value::kRateText, " m rsb f ", Value::kReceivePath}},
      {"batch 5", true, kFilenamesPrompt,
       {"superk p", Value::kPort, Value::kRateText, " m ssb f ", Value::kFileAnswer}},
      {"batch 6", true, "",
       {"superk p", Value::kPort, Value::kRateText, " m rjb f ", Value::kReceivePath}},
      {"batch 7", true, kFilenamesPrompt,
       {"superk p", Value::kPort, Value::kRateText, " m sjb f ", Value::kFileAnswer}},
      {"single d", true, kFilenamePrompt,
       {"superk p", Value::kPort, Value::kRateText, " m ss f ", Value::kFileAnswer}},
      {"single c", true, kFilenamePrompt,
       {"superk p", Value::kPort, Value::kRateText, " m rs f ", Value::kReceivePath,
        Value::kFileAnswer}},
  };
  return handlers;
}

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

const Choice& Find(const std::vector<Choice>& choices, std::string_view key) {
  for (const auto& choice : choices) {
    if (choice.key == key) return choice;
  }
  throw std::logic_error("no transfer choice for this key");
}

void RunChoice(Session& session, const Choice& choice) {
  if (!choice.prompt_before_clear) session.screen.Clear();
  if (session.parameters.copy_mode) {
    switch (choice.copy_mode) {
      case CopyModeRoute::kNone:
        break;
      case CopyModeRoute::kBatchDispatch:
        return CopyModeBatchDispatch(session);
      case CopyModeRoute::kSendSz:
        return CopyModeSend(session, " sz ");
      case CopyModeRoute::kRecoveryReceive:
        return CopyModeReceive(session, " rz -r", "dsz.com");
    }
  }
  Text answer;
  if (!choice.prompt.empty()) answer = session.Prompt(choice.prompt);
  if (choice.prompt_before_clear) session.screen.Clear();
  session.RunCommand(BuildLine(session, choice.line, {answer, ""}));
  switch (choice.finish) {
    case Finish::kSingleFileExit:
      return SingleFileExit(session);
    case Finish::kBatchExit:
      return BatchExit(session);
    case Finish::kQuiet:
      return QuietFinish(session);
  }
}

}  // namespace

void SingleFileChoice(Session& session, std::string_view key) {
  RunChoice(session, Find(SingleFileChoices(), key));
}

void BatchChoice(Session& session, std::string_view key) {
  RunChoice(session, Find(BatchChoices(), key));
}

void RecoveryChoice(Session& session, std::string_view key) {
  RunChoice(session, Find(RecoveryChoices(), key));
}

void SpeedChoice(Session& session, std::string_view opened_by, std::string_view speed_key) {
  for (const auto& handler : SpeedHandlers()) {
    if (handler.opened_by != opened_by) continue;
    session.screen.Clear();
    Text answer;
    if (!handler.prompt.empty()) answer = session.Prompt(handler.prompt);
    session.RunCommand(BuildLine(session, handler.line, {answer, RateText(handler.superk, speed_key)}));
    session.ThreeBeeps();
    return QuietFinish(session);
  }
  throw std::logic_error("no speed handler");
}

}  // namespace zolmar
