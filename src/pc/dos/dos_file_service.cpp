// INT 21h file functions: decode the registers, map the names, call DosFiles.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>
#include <vector>

#include "door/registers.h"
#include "pc/dos/dos_files.h"
#include "pc/machine.h"

namespace pc {

namespace {

// Longer than any host path; a name without its NUL inside this is refused.
constexpr size_t kMaxNameBytes = 4096;

struct ErrorInfo {
  uint16_t error;
  uint8_t errorClass;
  uint8_t action;
  uint8_t locus;
};

// Class, suggested action and locus of 59h (DOS's codes: class 1 out of resource, 3
// authorization, 7 application error, 8 not found, 0Bh media, 0Dh unknown; action 3 ask
// again, 4 abort after clean-up, 7 retry after the user acted; locus 1 unknown, 2 block
// device).
constexpr ErrorInfo kErrorInfo[] = {
    {dos_error::kFileNotFound, 0x08, 3, 2},  {dos_error::kPathNotFound, 0x08, 3, 2},
    {dos_error::kInvalidDrive, 0x08, 3, 2},  {dos_error::kTooManyOpenFiles, 0x01, 4, 1},
    {dos_error::kAccessDenied, 0x03, 3, 2},  {dos_error::kIsDirectory, 0x03, 3, 2},
    {dos_error::kFileIsADisk, 0x03, 3, 2},   {dos_error::kReadOnlyFileSystem, 0x0B, 7, 2},
    {dos_error::kDiskFull, 0x01, 4, 2},      {dos_error::kNotSameDevice, 0x0D, 3, 2},
    {dos_error::kFileExists, 0x0C, 3, 2},    {dos_error::kInsufficientMemory, 0x01, 4, 5},
    {dos_error::kInvalidBlock, 0x07, 4, 5},  {dos_error::kInvalidFunction, 0x07, 4, 1},
    {dos_error::kInvalidHandle, 0x07, 4, 1}, {dos_error::kInvalidAccess, 0x07, 4, 1},
    {dos_error::kSeekError, 0x07, 4, 2},     {dos_error::kRenamedNotDurable, 0x0B, 4, 2},
    {dos_error::kUntrustedLink, 0x03, 3, 2}, {dos_error::kNotPrivate, 0x03, 3, 2},
};

// Fails when the name runs past the end of memory or has no NUL within the limit; name then holds
// only the part read so far.
bool ReadName(Machine& m, FarPointer at, std::string& name) {
  name.clear();
  for (uint32_t i = 0; i < kMaxNameBytes; ++i) {
    if (at.Linear() + i >= kMemorySize) return false;
    const uint8_t c = m.memory().Read8(at.Linear() + i);
    if (c == 0) return true;
    name.push_back(static_cast<char>(c));
  }
  return false;
}

// The host path of the name at a far address, or the error that stops the call.
FileResult HostPath(Machine& m, FarPointer at, std::string& path) {
  std::string name;
  if (!ReadName(m, at, name)) return FileFailure(dos_error::kPathNotFound);
  MappedName mapped = MapDosName(m.dosDrives(), name);
  path = std::move(mapped.hostPath);
  return {.error = mapped.error, .hostErrno = 0, .value = 0};
}

// The identities of the host files behind the machine's disks, which DosFiles compares by device
// and inode, so another path or a hard link to the same file is recognised too. A disk may
// contribute two, one or none.
std::vector<storage::HostFileId> DiskFiles(Machine& m) {
  std::vector<storage::HostFileId> ids;
  for (size_t i = 0; i < m.DiskCount(); ++i) {
    if (auto id = m.Disk(static_cast<int>(i))->HostFile()) ids.push_back(*id);
    if (auto id = m.Disk(static_cast<int>(i))->BackingFile()) ids.push_back(*id);
  }
  return ids;
}

// Keeps the low 32 bits: 0x12345678 gives DX = 0x1234 and AX = 0x5678.
void SetDxAx(RegisterArray& r, uint64_t v) {
  r.ax = static_cast<uint16_t>(v);
  r.dx = static_cast<uint16_t>(v >> 16);
}

// Bit 7 of AL selects a 64-bit offset in SI:DI:CX:DX, highest word first; the other bits are the
// origin, 0 to 2. Without it the offset is CX:DX alone.
FileResult Seek(DosFiles& files, RegisterArray& r) {
  const bool wide = (r.Al() & 0x80) != 0;
  const uint8_t origin = r.Al() & 0x7F;
  if (origin > 2) return FileFailure(dos_error::kInvalidFunction);
  const uint32_t low = (uint32_t{r.cx} << 16) | r.dx;
  int64_t offset = 0;
  if (wide) {
    const uint64_t high = (uint64_t{r.si} << 16) | r.di;
    // CX:DX = FFFF:FFF0 is position 4294967280 from the start, but a step of -16 from the current
    // position or the end.
    offset = static_cast<int64_t>((high << 32) | low);
  } else {
    // From the start the position is unsigned; relative moves go both ways.
    offset = origin == 0 ? int64_t{low} : int64_t{static_cast<int32_t>(low)};
  }
  // The narrow form returns its position in DX:AX, so a target beyond 32 bits must fail rather
  // than come back cut short. DosFiles::Seek lowers the wide limit to the largest signed 64-bit
  // value.
  const uint64_t limit = wide ? UINT64_MAX : UINT32_MAX;
  FileResult res = files.Seek(r.bx, static_cast<SeekOrigin>(origin), offset, limit);
  if (res.ok()) {
    SetDxAx(r, res.value);
    // A position of 0x000123456789ABCD comes back as SI = 0001, DI = 2345, DX = 6789, AX = ABCD.
    if (wide) {
      r.di = static_cast<uint16_t>(res.value >> 32);
      r.si = static_cast<uint16_t>(res.value >> 48);
    }
  }
  return res;
}

// 60h: the host path DS:SI leads to, as ASCIIZ in the CX bytes at ES:DI; for a link not
// followed, the link and its owner's name.
FileResult TrueName(Machine& m, RegisterArray& r) {
  std::string path, name;
  storage::UntrustedLink refused;
  FileResult res = HostPath(m, {r.ds, r.si}, path);
  if (res.ok()) res = DosFiles::TrueName(path, name, &refused);
  // The error stays in res, so the caller gets both the carry flag and the text: the link's path,
  // a NUL, then the owner's name.
  if (res.error == dos_error::kUntrustedLink) {
    name = refused.path;
    name.push_back('\0');
    name += storage::UserName(refused.owner);
  } else if (!res.ok()) {
    return res;
  }
  auto block = m.memory().Block({r.es, r.di}, r.cx);
  if (!block) return FileFailure(dos_error::kInvalidBlock);
  // One byte is kept for the closing NUL, so a name of 10 bytes needs CX of at least 11. A name
  // that does not fit replaces even the untrusted-link error, and the buffer is left alone.
  if (name.size() >= block->size()) {
    return FileFailure(dos_error::kPathNotFound, ENAMETOOLONG);
  }
  std::copy(name.begin(), name.end(), block->begin());
  (*block)[name.size()] = 0;
  return res;
}

// AX receives the bytes moved, which is less than CX when a read meets the end of the file. An
// empty block is passed on for writes too, because DosFiles::Write then sets the file's length to
// the position.
FileResult Transfer(Machine& m, RegisterArray& r, bool write) {
  auto block = m.memory().Block({r.ds, r.dx}, r.cx);
  if (!block) return FileFailure(dos_error::kInvalidBlock);
  FileResult res = write ? m.dosFiles().Write(r.bx, *block) : m.dosFiles().Read(r.bx, *block);
  if (res.ok()) r.ax = static_cast<uint16_t>(res.value);
  return res;
}

}  // namespace

// Only names with a drive letter or a leading backslash are mapped; others pass through unchanged
// as host paths. With driveC "/srv/dos/", the name C:\SUB\A.IMG becomes /srv/dos/SUB/A.IMG, its
// case kept. C:A.IMG also starts at the drive's root, as no current directory is tracked.
MappedName MapDosName(const DosDrives& drives, std::string_view name) {
  std::string_view rest;
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
    if (std::toupper(static_cast<unsigned char>(name[0])) != 'C') {
      return {.hostPath = {}, .error = dos_error::kInvalidDrive};
    }
    rest = name.substr(2);
  } else if (!name.empty() && name[0] == '\\') {
    rest = name;  // the root of the current drive, C:
  } else {
    return {.hostPath = std::string(name), .error = dos_error::kNone};
  }
  std::string path = drives.driveC;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t i = 0;
  while (i < rest.size() && (rest[i] == '\\' || rest[i] == '/')) ++i;
  if (i < rest.size()) {
    // A drive C: at the host's root already ends in the separator.
    if (path != "/") path += '/';
    for (; i < rest.size(); ++i) path += rest[i] == '\\' ? '/' : rest[i];
  }
  return {.hostPath = std::move(path), .error = dos_error::kNone};
}

