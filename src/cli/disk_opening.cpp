#include "cli/disk_opening.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "cli/demo_disk.h"
#include "storage/disk_block.h"
#include "storage/disk_image.h"
#include "storage/disk_journal.h"
#include "storage/disk_nbd.h"
#include "storage/disk_rescued.h"
#include "storage/trusted_paths.h"

namespace cli {

namespace {

std::string Reason(int error) {
  if (error == ENOTBLK) return "not an image file or a block device";
  std::string text = std::strerror(error);
  // A disk that may be read is opened read-only without being asked, so what is left is
  // a disk this user may not even read.
  if (error == EACCES || error == EPERM) {
    text +=
        " (reading it needs read permission: run hdsector with the rights to read it, "
        "such as sudo or membership of the disk group)";
  }
  return text;
}

storage::DiskOpenResult Failed(int error) {
  storage::DiskOpenResult r;
  r.error = error;
  return r;
}

// The absolute directory of drive C:, or the reason there is none.
bool ResolveDriveC(const std::string& given, std::string& dir, std::string& error) {
  std::error_code ec;
  const std::filesystem::path path =
      given.empty() ? std::filesystem::current_path(ec) : std::filesystem::absolute(given, ec);
  struct stat st {};
  int failure = ec ? ec.value() : 0;
  if (failure == 0 && ::stat(path.c_str(), &st) != 0) failure = errno;
  if (failure == 0 && !S_ISDIR(st.st_mode)) failure = ENOTDIR;
  if (failure != 0) {
    error = "hdsector: --drive-c " + (given.empty() ? std::string(".") : given) + ": " +
            std::strerror(failure);
    return false;
  }
  dir = path.lexically_normal().string();
  return true;
}

// The absolute, normal form of path; path itself when the current directory is unknown.
std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

// Where journals go: --journal DIR, else the default; empty when there is none.
std::string JournalDirectory(const Options& options) {
  if (!options.journalDir.empty()) return AbsolutePath(options.journalDir);
  return storage::DefaultJournalDirectory(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
}

// The demo disk in the current directory, made when missing: never through a link and
// never another user's image (the current directory may be /tmp). Its file, or nothing
// with result.error saying why.
std::optional<storage::HostFileId> DemoDisk(DiskOpening& result) {
  const std::string refusal =
      std::string("hdsector: ") + kDemoDiskName + " in the current directory ";
  int fd = ::open(kDemoDiskName, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    const std::string failure = CreateDemoDisk(kDemoDiskName);
    if (!failure.empty()) {
      result.error = std::string("hdsector: cannot make the demo disk ") + kDemoDiskName +
                     " in the current directory: " + failure;
      return std::nullopt;
    }
    result.notices.push_back(std::string("hdsector: made the demo disk ") + kDemoDiskName +
                             " (128 MiB)");
    fd = ::open(kDemoDiskName, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  }
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    result.error = refusal + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return std::nullopt;
  }
  ::close(fd);
  if (S_ISLNK(st.st_mode)) {
    result.error = refusal + "is a symbolic link (of " + storage::UserName(st.st_uid) +
                   "): not opened as the demo disk";
  } else if (st.st_uid != ::geteuid()) {
    result.error =
        refusal + "belongs to " + storage::UserName(st.st_uid) + ": not opened as the demo disk";
  }
  if (!result.error.empty()) {
    result.notices.clear();
    return std::nullopt;
  }
  return storage::HostFileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

}  // namespace

storage::DiskOpenResult OpenDisk(const std::string& path, bool readOnly) {
  if (storage::IsNbdUri(path)) return storage::OpenNbdDisk(path, readOnly);
  // The file the name leads to without another user's links; the disk opened must be it.
  storage::UntrustedLink refused;
  const int named = storage::OpenTrusted(path, O_PATH, 0, &refused);
  struct stat st {};
  if (named < 0 || ::fstat(named, &st) != 0) {
    storage::DiskOpenResult failed = Failed(errno);
    if (named >= 0) ::close(named);
    if (!refused.path.empty()) failed.reason = storage::UntrustedLinkText(refused);
    // A network address of a kind not served here is named as such, not as a missing file.
    if (const size_t scheme = path.find("://");
        failed.error == ENOENT && scheme != std::string::npos && path.find('/') == scheme + 1) {
      failed.reason =
          "no such file, and not a disk address this program reads (nbd://HOST[:PORT]/EXPORT or "
          "nbd+unix:///EXPORT?socket=PATH)";
    }
    return failed;
  }
  ::close(named);
  storage::DiskOpenResult opened = S_ISBLK(st.st_mode) ? storage::OpenBlockDevice(path, readOnly)
                                   : S_ISREG(st.st_mode)
                                       ? storage::OpenImageFile(path, readOnly)
                                       : Failed(S_ISDIR(st.st_mode) ? EISDIR : ENOTBLK);
  const storage::HostFileId id{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  if (opened.disk && opened.disk->HostFile() != id) {
    opened = Failed(EAGAIN);
    opened.reason = "it was replaced while it was opened: not opened";
  }
  return opened;
}

namespace {

// The text of a rescue map: a regular file reached without another user's links, and not
// past the size a map can have. One found beside an image must also be this user's or the
// image's owner's, and writable by no one else: a planted one would decide what the image
// shows, a planted FIFO would hang the start.
std::string ReadMapText(const std::string& path, std::optional<uid_t> imageOwner,
                        std::string& text) {
  constexpr size_t kMapLimit = size_t{256} << 20;
  storage::UntrustedLink refused;
  const int fd = storage::OpenTrusted(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0, &refused);
  if (fd < 0) {
    return refused.path.empty() ? std::strerror(errno) : storage::UntrustedLinkText(refused);
  }
  struct stat st {};
  std::string why;
  if (::fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
  } else if (imageOwner && !(st.st_uid == *imageOwner && (st.st_mode & 022) == 0)) {
    why = storage::NotPrivateReason(st, path);
  }
  while (why.empty()) {
    char buffer[65536];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) why = std::strerror(errno);
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
    if (text.size() > kMapLimit) why = "too large to be a map";
  }
  ::close(fd);
  return why;
}

}  // namespace

std::unique_ptr<storage::DiskDevice> WithRescueMap(std::unique_ptr<storage::DiskDevice> disk,
                                                   const std::string& path,
                                                   const std::string& given,
                                                   std::vector<std::string>& notices,
                                                   std::string& refusal) {
  std::string mapPath = given;
  std::optional<uid_t> imageOwner;
  if (mapPath.empty()) {
    struct stat st {};
    if (storage::IsNbdUri(path) || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      return disk;
    }
    imageOwner = st.st_uid;
    mapPath = path + ".map";
    if (::stat(mapPath.c_str(), &st) != 0) return disk;
  }
  std::string text;
  std::string why = ReadMapText(mapPath, imageOwner, text);
  std::optional<base::RescueMap> map;
  if (why.empty()) map = base::ParseMapfile(text, disk->SectorCount(), why);
  if (!map) {
    if (!given.empty()) {
      refusal = "hdsector: --map " + mapPath + ": " + why;
    } else {
      notices.push_back("hdsector: " + mapPath + " is not the rescue map of " + path + " (" + why +
                        "): not used");
    }
    return disk;
  }
  const uint64_t bad = map->Sectors(base::SectorState::Bad);
  const uint64_t unread = map->total() - bad - map->Sectors(base::SectorState::Finished);
  notices.push_back("hdsector: " + path + " is read through its rescue map " + mapPath + ": " +
                    std::to_string(bad) + " bad sectors and " + std::to_string(unread) +
                    " not rescued yet are unreadable");
  return std::make_unique<storage::RescuedDisk>(std::move(disk), std::move(*map));
}

std::string OpenFailure(const std::string& path, const storage::DiskOpenResult& opened) {
  return "hdsector: " + path + ": " +
         (opened.reason.empty() ? Reason(opened.error) : opened.reason);
}

std::string DiskIdentity(const std::string& path) {
  return storage::IsNbdUri(path) ? path : AbsolutePath(path);
}

DiskOpening OpenDisks(const Options& options, pc::Machine& machine) {
  DiskOpening result;
  std::string driveC;
  if (!ResolveDriveC(options.driveC, driveC, result.error)) return result;

  std::vector<std::string> paths = options.disks;
  // The input check reads no disk: it never makes the demo disk.
  std::optional<storage::HostFileId> demo;
  if (paths.empty() && !options.inputCheck) {
    paths.emplace_back(kDemoDiskName);
    demo = DemoDisk(result);
    if (!demo) return result;
  }

  const std::string journalDir = options.noJournal ? std::string() : JournalDirectory(options);
  std::vector<std::unique_ptr<storage::DiskDevice>> disks;
  for (const std::string& path : paths) {
    storage::DiskOpenResult opened = OpenDisk(path, options.readOnly);
    if (!opened.disk) {
      result.error = OpenFailure(path, opened);
      result.notices.clear();
      return result;
    }
    // The demo disk opened must be the one that was checked.
    if (demo && opened.disk->HostFile() != demo) {
      result.error = std::string("hdsector: ") + kDemoDiskName +
                     " was replaced while it was opened: not opened";
      result.notices.clear();
      return result;
    }
    if (opened.disk->SectorCount() == 0) {
      result.error = "hdsector: " + path + ": holds no whole 512-byte sector";
      result.notices.clear();
      return result;
    }
    for (const std::string& n : opened.notices) result.notices.push_back("hdsector: " + n);
    // A disk that cannot be written needs no journal, and gets none.
    if (!options.noJournal && !opened.disk->ReadOnly()) {
      if (journalDir.empty()) {
        result.error =
            "hdsector: no directory for the undo journal: set HOME or XDG_STATE_HOME, or give "
            "--journal DIR or --no-journal";
        result.notices.clear();
        return result;
      }
      opened.disk = std::make_unique<storage::JournalDisk>(
          std::move(opened.disk), DiskIdentity(path),
          storage::JournalSettings{journalDir, options.journalLimit});
    }
    std::string refusal;
    opened.disk =
        WithRescueMap(std::move(opened.disk), path, disks.empty() ? options.map : std::string(),
                      result.notices, refusal);
    if (!refusal.empty()) {
      result.error = refusal;
      result.notices.clear();
      return result;
    }
    disks.push_back(std::move(opened.disk));
  }
  if (disks.size() > 0xFF - 0x80 + 1) {
    result.error = "hdsector: too many disks: the BIOS numbers at most 128";
    result.notices.clear();
    return result;
  }

  if (options.geometry && !disks.empty()) {
    // The user's override stands even where it reaches past the end of the disk.
    const storage::DiskGeometry& g = *options.geometry;
    const uint64_t covered = uint64_t{g.cylinders} * g.heads * g.sectorsPerTrack;
    if (covered > disks.front()->SectorCount()) {
      result.notices.push_back("hdsector: --geometry " + std::to_string(g.cylinders) + "," +
                               std::to_string(g.heads) + "," + std::to_string(g.sectorsPerTrack) +
                               " covers " + std::to_string(covered) + " sectors, more than the " +
                               std::to_string(disks.front()->SectorCount()) + " of " +
                               paths.front());
    }
    disks.front()->OverrideGeometry(g);
  }
  machine.dosDrives().driveC = driveC;
  for (auto& d : disks) machine.AttachDisk(std::move(d));
  return result;
}

}  // namespace cli
