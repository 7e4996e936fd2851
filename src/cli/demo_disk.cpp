#include "cli/demo_disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "storage/disk_image.h"
#include "storage/fd_io.h"

namespace cli {

namespace {

using Sector = std::array<uint8_t, 512>;

constexpr uint32_t kHeads = 255, kSectorsPerTrack = 63;

void Put16(Sector& s, size_t at, uint16_t v) {
  s[at] = static_cast<uint8_t>(v);
  s[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(Sector& s, size_t at, uint32_t v) {
  Put16(s, at, static_cast<uint16_t>(v));
  Put16(s, at + 2, static_cast<uint16_t>(v >> 16));
}
void PutText(Sector& s, size_t at, std::string_view text) {
  std::memcpy(s.data() + at, text.data(), text.size());
}
void Sign(Sector& s) {
  s[510] = 0x55;
  s[511] = 0xAA;
}

// A real-mode program loaded at 0000:7C00 that prints message through the video BIOS
// and halts; code is its offset in the sector.
void PutBootCode(Sector& s, size_t code, std::string_view message) {
  const uint16_t text = static_cast<uint16_t>(0x7C00 + code + 31);
  // clang-format off
  const uint8_t program[31] = {
      0xFA,                                   // cli
      0x33, 0xC0,                             // xor ax, ax
      0x8E, 0xD0,                             // mov ss, ax
      0xBC, 0x00, 0x7C,                       // mov sp, 7C00h
      0x8E, 0xD8,                             // mov ds, ax
      0xFB,                                   // sti
      0xBE, static_cast<uint8_t>(text),
            static_cast<uint8_t>(text >> 8),  // mov si, text
      0xAC,                                   // next: lodsb
      0x84, 0xC0,                             // test al, al
      0x74, 0x09,                             // jz stop
      0xB4, 0x0E,                             // mov ah, 0Eh
      0xBB, 0x07, 0x00,                       // mov bx, 0007h
      0xCD, 0x10,                             // int 10h
      0xEB, 0xF2,                             // jmp next
      0xF4,                                   // stop: hlt
      0xEB, 0xFD,                             // jmp stop
  };
  // clang-format on

  std::memcpy(s.data() + code, program, sizeof program);
  PutText(s, code + sizeof program, message);  // the zero after it is already there
}

// A partition-table entry with its CHS fields from the standard geometry.
void PutEntry(Sector& mbr, int index, uint8_t boot, uint8_t type, uint32_t start,
              uint32_t sectors) {
  const size_t at = 446 + 16 * static_cast<size_t>(index);
  auto chs = [&](size_t where, uint32_t lba) {
    const uint32_t cylinder = lba / (kHeads * kSectorsPerTrack);
    mbr[where] = static_cast<uint8_t>(lba / kSectorsPerTrack % kHeads);
    mbr[where + 1] = static_cast<uint8_t>((lba % kSectorsPerTrack + 1) | ((cylinder >> 2) & 0xC0));
    mbr[where + 2] = static_cast<uint8_t>(cylinder);
  };
  mbr[at] = boot;
  chs(at + 1, start);
  mbr[at + 4] = type;
  chs(at + 5, start + sectors - 1);
  Put32(mbr, at + 8, start);
  Put32(mbr, at + 12, sectors);
}

// A FAT16 file system of one file: boot sector, both FATs, the root directory with the
// volume label and README.TXT, and the file's cluster.
void AddFat16(std::vector<DemoSector>& out, uint32_t start, uint32_t sectors, uint32_t serial,
              std::string_view label, const std::string& readme) {
  constexpr uint8_t kSectorsPerCluster = 4;
  constexpr uint16_t kReserved = 1, kRootEntries = 512;
  constexpr uint32_t kRootSectors = kRootEntries * 32 / 512;
  uint32_t fatSectors = 1;
  for (;;) {  // the smallest FAT that maps every cluster left after it
    const uint32_t clusters =
        (sectors - kReserved - 2 * fatSectors - kRootSectors) / kSectorsPerCluster;
    if ((clusters + 2) * 2 <= fatSectors * 512) break;
    ++fatSectors;
  }

  Sector boot{};
  boot[0] = 0xEB;
  boot[1] = 0x3C;
  boot[2] = 0x90;
  PutText(boot, 3, "HDSECTOR");
  Put16(boot, 11, 512);
  boot[13] = kSectorsPerCluster;
  Put16(boot, 14, kReserved);
  boot[16] = 2;
  Put16(boot, 17, kRootEntries);
  Put16(boot, 19, sectors < 65536 ? static_cast<uint16_t>(sectors) : 0);
  boot[21] = 0xF8;
  Put16(boot, 22, static_cast<uint16_t>(fatSectors));
  Put16(boot, 24, kSectorsPerTrack);
  Put16(boot, 26, kHeads);
  Put32(boot, 28, start);
  Put32(boot, 32, sectors < 65536 ? 0 : sectors);
  boot[36] = 0x80;
  boot[38] = 0x29;
  Put32(boot, 39, serial);
  PutText(boot, 43, label);
  PutText(boot, 54, "FAT16   ");
  PutBootCode(boot, 62, "This partition of the hdsector demo disk holds no system.\r\n");
  Sign(boot);
  out.push_back({start, boot});

  Sector fat{};
  Put16(fat, 0, 0xFFF8);
  Put16(fat, 2, 0xFFFF);
  Put16(fat, 4, 0xFFFF);  // cluster 2: README.TXT, one cluster long
  out.push_back({start + kReserved, fat});
  out.push_back({start + kReserved + fatSectors, fat});

  Sector root{};
  PutText(root, 0, label);
  root[11] = 0x08;  // volume label
  PutText(root, 32, "README  TXT");
  root[32 + 11] = 0x20;  // archive
  const uint16_t time = (12 << 11), date = ((2024 - 1980) << 9) | (1 << 5) | 1;
  for (size_t e : {size_t{0}, size_t{32}}) {
    Put16(root, e + 22, time);
    Put16(root, e + 24, date);
  }
  Put16(root, 32 + 26, 2);
  Put32(root, 32 + 28, static_cast<uint32_t>(readme.size()));
  const uint32_t rootAt = start + kReserved + 2 * fatSectors;
  out.push_back({rootAt, root});

  Sector data{};
  PutText(data, 0, readme);
  out.push_back({rootAt + kRootSectors, data});
}

}  // namespace

std::vector<DemoSector> DemoDiskSectors() {
  std::vector<DemoSector> out;
  Sector mbr{};
  PutBootCode(mbr, 0, "hdsector demo disk: no operating system.\r\n");
  Put32(mbr, 440, 0x48445344);  // disk signature
  PutEntry(mbr, 0, 0x80, 0x06, kDemoFatStart, kDemoFatSectors);
  PutEntry(mbr, 1, 0x00, 0x83, kDemoLinuxStart, kDemoLinuxSectors);
  Sign(mbr);
  out.push_back({0, mbr});

  AddFat16(out, kDemoFatStart, kDemoFatSectors, 0x2024C0DE, "HDSECT DEMO",
           "The demo disk of hdsector.\r\n"
           "Partition 1 is this FAT16 file system, partition 2 a Linux one; a third,\r\n"
           "deleted from the table, still has its boot sector at sector " +
               std::to_string(kDemoLostStart) + ".\r\n");

  // A boot loader in the Linux partition's first sector.
  Sector loader{};
  loader[0] = 0xEB;
  loader[1] = 0x5E;
  loader[2] = 0x90;
  PutBootCode(loader, 0x60, "hdsector demo disk: Linux partition, no loader installed.\r\n");
  Sign(loader);
  out.push_back({kDemoLinuxStart, loader});

  AddFat16(out, kDemoLostStart, kDemoLostSectors, 0x19990731, "OLD DATA   ",
           "This partition was deleted from the partition table.\r\n");
  return out;
}

std::string CreateDemoDisk(const std::string& path) {
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return std::strerror(errno);

  auto fail = [&](int error) {
    ::close(fd);
    ::unlink(temp.c_str());
    return std::string(std::strerror(error));
  };
  if (::ftruncate(fd, static_cast<off_t>(kDemoDiskSectors * 512)) != 0) return fail(errno);
  for (const DemoSector& s : DemoDiskSectors()) {
    if (storage::WriteFully(fd, s.bytes.data(), s.bytes.size(), s.lba * 512) != s.bytes.size()) {
      return fail(errno != 0 ? errno : EIO);
    }
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd, 0666 & ~mask) != 0 || ::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return std::strerror(error);
  }

  int renamed = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
  if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
    renamed = ::rename(temp.c_str(), path.c_str());  // a file system without no-replace
  }
  if (renamed != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return error == EEXIST ? std::string() : std::strerror(error);  // made meanwhile: keep it
  }
  // The new name itself must survive a crash.
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  (void)storage::SyncDirectory(dir);
  return {};
}

}  // namespace cli
