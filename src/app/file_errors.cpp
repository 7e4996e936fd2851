/*
 * Turns DOS error codes into message text. The overload with a name and the read variant each ask
 * DOS for more detail first and fall back to the plain table when none comes.
 */
#include "app/file_errors.h"

#include <cstring>

#include "app/dos_file.h"
#include "door/dos_errors.h"

namespace app {

namespace dos_code = pc::dos_error;

std::string FileErrorText(uint16_t code) {
  switch (code) {
    case dos_code::kFileNotFound:
      return "File not found";
    case dos_code::kPathNotFound:
      return "No such directory";
    case dos_code::kAccessDenied:
      return "Permission denied";
    case dos_code::kInvalidDrive:
      return "Bad drive letter";
    case dos_code::kDiskFull:
      return "Disk full";
    case dos_code::kReadOnlyFileSystem:
      return "Read-only file system";
    case dos_code::kIsDirectory:
      return "Is a directory";
    case dos_code::kFileIsADisk:
      return "That file is a disk";
    case dos_code::kTooManyOpenFiles:
      return "Too many open files";
    case dos_code::kInsufficientMemory:
      return "Out of memory";
    case dos_code::kUntrustedLink:
      return "Link of another user: not followed";
    case dos_code::kNotPrivate:
      return "A file others own or may write: not used";
    default:
      return "File error " + std::to_string(code);
  }
}

std::string FileErrorText(uint16_t code, std::string_view name) {
  std::string link, owner;
  // The name is resolved again to learn the link and its owner; if that no longer reports an
  // untrusted link, the table's text is used.
  if (code == dos_code::kUntrustedLink &&
      DosTrueName(name, link, &owner) == dos_code::kUntrustedLink) {
    // The dialog's second line holds the link; a long one keeps its end, the file's name.
    constexpr size_t kLineWidth = 43;
    // A 50-character link becomes "..." plus its last 40 characters, 43 in all.
    if (link.size() > kLineWidth) link = "..." + link.substr(link.size() - (kLineWidth - 3));
    return "Link of user " + owner + " not followed: " + link;
  }
  return FileErrorText(code);
}

std::string FileReadErrorText(uint16_t code) {
  // Asks about the last failed call, so no other DOS call may fail between that one and this.
  const int hostError = DosHostError(code);
  return hostError != 0 ? std::string(std::strerror(hostError)) : FileErrorText(code);
}

}  // namespace app
