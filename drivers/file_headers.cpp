#include "drivers/file_headers.h"

#include <charconv>

namespace zolmar::drivers {
namespace {

// ZMODEM.
constexpr char kZpad = '*';
constexpr unsigned char kZdle = 0x18;
constexpr unsigned char kZfile = 4;
constexpr std::size_t kLongestFileInfo = 2048;

// YMODEM.
constexpr unsigned char kSoh = 0x01;
constexpr unsigned char kStx = 0x02;

// Kermit: printable characters stand for small numbers.
int Unchar(char c) { return static_cast<unsigned char>(c) - 32; }
constexpr std::size_t kLongestKermitPacket = 9024 + 16;

// "NAME\0LENGTH ...": the form of ZMODEM's file information and of YMODEM's block 0.
std::optional<FileHeader> ParseNameAndLength(std::string_view info, bool require_printable) {
  std::size_t end = info.find('\0');
  if (end == std::string_view::npos || end == 0) return std::nullopt;
  FileHeader header;
  header.name = std::string(info.substr(0, end));
  if (require_printable) {
    for (char c : header.name) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
    }
  }
  std::string_view rest = info.substr(end + 1);
  std::uint64_t length = 0;
  auto [digits_end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), length);
  if (error == std::errc() && digits_end != rest.data()) {
    header.length = length;
  } else if (require_printable && !rest.empty() && rest.front() != '\0') {
    return std::nullopt;  // not the form of a header: a data block that happens to look like one
  }
  return header;
}

// The field of Kermit's send-init data at index, or a blank when it is not there.
char InitField(std::string_view data, std::size_t index) {
  return index < data.size() ? data[index] : ' ';
}

int CheckLength(char type) {
  switch (type) {
    case '2':
    case 'B':  // the two-character check that avoids blanks
      return 2;
    case '3':
      return 3;
    default:
      return 1;
  }
}

bool IsPrefixCharacter(char c) {
  auto u = static_cast<unsigned char>(c);
  return (u >= 33 && u <= 62) || (u >= 96 && u <= 126);
}

}  // namespace

std::string DecodeKermitData(std::string_view data, char control_prefix, char binary_prefix,
                             char repeat_prefix) {
  std::string decoded;
  std::size_t i = 0;
  auto next = [&]() -> std::optional<char> {
    if (i >= data.size()) return std::nullopt;
    return data[i++];
  };
  while (i < data.size()) {
    char c = data[i++];
    int count = 1;
    if (repeat_prefix && c == repeat_prefix) {
      auto n = next();
      auto repeated = next();
      if (!n || !repeated) break;
      count = std::max(0, Unchar(*n));
      c = *repeated;
    }
    unsigned char high = 0;
    if (binary_prefix && c == binary_prefix) {
      auto prefixed = next();
      if (!prefixed) break;
      high = 0x80;
      c = *prefixed;
    }
    if (c == control_prefix) {
      auto quoted = next();
      if (!quoted) break;
      c = *quoted;
      auto low = static_cast<unsigned char>(c & 0x7F);
      // "#" before a letter of 3Fh-5Fh is the control character; before a prefix it is itself.
      if (low >= 0x3F && low <= 0x5F) c = static_cast<char>(c ^ 0x40);
    }
    decoded.append(static_cast<std::size_t>(count), static_cast<char>(c | high));
  }
  return decoded;
}

void FileHeaderReader::Feed(LineDirection direction, std::string_view bytes) {
  for (char byte : bytes) {
    switch (protocol_) {
      case Protocol::kZmodem:
        if (direction == LineDirection::kFromSender) FeedZmodem(byte);
        break;
      case Protocol::kYmodem:
        if (direction == LineDirection::kFromSender) FeedYmodem(byte);
        break;
      case Protocol::kKermit:
        FeedKermit(direction, byte);
        break;
    }
  }
}

std::optional<FileHeader> FileHeaderReader::Next() {
  if (found_.empty()) return std::nullopt;
  FileHeader header = std::move(found_.front());
  found_.pop_front();
  return header;
}

