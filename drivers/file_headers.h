// The file headers of a transfer, read from the bytes that cross the line: ZMODEM's ZFILE
// frame, YMODEM's block 0 and Kermit's F and A packets name each file and announce its length
// before its data. The driver never takes part in the protocol; it only listens, to show which
// file is on its way and to tell a file that arrived whole from one that was cut off.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "drivers/command.h"

namespace zolmar::drivers {

struct FileHeader {
  std::string name;                     // as the sender names it, path and all
  std::optional<std::uint64_t> length;  // the length it announces, when it does
};

// Which way bytes cross the line.
enum class LineDirection {
  kFromSender,    // the direction of the file's data and its header
  kFromReceiver,  // acknowledgements (Kermit's answer to the sender's parameters)
};

class FileHeaderReader {
 public:
  explicit FileHeaderReader(Protocol protocol) : protocol_(protocol) {}

  // Bytes as they crossed the line, in order within each direction.
  void Feed(LineDirection direction, std::string_view bytes);

  // The next header found, in the order the sender sent them; a header sent again at once
  // (after an error on the line) is the same file and is not reported twice.
  std::optional<FileHeader> Next();

 private:
  void FeedZmodem(char byte);
  void FeedYmodem(char byte);
  void FeedKermit(LineDirection direction, char byte);
  void KermitPacket(LineDirection direction, std::string_view packet);
  void Found(FileHeader header);

  Protocol protocol_;
  std::deque<FileHeader> found_;
  std::optional<FileHeader> last_found_;  // the header found last, taken or not

  // ZMODEM: the frame being read, with ZDLE escapes undone.
  enum class ZState { kSeek, kPad, kFormat, kType, kHeader, kData } z_state_ = ZState::kSeek;
  bool z_escaped_ = false;
  int z_skip_ = 0;  // header bytes (flags and check) still to pass before the data
  std::string z_data_;

  // YMODEM: the last bytes, to spot a block 0 and take its payload.
  std::string y_window_;
  std::size_t y_payload_ = 0;  // bytes of block 0 still to take, 0 when none is being read

  // Kermit: a packet being gathered for each direction, and what the two ends agreed on.
  std::string k_packet_[2];
  std::string k_send_init_;              // the sender's S packet data
  char k_send_init_sequence_ = 0;        // its sequence character
  int k_check_length_ = 1;               // the agreed block check's length in characters
  char k_control_prefix_ = '#';          // the sender's control prefix
  char k_binary_prefix_ = 0;             // the eighth-bit prefix, when both ends use one
  char k_repeat_prefix_ = 0;             // the repeat prefix, when both ends use one
  std::optional<FileHeader> k_pending_;  // an F packet waiting for its A packet
};

// The data field of a Kermit packet with its prefixes undone: "#" and a character for a control
// character, the eighth-bit prefix, and the repeat prefix with its count.
std::string DecodeKermitData(std::string_view data, char control_prefix, char binary_prefix,
                             char repeat_prefix);

}  // namespace zolmar::drivers
