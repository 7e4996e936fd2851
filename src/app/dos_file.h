#pragma once
// The image file's calls: DOS file handles through INT 21h, with the DOS error code of a
// failed call handed back (0 for success).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "door/dos_errors.h"
#include "door/registers.h"
#include "program/dos_memory.h"

namespace app {

class DosFile {
 public:
  static constexpr uint8_t kReadOnly = 0;
  static constexpr uint8_t kReadWrite = 2;
  // Or'ed in: only a file of this user that no one else may write (kNotPrivate).
  static constexpr uint8_t kPrivate = pc::kOpenPrivate;

  DosFile() = default;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  // Closes a file still open; its error, if any, is lost, so callers close on purpose.
  ~DosFile();

  // Creates (or truncates) name; creates name only when nothing is there (kFileExists);
  // opens name without truncating it.
  uint16_t Create(std::string_view name);
  uint16_t CreateNew(std::string_view name);
  uint16_t Open(std::string_view name, uint8_t mode);

  // Moves the whole span at offset; got says how many bytes came (fewer at the end).
  uint16_t ReadAt(uint64_t offset, std::span<uint8_t> into, size_t& got);
  uint16_t WriteAt(uint64_t offset, std::span<const uint8_t> from);
  // Writes bytes that already lie in conventional memory (a transfer buffer) as they are.
  uint16_t WriteInPlaceAt(uint64_t offset, std::span<const uint8_t> conventional);
  uint16_t Length(uint64_t& length);
  // Makes the file length bytes long (DOS: a write of nothing at the position); a file
  // that grows gains a hole, not written bytes.
  uint16_t SetLength(uint64_t length);
  // Makes what was written durable.
  uint16_t Commit();
  uint16_t Close();

 private:
  // A create or open call (AX) on name; its handle becomes this file's, at position 0.
  uint16_t NameCall(uint16_t ax, std::string_view name);
  uint16_t OpenCall(pc::RegisterArray& r);
  uint16_t Seek(uint8_t origin, uint64_t offset, uint64_t& position);
  uint16_t MoveTo(uint64_t offset);

  uint16_t handle_ = 0;
  bool open_ = false;
  std::optional<uint64_t> position_;  // where the file's position is known to be
};

// The temporary file a save writes beside its target: the target's name with ".$$$", or
// when that is taken (a file of an earlier run, or one another user planted) a name made
// free with a random part, never a file that is there already. Removed unless it was
// renamed over the target (a rename whose directory could not be synced has still been
// made).
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string_view target);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  uint16_t Create();
  const std::string& name() const { return name_; }
  // Closes the file and renames it over target.
  uint16_t ReplaceTarget(std::string_view target);
  DosFile file;

 private:
  std::string target_;
  std::string name_;
  bool created_ = false;
};

// The name a file goes by at the end of its symbolic links (60h): where its replacement
// must be written, beside it. For a link of another user that is not followed
// (kUntrustedLink), trueName is the link and owner (when given) its owner's name.
uint16_t DosTrueName(std::string_view name, std::string& trueName, std::string* owner = nullptr);
// The host's errno behind the last failed call (59h) when it failed with error; 0 when it
// gave none or failed otherwise.
int DosHostError(uint16_t error);
uint16_t DosDelete(std::string_view name);
// Replaces an existing target.
uint16_t DosRename(std::string_view from, std::string_view to);
// A line for the standard error handle, which the user sees after the screen is gone.
void DosErrorLine(std::string_view line);

}  // namespace app