// Returns false only for a function it does not handle, leaving registers and the last error as
// they were, so that DosService can answer. Otherwise the outcome, good or bad, is in the
// registers and the result is true.
bool DosFileService(Machine& m, RegisterArray& r) {
  DosFiles& files = m.dosFiles();
  FileResult res;
  std::string path;
  switch (r.Ah()) {
    case 0x3C:
      res = HostPath(m, {r.ds, r.dx}, path);
      if (res.ok()) res = files.Create(path, r.cx, DiskFiles(m));
      if (res.ok()) r.ax = static_cast<uint16_t>(res.value);
      break;
    case 0x3D:
      res = HostPath(m, {r.ds, r.dx}, path);
      // AL is passed whole, since DosFiles::Open also looks for kOpenPrivate outside the access
      // mode bits.
      if (res.ok()) res = files.Open(path, r.Al(), DiskFiles(m));
      if (res.ok()) r.ax = static_cast<uint16_t>(res.value);
      break;
    case 0x3E:
      res = files.Close(r.bx);
      break;
    case 0x3F:
      res = Transfer(m, r, false);
      break;
    case 0x40:
      res = Transfer(m, r, true);
      break;
    case 0x41:
      res = HostPath(m, {r.ds, r.dx}, path);
      if (res.ok()) res = files.Delete(path, DiskFiles(m));
      break;
    case 0x42:
      res = Seek(files, r);
      break;
    case 0x56: {
      std::string to;
      // Both names are mapped before anything is renamed, so a bad second name changes nothing.
      res = HostPath(m, {r.ds, r.dx}, path);
      if (res.ok()) res = HostPath(m, {r.es, r.di}, to);
      if (res.ok()) res = files.Rename(path, to, DiskFiles(m));
      break;
    }
    case 0x5B:
      res = HostPath(m, {r.ds, r.dx}, path);
      // No disk list is needed: CreateNew fails on a name that already exists, so it cannot open a
      // disk's file.
      if (res.ok()) res = files.CreateNew(path, r.cx);
      if (res.ok()) r.ax = static_cast<uint16_t>(res.value);
      break;
    case 0x59: {
      const FileResult& last = files.LastError();
      // The answer for an error the table does not list: unknown class, abort after clean-up,
      // unknown locus.
      ErrorInfo info{last.error, 0x0D, 4, 1};
      for (const ErrorInfo& e : kErrorInfo) {
        if (e.error == last.error) info = e;
      }
      r.ax = last.error;
      // File not found, class 8 with action 3, gives BX = 0x0803. The locus goes into CH alone and
      // CL is preserved.
      r.bx = static_cast<uint16_t>((info.errorClass << 8) | info.action);
      r.cx = static_cast<uint16_t>((r.cx & 0x00FF) | (info.locus << 8));
      r.dx = static_cast<uint16_t>(last.hostErrno);
      r.SetCarry(false);
      // Returns without reaching NoteResult, so that asking about an error does not replace it.
      return true;
    }
    case 0x60:
      res = TrueName(m, r);
      break;
    case 0x68:
      res = files.Commit(r.bx);
      break;
    default:
      return false;
  }
  // Recorded for a later 59h. AX is overwritten only on failure; on success it keeps what the
  // function put there.
  files.NoteResult(res);
  r.SetCarry(!res.ok());
  if (!res.ok()) r.ax = res.error;
  return true;
}

}  // namespace pc
