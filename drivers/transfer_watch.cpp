/*
 * Tracks a protocol transfer from the bytes crossing the line and reports progress and timings.
 * Watch feeds each piece to a FileHeaderReader and stamps each header it yields, and stamps
 * data_end_ with each later piece from the sender. ProgressLine joins those headers with the
 * protocol program's open file, and FileSeconds and DataSeconds time the announced files
 * afterwards.
 */
#include "drivers/transfer_watch.h"

#include <algorithm>

#include "drivers/dos_names.h"

namespace zolmar::drivers {
namespace {

double SecondsBetween(TransferWatch::Clock::time_point from, TransferWatch::Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

TransferWatch::TransferWatch(Protocol protocol, bool send, pid_t program)
    : reader_(protocol), send_(send), program_(program) {}

void TransferWatch::Watch(bool from_line, std::string_view bytes) {
  // Far-end bytes are the sender's only in a receive; e.g. send_ true, from_line false gives true.
  bool from_sender = from_line != send_;
  reader_.Feed(from_sender ? LineDirection::kFromSender : LineDirection::kFromReceiver, bytes);
  while (auto header = reader_.Next()) announced_.push_back({std::move(*header), Clock::now()});
  // Only sender bytes after the first header mark the end of data, so a handshake alone leaves
  // data_end_ unset.
  if (from_sender && !announced_.empty()) data_end_ = Clock::now();
}

std::string TransferWatch::ProgressLine() const {
  Clock::time_point now = Clock::now();
  if (announced_.empty()) {
    return "  waiting for the far end  " + ElapsedText(SecondsBetween(started_, now));
  }
  // A receive writes the file (its length so far); a send reads it (its offset).
  auto in_use = FindFileInUse(program_, !send_);
  std::uint64_t bytes = in_use ? in_use->bytes : 0;
  std::uint64_t before = 0;  // the files announced before this one, taken as whole
  // Earlier files count at their announced length, or 0 when none was announced.
  for (std::size_t i = 0; i + 1 < announced_.size(); ++i) {
    before += announced_[i].header.length.value_or(0);
  }
  double seconds = SecondsBetween(announced_.front().at, now);
  const FileHeader& current = announced_.back().header;
  return drivers::ProgressLine(LastPart(current.name), bytes, current.length,
                               seconds > 0 ? static_cast<double>(before + bytes) / seconds : 0,
                               seconds);
}

std::vector<FileHeader> TransferWatch::Headers() const {
  std::vector<FileHeader> headers;
  for (const Announced& file : announced_) headers.push_back(file.header);
  return headers;
}

double TransferWatch::FileSeconds(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= announced_.size()) return 0;
  auto i = static_cast<std::size_t>(index);
  Clock::time_point to =
      i + 1 < announced_.size() ? announced_[i + 1].at : std::max(data_end_, announced_[i].at);
  return SecondsBetween(announced_[i].at, to);
}

double TransferWatch::DataSeconds() const {
  // Without sender bytes after the first header, data_end_ stays at its default value and the
  // answer is 0.
  if (announced_.empty() || data_end_ < announced_.front().at) return 0;
  return SecondsBetween(announced_.front().at, data_end_);
}

}  // namespace zolmar::drivers
