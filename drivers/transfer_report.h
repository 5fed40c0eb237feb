// The end of a transfer: each file's result and the transfer's said to the user, and a line for
// each file in the transfer log.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "drivers/display.h"
#include "drivers/received_files.h"
#include "drivers/relay.h"
#include "drivers/transfer_watch.h"

namespace zolmar::drivers {

struct TransferFacts {
  std::string protocol;  // ZMODEM, YMODEM, Kermit
  std::string line;      // the device as the port names it
  std::string program;   // the protocol program's name
  RelayResult result;
  const TransferWatch& watch;
  std::vector<std::string> files;       // a send's files
  ReceiveFolder* receive;               // a receive's folder, whose files are moved into place
  std::optional<std::string> first_as;  // the single-file receive's typed name
};

// Says what became of each file and of the transfer, writes the log; the driver's exit status.
int ReportTransfer(Speaker& speaker, const TransferFacts& facts);

}  // namespace zolmar::drivers
