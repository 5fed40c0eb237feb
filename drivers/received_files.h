// Where received files land. The protocol program stores what arrives in a private folder inside
// the receive folder; afterwards the driver moves each file into the receive folder without
// ever replacing, truncating or appending to a file that is there: a name that is taken gives
// the new file a free name of the same form. Whatever the far end asks for, a received file is
// only ever stored, under the last part of its name, with control characters and a leading dot
// made harmless, its permission bits limited by the umask.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/file_headers.h"

namespace zolmar::drivers {

// The receive folder cannot take the transfer; nothing was received.
class ReceiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a received name becomes on disk: the last part of the far end's name ("/" and "\" both
// separate), control characters as "_", a leading "." as "_" (so nothing lands as a hidden file
// that a login or a program would read), and "unnamed" when nothing is left.
std::string SafeFileName(std::string_view received_name);

// The nth name tried for a file called name: name itself, then NAME-1.EXT, NAME-2.EXT, ...
// where EXT is the part from the last dot (none when there is no dot after the first character).
std::string CandidateName(std::string_view name, unsigned n);

// The suffix of a file that was cut off mid-transfer.
inline constexpr std::string_view kCutOffSuffix = ".partial";

struct StoredFile {
  std::string name;  // as the far end named it (or as the program stored it)
  std::string path;  // where it is now; empty when it could not be stored (see problem)
  std::uint64_t bytes = 0;
  std::optional<std::uint64_t> announced;  // the length the far end announced
  bool complete = false;                   // false: cut off, kept under a name that says so
  bool renamed = false;  // not stored under the name it was to have (wanted): that was taken
  std::string wanted;
  bool completed_cut_off = false;  // a cut-off file of an earlier receive, now whole
  std::string problem;             // why it could not be moved into place
  int header = -1;                 // its place among the headers given to Store, or -1
};

class ReceiveFolder {
 public:
  // Makes the private folder (".zolmar-receive-XXXXXX", mode 0700) inside folder.
  explicit ReceiveFolder(const std::string& folder);
  // Removes the private folder when it is empty; one that still holds a file stays.
  ~ReceiveFolder();
  ReceiveFolder(const ReceiveFolder&) = delete;
  ReceiveFolder& operator=(const ReceiveFolder&) = delete;

  const std::string& folder() const { return folder_; }
  // Where the protocol program runs and stores what arrives.
  const std::string& private_folder() const { return private_folder_; }

  // For the recovery receive: copies of the receive folder's cut-off files (NAME.partial) in
  // the private folder as NAME, so that the protocol program completes the one the far end
  // sends again. The number of files copied.
  std::size_t OfferCutOffFiles();

  // Moves what arrived into place. headers: what the far end announced, in order; ended_well:
  // the protocol program says every file arrived; first_as: a name (a path) for the first file,
  // the one typed for a single-file receive.
  std::vector<StoredFile> Store(const std::vector<FileHeader>& headers, bool ended_well,
                                const std::optional<std::string>& first_as = std::nullopt);

 private:
  struct Offered {
    std::string name;         // in the private folder
    std::string cut_off;      // the NAME.partial it was copied from
    std::uint64_t bytes = 0;  // its length when copied
  };
  std::string folder_;
  std::string private_folder_;
  std::vector<Offered> offered_;
};

}  // namespace zolmar::drivers
