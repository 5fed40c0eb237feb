// The one reader of the terminal: what it sends is read here and only here, into one decoder, so
// that keys typed around the terminal's answers keep their order. The keyboard takes keys from
// it; the guard's questions (where the cursor is, which shape it has) wait here for their
// answers, which go to the guard as they are decoded. It also remembers when bytes last came (a
// lone Esc waits kEscapeTimeout from there) and that the terminal has hung up.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "console/key_decoder.h"

namespace zolmar {

class TerminalInput {
 public:
  explicit TerminalInput(JoinedEscape joined_escape = JoinedEscape::kAlt);
  TerminalInput(const TerminalInput&) = delete;
  TerminalInput& operator=(const TerminalInput&) = delete;

  // Reads the terminal fd from now on; its erase character is Backspace.
  void Attach(int fd, std::uint8_t erase_character);
  bool attached() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Where the terminal's answers go as they are decoded.
  void OnReplies(std::function<void(const TerminalReplies&)> handler) {
    on_replies_ = std::move(handler);
  }

  // Reads what the terminal has, without waiting.
  void ReadAvailable();
  // Reads until done() holds, the timeout passes or the terminal hangs up.
  void ReadUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // Decodes bytes as if the terminal had sent them.
  void Feed(std::string_view bytes);

  bool HasKey() const { return decoder_.HasKey(); }
  std::optional<KeyText> NextKey() { return decoder_.Next(); }
  // Bytes are held that may still become a longer key; EscapeTimeLeft says how long they wait.
  bool Pending() const { return decoder_.Pending(); }
  std::chrono::milliseconds EscapeTimeLeft() const;
  // What is held is decided as it stands (a lone Esc is Esc).
  void Timeout() { decoder_.Timeout(); }
  // A cursor position request has been sent: its answer is not a key.
  void AwaitCursorReport() { decoder_.AwaitCursorReport(); }
  // Drops the keys decoded or held, and what the terminal has not yet delivered.
  void DiscardTypeAhead();
  // The terminal has hung up: no more bytes will come.
  bool ended() const { return ended_; }
  void MarkEnded() { ended_ = true; }

 private:
  // One read of what is there; false when nothing more can be read now.
  bool ReadOnce();

  int fd_ = -1;
  KeyDecoder decoder_;
  JoinedEscape joined_escape_;
  std::chrono::steady_clock::time_point last_input_{};
  bool ended_ = false;
  std::function<void(const TerminalReplies&)> on_replies_;
};

}  // namespace zolmar