void FileHeaderReader::Found(FileHeader header) {
  // A header sent again after an error on the line is the same file.
  if (!found_.empty() && found_.back().name == header.name &&
      found_.back().length == header.length) {
    return;
  }
  if (found_.empty() && last_found_ && last_found_->name == header.name &&
      last_found_->length == header.length) {
    return;
  }
  last_found_ = header;
  found_.push_back(std::move(header));
}

void FileHeaderReader::FeedZmodem(char byte) {
  auto u = static_cast<unsigned char>(byte);
  // The frame's bytes with the ZDLE escapes undone: -1 for none yet, 256 + the code at the end
  // of a data subpacket.
  int decoded = -1;
  if (z_state_ == ZState::kType || z_state_ == ZState::kHeader || z_state_ == ZState::kData) {
    if (z_escaped_) {
      z_escaped_ = false;
      if (u >= 'h' && u <= 'k') {
        decoded = 256 + u;
      } else if (u == 'l') {
        decoded = 0x7F;
      } else if (u == 'm') {
        decoded = 0xFF;
      } else {
        decoded = u ^ 0x40;
      }
    } else if (u == kZdle) {
      z_escaped_ = true;
      return;
    } else if ((u & 0x7F) == 0x11 || (u & 0x7F) == 0x13) {
      return;  // XON and XOFF are flow control, never data
    } else {
      decoded = u;
    }
  }
  switch (z_state_) {
    case ZState::kSeek:
      if (byte == kZpad) z_state_ = ZState::kPad;
      return;
    case ZState::kPad:
      if (u == kZdle) {
        z_state_ = ZState::kFormat;
      } else if (byte != kZpad) {
        z_state_ = ZState::kSeek;
      }
      return;
    case ZState::kFormat:
      // A binary header with a 16-bit or a 32-bit check; ZFILE is never sent in hex.
      if (byte == 'A' || byte == 'C') {
        z_skip_ = 4 + (byte == 'A' ? 2 : 4);
        z_escaped_ = false;
        z_state_ = ZState::kType;
      } else {
        z_state_ = ZState::kSeek;
      }
      return;
    case ZState::kType:
      z_state_ = decoded == kZfile ? ZState::kHeader : ZState::kSeek;
      return;
    case ZState::kHeader:
      if (decoded >= 256) {
        z_state_ = ZState::kSeek;
      } else if (--z_skip_ == 0) {
        z_data_.clear();
        z_state_ = ZState::kData;
      }
      return;
    case ZState::kData:
      if (decoded >= 256) {
        if (auto header = ParseNameAndLength(z_data_, false)) Found(std::move(*header));
        z_state_ = ZState::kSeek;
      } else if (z_data_.size() >= kLongestFileInfo) {
        z_state_ = ZState::kSeek;
      } else {
        z_data_ += static_cast<char>(decoded);
      }
      return;
  }
}

void FileHeaderReader::FeedYmodem(char byte) {
  if (y_payload_ > 0) {
    y_window_ += byte;
    if (--y_payload_ == 0) {
      if (auto header = ParseNameAndLength(y_window_, true)) Found(std::move(*header));
      y_window_.clear();
    }
    return;
  }
  y_window_ += byte;
  if (y_window_.size() > 3) y_window_.erase(0, y_window_.size() - 3);
  // SOH or STX, block number 0 and its complement: the block that names the next file.
  if (y_window_.size() == 3 &&
      (static_cast<unsigned char>(y_window_[0]) == kSoh ||
       static_cast<unsigned char>(y_window_[0]) == kStx) &&
      y_window_[1] == '\0' && static_cast<unsigned char>(y_window_[2]) == 0xFF) {
    y_payload_ = static_cast<unsigned char>(y_window_[0]) == kSoh ? 128 : 1024;
    y_window_.clear();
  }
}

