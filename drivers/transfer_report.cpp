/*
 * Sums up one finished transfer: it decides whether the transfer ended well, tells the user about
 * each file through the Speaker, builds a log line for each file (or one line when none started),
 * appends them to the transfer log, and returns the driver's exit status. Received files come from
 * the receiver's Store; sent files come from the headers the watch saw announced.
 */
#include "drivers/transfer_report.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "drivers/dos_names.h"
#include "drivers/transfer_log.h"
#include "system/spawn.h"

namespace zolmar::drivers {
namespace {

// Exit statuses; a cancelled transfer returns 128 plus the signal instead.
constexpr int kEndedWell = 0;
constexpr int kFailed = 1;

std::string Plural(std::size_t count, std::string_view word) {
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

std::string CurrentFolder() {
  char buffer[4096];
  return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string(".");
}

// The figures of the data that moved: its bytes over the time they flowed, from the first
// file's header to the last byte of data.
std::string Figures(std::size_t files, std::uint64_t bytes, double seconds) {
  std::string text = Plural(files, "file") + ", " + std::to_string(bytes) + " bytes";
  // Below a twentieth of a second no time or rate is shown, so a time near zero gives no absurd
  // rate.
  if (seconds >= 0.05) {
    char time[32];
    std::snprintf(time, sizeof time, "%.1f", seconds);
    text +=
        " in " + std::string(time) + " s (" + RateText(static_cast<double>(bytes) / seconds) + ")";
  }
  return text;
}

}  // namespace

int ReportTransfer(Speaker& speaker, const TransferFacts& facts) {
  // Ended well only on a zero exit with no cancelling signal and no hang-up; a program killed by a
  // signal does not count.
  bool ended_well = WIFEXITED(facts.result.wait_status) &&
                    WEXITSTATUS(facts.result.wait_status) == 0 && !facts.result.cancelled_by &&
                    !facts.result.line_hung_up;
  // Why the transfer did not end well, for the files it left unfinished.
  std::string failure = facts.result.cancelled_by ? std::string("cancelled")
                        : facts.result.line_hung_up
                            ? std::string("failed: the line went away")
                            : "failed: " + facts.program + " ended with status " +
                                  std::to_string(ExitStatusOf(facts.result.wait_status));
  LogEntry common;
  common.driver = speaker.name();
  common.protocol = facts.protocol;
  common.direction = facts.receive ? "receive" : "send";
  common.line = facts.line;
  std::string log;
  auto add_to_log = [&](const std::string& path, std::uint64_t size, double seconds,
                        const std::string& outcome) {
    LogEntry entry = common;
    // A relative path gets the current folder in front; an empty path is logged as -.
    entry.path = path.empty() ? "-" : path.front() == '/' ? path : CurrentFolder() + "/" + path;
    entry.bytes = size;
    entry.seconds = seconds;
    entry.result = outcome;
    log += LogLine(entry, std::time(nullptr));
  };

  std::size_t whole = 0;
  std::uint64_t bytes = 0;
  if (facts.receive) {
    for (const StoredFile& file :
         facts.receive->Store(facts.watch.Headers(), ended_well, facts.first_as)) {
      std::string name = Printable(file.name);
      std::string path = Printable(file.path);
      std::string outcome = "complete";
      if (!file.problem.empty()) {
        outcome = "failed: could not be stored: " + file.problem;
        speaker.Say(name + " could not be stored (" + file.problem + "): it is in " +
                    Printable(facts.receive->private_folder()));
      } else if (file.path.empty()) {
        outcome = ended_well ? "skipped" : failure;
        speaker.Say(name + " was not received");
      } else if (!file.complete) {
        // A cut-off file is logged as cancelled when a signal ended the transfer, else as failed:
        // cut off, even when the program exited well.
        outcome = facts.result.cancelled_by ? failure : "failed: cut off";
        speaker.Say(name + " was cut off after " + std::to_string(file.bytes) +
                    (file.announced ? " of " + std::to_string(*file.announced) : std::string()) +
                    " bytes: kept as " + path);
      } else {
        ++whole;
        // Only whole files count toward the figures.
        bytes += file.bytes;
        speaker.Say(
            (file.completed_cut_off ? "completed " : "stored ") + path + " (" +
            std::to_string(file.bytes) + " bytes)" +
            (file.renamed ? ": the name " + Printable(file.wanted) + " was taken" : std::string()));
      }
      add_to_log(file.path, file.bytes, facts.watch.FileSeconds(file.header), outcome);
    }
  } else {
    const auto& announced = facts.watch.announced();
    for (std::size_t i = 0; i < announced.size(); ++i) {
      const FileHeader& header = announced[i].header;
      // Each header but the last was followed by another, so its file counts as sent; the last
      // counts only when the transfer ended well. With three headers and a failure, two are sent
      // and the third is not.
      bool sent = ended_well || i + 1 < announced.size();
      if (sent) {
        ++whole;
        bytes += header.length.value_or(0);
      }
      std::string size = header.length ? " (" + std::to_string(*header.length) + " bytes)" : "";
      speaker.Say(sent ? "sent " + Printable(header.name) + size
                       : Printable(header.name) + size + " was not sent completely");
      // The file of the header is the one of the list with that name.
      std::string path = header.name;
      // The last file of the list whose last part matches wins; with none, the header's own name
      // is logged.
      for (const std::string& file : facts.files) {
        if (LastPart(file) == LastPart(header.name)) path = file;
      }
      add_to_log(path, header.length.value_or(0), facts.watch.FileSeconds(static_cast<int>(i)),
                 sent ? "complete" : failure);
    }
  }
  // A transfer in which no file got under way is still a line of the log.
  if (log.empty()) add_to_log("", 0, 0, ended_well ? "complete" : failure);
  // A log that cannot be written is only reported; the status stays that of the transfer.
  if (std::optional<std::string> log_path = TransferLogPath()) {
    std::string problem = AppendToLog(*log_path, log);
    if (!problem.empty()) {
      speaker.Say("the transfer log " + Printable(*log_path) + " cannot be written (" + problem +
                  "): this transfer is not in it");
    }
  }

  std::string figures = Figures(whole, bytes, facts.watch.DataSeconds());
  if (facts.result.cancelled_by) {
    speaker.Say("the transfer was cancelled: " + figures);
    // SIGINT (2) gives 130, as shells report a process ended by it.
    return 128 + facts.result.cancelled_by;
  }
  if (facts.result.line_hung_up) {
    speaker.Say("the line went away and the transfer was ended: " + figures);
    return kFailed;
  }
  if (ended_well) {
    speaker.Say("the transfer ended well: " + figures);
    return kEndedWell;
  }
  speaker.Say("the transfer failed: " + facts.program + " ended with status " +
              std::to_string(ExitStatusOf(facts.result.wait_status)) + "; " + figures);
  return kFailed;
}

}  // namespace zolmar::drivers
