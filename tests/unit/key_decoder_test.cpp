/*
 * Tests KeyDecoder, which turns raw terminal bytes into PC-style key texts: a one-byte text for a
 * character or control code, or a two-byte text of a zero byte and a scan code for an extended
 * key. The helpers feed bytes, call Timeout for a pause in which no byte came, and drain Next
 * until it returns nothing. Pending reports whether bytes are still held for more input. The cases
 * cover xterm, VT220, rxvt and Linux console sequences, Alt combinations, the rule that tells a
 * lone Esc from a sequence, the multiplexer join mode, the terminal's answers, UTF-8 conversion,
 * the erase character, and type-ahead order.
 */
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zolmar {
namespace {

using Keys = std::vector<KeyText>;

// The first byte is zero and the second is the scan code.
KeyText Extended(std::uint8_t scan_code) { return KeyText{'\0', static_cast<char>(scan_code)}; }

Keys Drain(KeyDecoder& decoder) {
  Keys keys;
  while (std::optional<KeyText> key = decoder.Next()) keys.push_back(*key);
  return keys;
}

// A script of input: each entry is fed, with the keys read after it; nullopt is a pause in which
// no byte came (Timeout()).
using Script = std::vector<std::optional<std::string>>;
constexpr std::nullopt_t kPause = std::nullopt;

// The decoder is drained after every entry, so each key is collected as soon as the decoder gives
// it, and the keys of all entries are joined in order.
Keys Play(KeyDecoder& decoder, const Script& script) {
  Keys keys;
  for (const auto& input : script) {
    if (input) {
      decoder.Feed(*input);
    } else {
      decoder.Timeout();
    }
    for (KeyText& key : Drain(decoder)) keys.push_back(std::move(key));
  }
  return keys;
}

struct SequenceCase {
  const char* name;
  std::string bytes;
  Keys keys;
};

// A complete sequence gives its keys at once, with nothing held back for a pause, whether it
// comes whole or one byte at a time.
void ExpectDecodesAtOnce(const SequenceCase& c) {
  SCOPED_TRACE(c.name);
  KeyDecoder whole;
  whole.Feed(c.bytes);
  EXPECT_EQ(Drain(whole), c.keys);
  EXPECT_FALSE(whole.Pending());

  // Pending must be false after the last byte, so the decoder has to see where the sequence ends
  // from the bytes alone; one that needed a Timeout to finish would fail here.
  KeyDecoder bytewise;
  Keys keys;
  for (char byte : c.bytes) {
    bytewise.Feed(std::string(1, byte));
    for (KeyText& key : Drain(bytewise)) keys.push_back(std::move(key));
  }
  EXPECT_EQ(keys, c.keys) << "fed byte by byte";
  EXPECT_FALSE(bytewise.Pending());
}

// In "ESC [ 1 ; m X" the second number m is the xterm modifier: 2 Shift, 3 Alt, 5 Ctrl, 9 Meta.
// When modifiers combine, Ctrl wins over Shift (6) and Alt over Ctrl (7). A combination with no PC
// key is consumed without giving a key.
TEST(KeyDecoderTest, DecodesXtermKeys) {
  const SequenceCase cases[] = {
      {"Up", "\x1b[A", {Extended(0x48)}},
      {"Down, application mode", "\x1bOB", {Extended(0x50)}},
      {"Right", "\x1b[C", {Extended(0x4D)}},
      // In normal cursor mode, as the program keeps it, ESC O D and ESC O C are PuTTY's
      // Ctrl+Left and Ctrl+Right; with a modifier of their own, the arrows with it.
      {"PuTTY's Ctrl+Left", "\x1bOD", {Extended(0x73)}},
      {"PuTTY's Ctrl+Right", "\x1bOC", {Extended(0x74)}},
      {"Shift+Left, old SS3 form", "\x1bO2D", {Extended(0x4B)}},
      {"Ctrl+Right, old SS3 form", "\x1bO5C", {Extended(0x74)}},
      {"Home", "\x1b[H", {Extended(0x47)}},
      {"End, application mode", "\x1bOF", {Extended(0x4F)}},
      {"Ins", "\x1b[2~", {Extended(0x52)}},
      {"Del", "\x1b[3~", {Extended(0x53)}},
      {"PgUp", "\x1b[5~", {Extended(0x49)}},
      {"PgDn", "\x1b[6~", {Extended(0x51)}},
      {"F1", "\x1bOP", {Extended(0x3B)}},
      {"F4", "\x1bOS", {Extended(0x3E)}},
      {"F5", "\x1b[15~", {Extended(0x3F)}},
      {"F10", "\x1b[21~", {Extended(0x44)}},
      {"F11", "\x1b[23~", {Extended(0x85)}},
      {"F12", "\x1b[24~", {Extended(0x86)}},
      {"Shift+F1", "\x1b[1;2P", {Extended(0x54)}},
      {"Shift+F1, SS3 form", "\x1bO1;2P", {Extended(0x54)}},
      {"Shift+F5", "\x1b[15;2~", {Extended(0x58)}},
      {"Shift+F10", "\x1b[21;2~", {Extended(0x5D)}},
      {"Shift+F11", "\x1b[23;2~", {Extended(0x87)}},
      {"Shift+F12", "\x1b[24;2~", {Extended(0x88)}},
      {"Ctrl+F2", "\x1b[1;5Q", {Extended(0x5F)}},
      {"Ctrl+F2, old SS3 form", "\x1bO5Q", {Extended(0x5F)}},
      {"Ctrl+F9", "\x1b[20;5~", {Extended(0x66)}},
      {"Ctrl+F11", "\x1b[23;5~", {Extended(0x89)}},
      {"Ctrl+F12", "\x1b[24;5~", {Extended(0x8A)}},
      {"Alt+F3", "\x1b[1;3R", {Extended(0x6A)}},
      {"Alt+F10", "\x1b[21;3~", {Extended(0x71)}},
      {"Alt+F11", "\x1b[23;3~", {Extended(0x8B)}},
      {"Alt+F12", "\x1b[24;3~", {Extended(0x8C)}},
      {"Meta counts as Alt", "\x1b[1;9S", {Extended(0x6B)}},
      {"Ctrl+Left", "\x1b[1;5D", {Extended(0x73)}},
      {"Ctrl+Right", "\x1b[1;5C", {Extended(0x74)}},
      {"Ctrl+End", "\x1b[1;5F", {Extended(0x75)}},
      {"Ctrl+PgDn", "\x1b[6;5~", {Extended(0x76)}},
      {"Ctrl+Home", "\x1b[1;5H", {Extended(0x77)}},
      {"Ctrl+PgUp", "\x1b[5;5~", {Extended(0x84)}},
      {"Shift+Tab", "\x1b[Z", {Extended(0x0F)}},
      {"Shift leaves the cursor keys as they are", "\x1b[1;2A", {Extended(0x48)}},
      {"Ctrl wins over Shift", "\x1b[1;6D", {Extended(0x73)}},
      {"Alt wins over Ctrl", "\x1b[15;7~", {Extended(0x6C)}},
      {"Ctrl+Up is discarded", "\x1b[1;5A", {}},
      {"Alt+Home is discarded", "\x1b[1;3H", {}},
      {"Ctrl+Del is discarded", "\x1b[3;5~", {}},
  };
  for (const auto& c : cases) ExpectDecodesAtOnce(c);
}

// rxvt marks Shift with a final "$", Ctrl with "^" and Ctrl+Shift with "@". Lowercase finals after
// "[" or "O" are the shifted or Ctrl arrows, and the VT220's F13 to F20 are read as Shift+F3 to
// Shift+F10.
TEST(KeyDecoderTest, DecodesVt220AndRxvtKeys) {
  const SequenceCase cases[] = {
      {"F1", "\x1b[11~", {Extended(0x3B)}},
      {"F4", "\x1b[14~", {Extended(0x3E)}},
      {"Home, VT220 Find", "\x1b[1~", {Extended(0x47)}},
      {"End, VT220 Select", "\x1b[4~", {Extended(0x4F)}},
      {"Home, rxvt", "\x1b[7~", {Extended(0x47)}},
      {"End, rxvt", "\x1b[8~", {Extended(0x4F)}},
      {"Shift+F3 as F13", "\x1b[25~", {Extended(0x56)}},
      {"Shift+F10 as F20", "\x1b[34~", {Extended(0x5D)}},
      {"Shift+F11", "\x1b[23$", {Extended(0x87)}},
      {"Shift+F12", "\x1b[24$", {Extended(0x88)}},
      {"Shift+Ins", "\x1b[2$", {Extended(0x52)}},
      {"Ctrl+F1", "\x1b[11^", {Extended(0x5E)}},
      {"Ctrl+F10", "\x1b[21^", {Extended(0x67)}},
      {"Ctrl+F11", "\x1b[23^", {Extended(0x89)}},
      {"Ctrl+Shift+F3 is Ctrl+F3", "\x1b[25^", {Extended(0x60)}},
      {"Ctrl+Shift+F5 is Ctrl+F5", "\x1b[15@", {Extended(0x62)}},
      {"Ctrl+Home", "\x1b[7^", {Extended(0x77)}},
      {"Ctrl+End", "\x1b[8^", {Extended(0x75)}},
      {"Ctrl+PgUp", "\x1b[5^", {Extended(0x84)}},
      {"Ctrl+PgDn", "\x1b[6^", {Extended(0x76)}},
      {"Shift+Up", "\x1b[a", {Extended(0x48)}},
      {"Shift+Left", "\x1b[d", {Extended(0x4B)}},
      {"Ctrl+Left", "\x1bOd", {Extended(0x73)}},
      {"Ctrl+Right", "\x1bOc", {Extended(0x74)}},
      {"Ctrl+Up is discarded", "\x1bOa", {}},
      {"Ctrl+Ins is discarded", "\x1b[2^", {}},
  };
  for (const auto& c : cases) ExpectDecodesAtOnce(c);
}

// The Linux console sends "ESC [ [" plus a letter for F1 to F5. Its Home and End use the VT220
// numbers, and keypad 5 and unknown finals give no key.
TEST(KeyDecoderTest, DecodesLinuxConsoleKeys) {
  const SequenceCase cases[] = {
      {"F1", "\x1b[[A", {Extended(0x3B)}},     {"F2", "\x1b[[B", {Extended(0x3C)}},
      {"F5", "\x1b[[E", {Extended(0x3F)}},     {"F6", "\x1b[17~", {Extended(0x40)}},
      {"Home", "\x1b[1~", {Extended(0x47)}},   {"End", "\x1b[4~", {Extended(0x4F)}},
      {"keypad 5 is no PC key", "\x1b[G", {}}, {"unknown bracketed final", "\x1b[[Z", {}},
  };
  for (const auto& c : cases) ExpectDecodesAtOnce(c);
}

// Alt+letter gives the same key for either case. Only letters, digits, minus and equals have Alt
// keys; other bytes after ESC are consumed, and a non-ASCII character after ESC is consumed whole.
TEST(KeyDecoderTest, DecodesAltWithCharacterKeys) {
  const SequenceCase cases[] = {
      {"Alt+Q", "\x1bq", {Extended(0x10)}},
      {"Alt+A",
       "\x1b"
       "a",
       {Extended(0x1E)}},
      {"Alt+L, capital", "\x1bL", {Extended(0x26)}},
      {"Alt+Z", "\x1bz", {Extended(0x2C)}},
      {"Alt+M", "\x1bm", {Extended(0x32)}},
      {"Alt+1",
       "\x1b"
       "1",
       {Extended(0x78)}},
      {"Alt+9",
       "\x1b"
       "9",
       {Extended(0x80)}},
      {"Alt+0",
       "\x1b"
       "0",
       {Extended(0x81)}},
      {"Alt+minus", "\x1b-", {Extended(0x82)}},
      {"Alt+equals", "\x1b=", {Extended(0x83)}},
      {"Alt+comma is discarded", "\x1b,", {}},
      {"Alt+Backspace is discarded", "\x1b\x7f", {}},
      {"Alt+Enter is discarded", "\x1b\r", {}},
      {"Alt with a non-ASCII character is discarded whole", "\x1b\xc3\xa9", {}},
      {"Ctrl+2 sends NUL", std::string(1, '\0'), {Extended(0x03)}},
  };
  for (const auto& c : cases) ExpectDecodesAtOnce(c);
}

struct ScriptCase {
  const char* name;
  Script script;
  Keys keys;
  bool pending_at_end = false;
  JoinedEscape joined_escape = JoinedEscape::kAlt;
};

void ExpectScript(const ScriptCase& c) {
  SCOPED_TRACE(c.name);
  // The first argument is the erase character (DEL here), and the second is how Esc joined to a
  // key is read.
  KeyDecoder decoder(0x7F, c.joined_escape);
  EXPECT_EQ(Play(decoder, c.script), c.keys);
  EXPECT_EQ(decoder.Pending(), c.pending_at_end);
}

// A lone ESC is held (Pending) until either a following byte, which makes a sequence or an Alt
// key, or a Timeout, which makes it Esc. A second ESC frees the first at once. A sequence cut off
// by a pause is dropped, and the bytes that come after it are plain keys, so "5D" gives "5" and
// "D".
TEST(KeyDecoderTest, TellsLoneEscFromTheStartOfASequence) {
  const KeyText esc = "\x1b";
  const ScriptCase cases[] = {
      {"ESC waits for the pause", {"\x1b"}, {}, true},
      {"ESC alone is Esc after the pause", {"\x1b", kPause}, {esc}},
      {"a byte after the pause is a key of its own", {"\x1b", kPause, "a"}, {esc, "a"}},
      {"a byte before the pause makes Alt", {"\x1b", "a"}, {Extended(0x1E)}},
      {"ESC ESC gives Esc at once, the second waits", {"\x1b\x1b"}, {esc}, true},
      {"ESC ESC then a pause", {"\x1b\x1b", kPause}, {esc, esc}},
      {"ESC before a sequence", {"\x1b\x1b[A"}, {esc, Extended(0x48)}},
      {"ESC O alone is Alt+O", {"\x1bO", kPause}, {Extended(0x18)}},
      {"ESC P alone is Alt+P", {"\x1bP", kPause}, {Extended(0x19)}},
      {"ESC P before a letter is Alt+P", {"\x1bPa"}, {Extended(0x19), "a"}},
      {"ESC O before a control code is Alt+O", {"\x1bO\r"}, {Extended(0x18), "\r"}},
      {"ESC [ alone is Alt+[, no PC key", {"\x1b[", kPause}, {}},
      {"a sequence cut short is dropped", {"\x1b[1;", kPause, "5D"}, {"5", "D"}},
      {"an SS3 sequence cut short is dropped", {"\x1bO1", kPause, "P"}, {"P"}},
      {"a pause with nothing held changes nothing", {kPause, "\x1b"}, {}, true},
  };
  for (const auto& c : cases) ExpectScript(c);
}

// In this mode ESC followed by a character or control byte gives Esc and then that key, with the
// key converted as usual (DEL to Backspace, UTF-8 to the PC set). Bytes that form a complete
// sequence still give their key. "ESC O", "ESC [" and "ESC P" wait for the pause, since each could
// start a sequence.
TEST(KeyDecoderTest, ReadsEscJoinedToAKeyAsEscThenTheKeyFromAMultiplexer) {
  const KeyText esc = "\x1b";
  const auto mux = JoinedEscape::kEscThenKey;
  const ScriptCase cases[] = {
      {"Esc, D",
       {"\x1b"
        "D"},
       {esc, "D"},
       false,
       mux},
      {"Esc, b",
       {"\x1b"
        "b"},
       {esc, "b"},
       false,
       mux},
      {"Esc, digit",
       {"\x1b"
        "1"},
       {esc, "1"},
       false,
       mux},
      {"Esc, Enter", {"\x1b\r"}, {esc, "\r"}, false, mux},
      {"Esc, Backspace", {"\x1b\x7f"}, {esc, "\x08"}, false, mux},
      {"Esc, non-ASCII", {"\x1b\xc3\xa9"}, {esc, "\x82"}, false, mux},
      {"Esc, O", {"\x1bO", kPause}, {esc, "O"}, false, mux},
      {"Esc, O, Enter", {"\x1bO\r"}, {esc, "O", "\r"}, false, mux},
      {"Esc, [", {"\x1b[", kPause}, {esc, "["}, false, mux},
      {"Esc, P", {"\x1bP", kPause}, {esc, "P"}, false, mux},
      {"Esc, P, a", {"\x1bPa"}, {esc, "P", "a"}, false, mux},
      {"Esc alone", {"\x1b", kPause}, {esc}, false, mux},
      {"Esc, Esc", {"\x1b\x1b", kPause}, {esc, esc}, false, mux},
      {"a cursor key stays a key", {"\x1b[A"}, {Extended(0x48)}, false, mux},
      {"F1 stays a key", {"\x1bOP"}, {Extended(0x3B)}, false, mux},
      {"Alt+F3 stays a key", {"\x1b[1;3R"}, {Extended(0x6A)}, false, mux},
      {"keypad Enter stays a key", {"\x1bOM"}, {"\r"}, false, mux},
  };
  for (const auto& c : cases) ExpectScript(c);
}

// The screen and tmux names and their variants shown get kEscThenKey; every other name, the empty
// one included, gets kAlt.
TEST(KeyDecoderTest, TellsMultiplexersByTheirTerminalType) {
  for (const char* term :
       {"screen", "screen-256color", "screen.xterm-256color", "tmux", "tmux-256color"}) {
    EXPECT_EQ(JoinedEscapeFor(term), JoinedEscape::kEscThenKey) << term;
  }
  for (const char* term :
       {"xterm", "xterm-256color", "rxvt-unicode-256color", "linux", "vt220", ""}) {
    EXPECT_EQ(JoinedEscapeFor(term), JoinedEscape::kAlt) << term;
  }
}

// With the keypad in application mode, "ESC O" plus a letter gives the keypad character. Enter
// stays Enter with Shift or Ctrl, and Alt+Enter gives no key.
TEST(KeyDecoderTest, DecodesTheKeypadInApplicationMode) {
  const SequenceCase cases[] = {
      {"Enter", "\x1bOM", {"\r"}},
      {"Shift+Enter", "\x1bO2M", {"\r"}},
      {"Ctrl+Enter", "\x1bO1;5M", {"\r"}},
      {"Alt+Enter is discarded", "\x1bO1;3M", {}},
      {"0", "\x1bOp", {"0"}},
      {"5", "\x1bOu", {"5"}},
      {"9", "\x1bOy", {"9"}},
      {"star", "\x1bOj", {"*"}},
      {"plus", "\x1bOk", {"+"}},
      {"comma", "\x1bOl", {","}},
      {"minus", "\x1bOm", {"-"}},
      {"point", "\x1bOn", {"."}},
      {"slash", "\x1bOo", {"/"}},
      {"equals", "\x1bOX", {"="}},
  };
  for (const auto& c : cases) ExpectDecodesAtOnce(c);
}

// Feeds the bytes whole and one at a time, with either way of joining Esc, to a decoder that
// awaits a cursor report or not; nothing may stay held. check gets the decoder and its keys.
void FeedEveryWay(const std::string& bytes, bool await_cursor_report,
                  const std::function<void(KeyDecoder&, const Keys&)>& check) {
  // Four runs: whole or one byte at a time, with each join mode. In a whole run the step equals
  // the size, so the loop feeds once.
  for (bool bytewise : {false, true}) {
    for (JoinedEscape joined : {JoinedEscape::kAlt, JoinedEscape::kEscThenKey}) {
      SCOPED_TRACE(bytewise ? "one byte at a time" : "whole");
      KeyDecoder decoder(0x7F, joined);
      // The report must be awaited before the bytes arrive, since the awaited state decides how
      // "ESC [ r ; c R" is read.
      if (await_cursor_report) decoder.AwaitCursorReport();
      Keys keys;
      for (std::size_t at = 0; at < bytes.size(); at += bytewise ? 1 : bytes.size()) {
        decoder.Feed(bytes.substr(at, bytewise ? 1 : std::string::npos));
        for (KeyText& key : Drain(decoder)) keys.push_back(std::move(key));
      }
      EXPECT_FALSE(decoder.Pending());
      check(decoder, keys);
    }
  }
}

TEST(KeyDecoderTest, TakesTheTerminalsAnswersAsRepliesNeverAsKeys) {
  struct ReplyCase {
    const char* name;
    std::string bytes;
    Keys keys;
    std::optional<int> cursor_shape;
    bool device_attributes = false;
  };
  // The answer "ESC P 1 $ r <n> SP q ESC \" sets cursor_shape to n, and a leading 0 marks a
  // refused request. An answer for another setting is consumed without a shape. A control code or
  // ESC inside the answer ends it, and that byte is decoded as usual. "ESC [ ? ... c" sets
  // device_attributes.
  const ReplyCase cases[] = {
      {"cursor shape", "a\x1bP1$r2 q\x1b\\z", {"a", "z"}, 2},
      {"cursor shape, two digits", "\x1bP1$r12 q\x1b\\", {}, 12},
      {"cursor shape, invalid request", "\x1bP0$r\x1b\\z", {"z"}, std::nullopt},
      {"another status", "\x1bP1$r0m\x1b\\z", {"z"}, std::nullopt},
      {"a control code breaks an answer", "\x1bP1$r2\rz", {"\r", "z"}, std::nullopt},
      {"ESC breaks an answer", "\x1bP1$r2 q\x1b[A", {Extended(0x48)}, std::nullopt},
      {"device attributes", "\x1b[?64;1;2cz", {"z"}, std::nullopt, true},
      {"both", "\x1bP1$r0 q\x1b\\\x1b[?1;2c", {}, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FeedEveryWay(c.bytes, false, [&](KeyDecoder& decoder, const Keys& keys) {
      EXPECT_EQ(keys, c.keys);
      TerminalReplies replies = decoder.TakeReplies();
      EXPECT_EQ(replies.cursor_shape, c.cursor_shape);
      EXPECT_EQ(replies.device_attributes, c.device_attributes);
      EXPECT_EQ(decoder.TakeReplies().cursor_shape, std::nullopt) << "taken once";
    });
  }
  // A cut-off answer is dropped at the pause. If only "ESC P 1" has come, it is read back as Alt+P
  // and then the key "1".
  const ScriptCase cut_short[] = {
      {"an answer cut short is dropped", {"\x1bP1$r2", kPause, "a"}, {"a"}},
      {"a start cut short is Alt+P and the key", {"\x1bP1", kPause}, {Extended(0x19), "1"}},
  };
  for (const auto& c : cut_short) ExpectScript(c);
}

TEST(KeyDecoderTest, TakesACursorReportOnlyWhileOneIsAwaited) {
  struct ReportCase {
    const char* name;
    std::string bytes;
    bool awaited;
    Keys keys;
    std::optional<TerminalPosition> report;
  };
  // A report is "ESC [ row ; column R" with exactly two numbers. The same bytes for row 1 are
  // Shift+F3, so they are read as a report only while one is awaited. A report that is not awaited
  // is consumed without a key unless it matches that key.
  const ReportCase cases[] = {
      {"answer alone", "\x1b[12;40R", true, {}, TerminalPosition{12, 40}},
      {"keys around it", "ab\x1b[3;4Rc\r", true, {"a", "b", "c", "\r"}, TerminalPosition{3, 4}},
      {"a key sequence and Esc before it",
       "\x1b[A\x1b\x1b[25;80R",
       true,
       {Extended(0x48), "\x1b"},
       TerminalPosition{25, 80}},
      {"no answer", "q", true, {"q"}, std::nullopt},
      {"three numbers", "\x1b[1;2;3R", true, {}, std::nullopt},
      {"awaited, Shift+F3's bytes are the answer", "\x1b[1;2R", true, {}, TerminalPosition{1, 2}},
      {"not awaited, Shift+F3", "\x1b[1;2R", false, {Extended(0x56)}, std::nullopt},
      {"not awaited, no key", "\x1b[12;40Rz", false, {"z"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FeedEveryWay(c.bytes, c.awaited, [&](KeyDecoder& decoder, const Keys& keys) {
      EXPECT_EQ(keys, c.keys);
      EXPECT_EQ(decoder.TakeReplies().cursor_position, c.report);
      if (c.report) {
        // Once one report is taken the wait ends, and the same bytes decode as Shift+F3.
        decoder.Feed("\x1b[1;2R");
        EXPECT_EQ(Drain(decoder), Keys{Extended(0x56)}) << "one answer for one request";
        EXPECT_EQ(decoder.TakeReplies().cursor_position, std::nullopt);
      }
    });
  }
}

TEST(KeyDecoderTest, AwaitsTheCursorReportPastOneCutShort) {
  KeyDecoder decoder;
  decoder.AwaitCursorReport();
  // The pause drops the cut-off report, but the wait stays set, so the complete report that comes
  // later is still taken.
  EXPECT_EQ(Play(decoder, {"x\x1b[5;6", kPause}), Keys{"x"});
  EXPECT_EQ(decoder.TakeReplies().cursor_position, std::nullopt);
  decoder.Feed("\x1b[5;6R");
  EXPECT_EQ(Drain(decoder), Keys{});
  EXPECT_EQ(decoder.TakeReplies().cursor_position, (TerminalPosition{5, 6}));
}

// An unknown sequence is consumed up to its final byte. A control code ends it early and is given
// as a key, ESC starts a new sequence, and a non-ASCII byte ends it and is decoded as a character.
TEST(KeyDecoderTest, ConsumesUnknownSequencesWhole) {
  const ScriptCase cases[] = {
      {"paste start", {"\x1b[200~z"}, {"z"}},
      {"device attributes", {"\x1b[?1;2cz"}, {"z"}},
      {"cursor position away from row 1", {"\x1b[24;80Rz"}, {"z"}},
      {"focus in", {"\x1b[Iz"}, {"z"}},
      {"SGR mouse", {"\x1b[<0;10;5Mz"}, {"z"}},
      {"unknown number", {"\x1b[99~z"}, {"z"}},
      {"three parameters", {"\x1b[27;5;9~z"}, {"z"}},
      {"intermediate byte", {"\x1b[1 qz"}, {"z"}},
      {"colon sub-parameters", {"\x1b[1:2Az"}, {"z"}},
      {"unknown SS3", {"\x1bOiz"}, {"z"}},
      {"number overflowing", {"\x1b[99999999999999999999~z"}, {"z"}},
      {"control code ends a sequence early", {"\x1b[1;\rz"}, {"\r", "z"}},
      {"ESC starts afresh inside a sequence", {"\x1b[12\x1b[A"}, {Extended(0x48)}},
      {"non-ASCII ends a sequence early", {"\x1b[1\xc3\xa9"}, {"\x82"}},
      {"Linux console form cut short", {"\x1b[[\r"}, {"\r"}},
  };
  for (const auto& c : cases) ExpectScript(c);
}

TEST(KeyDecoderTest, SkipsARunawaySequenceWithoutHoldingIt) {
  const std::string garbage(100000, '1');
  // 100000 digits run past any sequence length, yet the bytes are not held. The sequence stays
  // Pending until its final byte, a pause or a control code ends it; after a pause, "1a" gives
  // plain keys.
  const ScriptCase cases[] = {
      {"ended by its final byte", {"\x1b[" + garbage, garbage, "~z"}, {"z"}},
      {"still going", {"\x1b[" + garbage}, {}, true},
      {"ended by a pause", {"\x1b[" + garbage, kPause, "1a"}, {"1", "a"}},
      {"ended by a control code", {"\x1bO" + garbage + "\r1"}, {"\r", "1"}},
  };
  for (const auto& c : cases) ExpectScript(c);
}

TEST(KeyDecoderTest, ConvertsUtf8ToThePcCharacterSet) {
  // A character the PC set lacks, and any malformed byte (a stray continuation byte, a lead byte
  // with no continuation, an overlong form, a surrogate), gives no key, and the next key still
  // comes. A partial character waits and is dropped at a pause.
  const ScriptCase cases[] = {
      {"two bytes", {"\xc3\xa9"}, {"\x82"}},
      {"three bytes", {"\xe2\x94\x80"}, {"\xc4"}},
      {"no-break space", {"\xc2\xa0"}, {"\xff"}},
      {"character the PC lacks",
       {"\xe2\x82\xac"
        "a"},
       {"a"}},
      {"four bytes the PC lacks",
       {"\xf0\x9f\x98\x80"
        "a"},
       {"a"}},
      {"stray continuation byte",
       {"\x80"
        "a"},
       {"a"}},
      {"lead byte without continuation",
       {"\xc3"
        "a"},
       {"a"}},
      {"byte never in UTF-8",
       {"\xff"
        "a"},
       {"a"}},
      {"overlong form",
       {"\xc0\xaf"
        "a"},
       {"a"}},
      {"surrogate",
       {"\xed\xa0\x80"
        "a"},
       {"a"}},
      {"split character", {"\xe2", "\x94", "\x80"}, {"\xc4"}},
      {"partial character waits", {"\xe2\x94"}, {}, true},
      {"partial character dropped after the pause", {"\xe2\x94", kPause, "a"}, {"a"}},
  };
  for (const auto& c : cases) ExpectScript(c);
}

TEST(KeyDecoderTest, TakesTheEraseCharacterAndBackspaceAsBackspace) {
  struct EraseCase {
    const char* name;
    std::uint8_t erase_character;
    std::string typed;
    KeyText key;
  };
  // Both the erase character and BS give Backspace ("\x08"). When BS is the erase character, DEL
  // stays "\x7f". Zero means no erase character is set, so DEL erases and NUL stays Ctrl+2. A
  // printable erase character is ignored.
  const EraseCase cases[] = {
      {"DEL as erase", 0x7F, "\x7f", "\x08"},
      {"BS beside DEL as erase", 0x7F, "\x08", "\x08"},
      {"BS as erase", 0x08, "\x08", "\x08"},
      {"DEL is Ctrl+Backspace when BS erases", 0x08, "\x7f", "\x7f"},
      {"Ctrl+W as erase", 0x17, "\x17", "\x08"},
      {"no erase character set: DEL stands in", 0x00, "\x7f", "\x08"},
      {"no erase character set: NUL stays Ctrl+2", 0x00, std::string(1, '\0'), Extended(0x03)},
      {"printable erase character ignored", '#', "#", "#"},
      {"Ctrl+C", 0x7F, "\x03", "\x03"},
      {"Enter", 0x7F, "\r", "\r"},
      {"line feed", 0x7F, "\n", "\n"},
      {"Tab", 0x7F, "\t", "\t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder(c.erase_character);
    decoder.Feed(c.typed);
    EXPECT_EQ(Drain(decoder), Keys{c.key});
  }
}

TEST(KeyDecoderTest, KeepsTypeAheadInOrderAcrossEverySplit) {
  const std::string typed =
      std::string("a\x1b[AB\xc3\xa9\x1b[15;2~\r") + '\0' + "\x1b[[C\x1bq\x7f\x1bOP\xe2\x94\x80z";
  const Keys keys = {"a",
                     Extended(0x48),
                     "B",
                     "\x82",
                     Extended(0x58),
                     "\r",
                     Extended(0x03),
                     Extended(0x3D),
                     Extended(0x10),
                     "\x08",
                     Extended(0x3B),
                     "\xc4",
                     "z"};
  // Splits run from 0 to the full size, so every sequence and UTF-8 character is cut at each of
  // its bytes, and the two halves come with no pause between them. For example, split 2 leaves ESC
  // held until "[A" completes Up.
  for (std::size_t split = 0; split <= typed.size(); ++split) {
    SCOPED_TRACE(split);
    KeyDecoder decoder;
    EXPECT_EQ(Play(decoder, {typed.substr(0, split), typed.substr(split)}), keys);
    EXPECT_FALSE(decoder.Pending());
  }
}

TEST(KeyDecoderTest, KeepsLongTypeAheadInOrderWhileReadingAlong) {
  KeyDecoder decoder;
  std::string typed;
  std::string read;
  // 50 rounds of 100 letters, reading 60 keys after each round: 3000 typed, 2000 read in the loop
  // and the last 1000 drained after it. Next is dereferenced without a check, so each of those
  // reads must find a key.
  for (int round = 0; round < 50; ++round) {
    std::string chunk;
    for (int i = 0; i < 100; ++i) chunk += static_cast<char>('a' + (round * 100 + i) % 26);
    typed += chunk;
    decoder.Feed(chunk);
    for (int i = 0; i < 60; ++i) read += *decoder.Next();
  }
  for (const KeyText& key : Drain(decoder)) read += key;
  EXPECT_EQ(read, typed);
}

TEST(KeyDecoderTest, ClearThrowsAwayHeldBytesAndKeys) {
  KeyDecoder decoder;
  decoder.Feed("ab\x1b[1");
  // Clear drops both the decoded "a" and "b" and the held "ESC [ 1", so ";5D" later gives plain
  // keys and does not finish Ctrl+Left.
  decoder.Clear();
  EXPECT_FALSE(decoder.Pending());
  EXPECT_EQ(decoder.Next(), std::nullopt);
  decoder.Feed(";5D");
  EXPECT_EQ(Drain(decoder), (Keys{";", "5", "D"}));
}

}  // namespace
}  // namespace zolmar