void FileHeaderReader::FeedKermit(LineDirection direction, char byte) {
  std::string& packet = k_packet_[direction == LineDirection::kFromSender ? 0 : 1];
  if (static_cast<unsigned char>(byte) == kSoh) {
    packet.assign(1, byte);
    return;
  }
  if (packet.empty()) return;
  packet += byte;
  if (packet.size() < 4) return;
  // MARK LEN SEQ TYPE ...: LEN counts what follows it; a blank LEN marks a long packet, whose
  // length follows TYPE in two characters and a check of its own.
  std::size_t total = 0;
  int length = Unchar(packet[1]);
  if (length == 0) {
    if (packet.size() < 7) return;
    total = 7 + static_cast<std::size_t>(95 * Unchar(packet[4]) + Unchar(packet[5]));
  } else if (length >= 3) {
    total = 2 + static_cast<std::size_t>(length);
  } else {
    packet.clear();
    return;
  }
  if (total > kLongestKermitPacket) {
    packet.clear();
    return;
  }
  if (packet.size() < total) return;
  KermitPacket(direction, packet);
  packet.clear();
}

void FileHeaderReader::KermitPacket(LineDirection direction, std::string_view packet) {
  char sequence = packet[2];
  char type = packet[3];
  bool long_packet = Unchar(packet[1]) == 0;
  std::size_t data_start = long_packet ? 7 : 4;
  // The send-init exchange is checked with one character; what follows with the agreed check.
  int check = (type == 'S' || type == 'I' ||
               (type == 'Y' && sequence == k_send_init_sequence_ && !k_send_init_.empty()))
                  ? 1
                  : k_check_length_;
  if (packet.size() < data_start + static_cast<std::size_t>(check)) return;
  std::string_view data =
      packet.substr(data_start, packet.size() - data_start - static_cast<std::size_t>(check));

  if (direction == LineDirection::kFromSender) {
    if (type == 'S') {
      k_send_init_ = std::string(data);
      k_send_init_sequence_ = sequence;
      k_check_length_ = 1;
      k_control_prefix_ = InitField(data, 5) == ' ' ? '#' : InitField(data, 5);
      k_binary_prefix_ = 0;
      k_repeat_prefix_ = 0;
      return;
    }
    if (type == 'F') {
      if (k_pending_) Found(std::move(*k_pending_));
      k_pending_ = FileHeader{
          DecodeKermitData(data, k_control_prefix_, k_binary_prefix_, k_repeat_prefix_), {}};
      return;
    }
    if (type == 'A' && k_pending_) {
      // Attributes travel as they are, without prefixes (their tags include "#" and "&"). Each:
      // a tag, its length as a character, its value; "1" is the exact length in bytes.
      std::string_view attributes = data;
      for (std::size_t i = 0; i + 1 < attributes.size();) {
        char tag = attributes[i];
        auto size = static_cast<std::size_t>(std::max(0, Unchar(attributes[i + 1])));
        std::string_view value = attributes.substr(i + 2, size);
        if (tag == '1') {
          std::uint64_t length = 0;
          auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
          if (error == std::errc() && end == value.data() + value.size()) {
            k_pending_->length = length;
          }
        }
        i += 2 + size;
      }
      Found(std::move(*k_pending_));
      k_pending_.reset();
      return;
    }
    if (k_pending_ && (type == 'D' || type == 'Z' || type == 'B' || type == 'E')) {
      Found(std::move(*k_pending_));
      k_pending_.reset();
    }
    return;
  }
  // The receiver's answer to the send-init: what both ends take.
  if (type == 'Y' && sequence == k_send_init_sequence_ && !k_send_init_.empty()) {
    char sender_check = InitField(k_send_init_, 7);
    char receiver_check = InitField(data, 7);
    k_check_length_ = sender_check == receiver_check ? CheckLength(sender_check) : 1;
    char sender_binary = InitField(k_send_init_, 6);
    char receiver_binary = InitField(data, 6);
    if (IsPrefixCharacter(sender_binary) &&
        (receiver_binary == 'Y' || receiver_binary == sender_binary)) {
      k_binary_prefix_ = sender_binary;
    } else if (IsPrefixCharacter(receiver_binary) && sender_binary == 'Y') {
      k_binary_prefix_ = receiver_binary;
    }
    char sender_repeat = InitField(k_send_init_, 8);
    if (IsPrefixCharacter(sender_repeat) && sender_repeat == InitField(data, 8)) {
      k_repeat_prefix_ = sender_repeat;
    }
    k_send_init_.clear();
  }
}

}  // namespace zolmar::drivers
