#include "app/dos_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>

#include "base/copy_bytes.h"
#include "base/page_aligned.h"
#include "door/dos_errors.h"
#include "program/program.h"

namespace app {

namespace {

constexpr uint16_t kNoMemory = pc::dos_error::kInsufficientMemory;
// A write that moved fewer bytes than asked: DOS's way of saying the disk is full.
constexpr uint16_t kDiskFull = pc::dos_error::kDiskFull;
// The most one read or write call moves; the count lives in CX.
constexpr size_t kPieceBytes = 32768;
constexpr uint16_t kStandardError = 2;

uint16_t Call(pc::RegisterArray& r) {
  program::Door().Interrupt(0x21, r);
  return r.Carry() ? (r.ax != 0 ? r.ax : kNoMemory) : 0;
}

const uint8_t* ConventionalBase() {
  return program::Current().memory().data();
}

// The block reads come through, kept for the whole run: a read per chunk of a long
// transfer takes no allocation. It starts a host page, as the file layer's own block does.
constexpr char kReadPieceTag = 0;
constexpr uint16_t kPageParagraphs = base::kHostPageBytes / 16;

struct Piece {
  pc::FarPointer at;
  std::span<uint8_t> bytes;
};

std::optional<Piece> ReadPiece() {
  program::Run& run = program::Current();
  const auto at = run.ResidentBlock(&kReadPieceTag, kPieceBytes, kPageParagraphs);
  if (!at) return std::nullopt;
  return Piece{*at, run.memory().subspan(at->Linear(), kPieceBytes)};
}

// One write call (40h) of n bytes from conventional memory; a short write is a full disk.
uint16_t WritePiece(uint16_t handle, pc::FarPointer from, size_t n) {
  pc::RegisterArray r;
  r.ax = 0x4000;
  r.bx = handle;
  r.cx = static_cast<uint16_t>(n);
  r.ds = from.segment;
  r.dx = from.offset;
  if (const uint16_t error = Call(r)) return error;
  return r.ax != n ? kDiskFull : 0;
}

// The name as an ASCIIZ string in conventional memory, where DS:DX can point at it.
class DosName {
 public:
  explicit DosName(std::string_view name) : block_(name.size() + 1) {
    if (!block_.ok()) return;
    std::span<uint8_t> bytes = block_.bytes();
    std::memcpy(bytes.data(), name.data(), name.size());
    bytes[name.size()] = 0;
  }
  bool ok() { return block_.ok(); }
  pc::FarPointer at() const { return block_.at(); }

 private:
  program::DosBlock block_;
};

}  // namespace

DosFile::~DosFile() {
  if (!open_ || !program::Running()) return;
  try {
    Close();
  } catch (const pc::ProgramStopped&) {
    // Ending while unwinding: the handle goes with the machine.
  }
}

uint16_t DosFile::Create(std::string_view name) {
  return NameCall(0x3C00, name);
}

uint16_t DosFile::CreateNew(std::string_view name) {
  return NameCall(0x5B00, name);
}

uint16_t DosFile::Open(std::string_view name, uint8_t mode) {
  return NameCall(static_cast<uint16_t>(0x3D00 | mode), name);
}

uint16_t DosFile::NameCall(uint16_t ax, std::string_view name) {
  DosName n(name);
  if (!n.ok()) return kNoMemory;
  pc::RegisterArray r;
  r.ax = ax;
  r.cx = 0;  // no attributes for a file made
  r.ds = n.at().segment;
  r.dx = n.at().offset;
  return OpenCall(r);
}

uint16_t DosFile::OpenCall(pc::RegisterArray& r) {
  const uint16_t error = Call(r);
  if (error == 0) {
    handle_ = r.ax;
    open_ = true;
    position_ = 0;
  }
  return error;
}

uint16_t DosFile::Seek(uint8_t origin, uint64_t offset, uint64_t& position) {
  // The wide seek (42h with AL = 80h + origin): SI:DI:CX:DX in, SI:DI:DX:AX out, so that
  // images past 4 GiB keep their offsets.
  pc::RegisterArray r;
  r.ax = static_cast<uint16_t>(0x4280 | origin);
  r.bx = handle_;
  r.si = static_cast<uint16_t>(offset >> 48);
  r.di = static_cast<uint16_t>(offset >> 32);
  r.cx = static_cast<uint16_t>(offset >> 16);
  r.dx = static_cast<uint16_t>(offset);
  const uint16_t error = Call(r);
  if (error == 0) {
    position = (static_cast<uint64_t>(r.si) << 48) | (static_cast<uint64_t>(r.di) << 32) |
               (static_cast<uint64_t>(r.dx) << 16) | r.ax;
  }
  return error;
}

uint16_t DosFile::MoveTo(uint64_t offset) {
  // Where the last transfer ended, no seek is needed; until a transfer has completed the
  // position is unknown (it may have stopped part-way).
  const std::optional<uint64_t> known = position_;
  position_.reset();
  if (known == offset) return 0;
  uint64_t position = 0;
  return Seek(0, offset, position);
}

uint16_t DosFile::ReadAt(uint64_t offset, std::span<uint8_t> into, size_t& got) {
  got = 0;
  if (const uint16_t error = MoveTo(offset)) return error;
  const std::optional<Piece> piece = ReadPiece();
  if (!piece) return kNoMemory;
  while (got < into.size()) {
    const size_t n = std::min(into.size() - got, kPieceBytes);
    pc::RegisterArray r;
    r.ax = 0x3F00;
    r.bx = handle_;
    r.cx = static_cast<uint16_t>(n);
    r.ds = piece->at.segment;
    r.dx = piece->at.offset;
    if (const uint16_t error = Call(r)) return error;
    const size_t came = std::min<size_t>(r.ax, n);
    base::CopyBytes(into.data() + got, piece->bytes.data(), came);
    got += came;
    if (came < n) break;  // the end of the file
  }
  position_ = offset + got;
  return 0;
}

uint16_t DosFile::WriteAt(uint64_t offset, std::span<const uint8_t> from) {
  if (const uint16_t error = MoveTo(offset)) return error;
  program::DosBlock piece(std::min(from.size(), kPieceBytes));
  if (!piece.ok()) return kNoMemory;
  size_t done = 0;
  while (done < from.size()) {
    const size_t n = std::min(from.size() - done, kPieceBytes);
    std::memcpy(piece.bytes().data(), from.data() + done, n);
    if (const uint16_t error = WritePiece(handle_, piece.at(), n)) return error;
    done += n;
  }
  position_ = offset + done;
  return 0;
}

uint16_t DosFile::WriteInPlaceAt(uint64_t offset, std::span<const uint8_t> conventional) {
  const uint8_t* base = ConventionalBase();
  const auto linear = static_cast<size_t>(conventional.data() - base);
  if (conventional.data() < base || linear + conventional.size() > pc::kMemorySize) {
    return WriteAt(offset, conventional);
  }
  if (const uint16_t error = MoveTo(offset)) return error;
  size_t done = 0;
  while (done < conventional.size()) {
    const size_t n = std::min(conventional.size() - done, kPieceBytes);
    const size_t at = linear + done;
    const pc::FarPointer far{static_cast<uint16_t>(at >> 4), static_cast<uint16_t>(at & 0x0F)};
    if (const uint16_t error = WritePiece(handle_, far, n)) return error;
    done += n;
  }
  position_ = offset + done;
  return 0;
}

uint16_t DosFile::Length(uint64_t& length) {
  position_.reset();
  const uint16_t error = Seek(2, 0, length);
  if (error == 0) position_ = length;
  return error;
}

uint16_t DosFile::SetLength(uint64_t length) {
  if (const uint16_t error = MoveTo(length)) return error;
  return WritePiece(handle_, pc::FarPointer{0, 0}, 0);
}

uint16_t DosFile::Commit() {
  pc::RegisterArray r;
  r.ax = 0x6800;
  r.bx = handle_;
  return Call(r);
}

uint16_t DosFile::Close() {
  if (!open_) return 0;
  open_ = false;
  pc::RegisterArray r;
  r.ax = 0x3E00;
  r.bx = handle_;
  return Call(r);
}

TemporaryFile::TemporaryFile(std::string_view target) : target_(target) {}

TemporaryFile::~TemporaryFile() {
  if (!created_ || !program::Running()) return;
  try {
    file.Close();
    DosDelete(name_);
  } catch (const pc::ProgramStopped&) {
    // A second ending request while cleaning up: the file stays, the program ends.
  }
}

uint16_t TemporaryFile::Create() {
  // Enough tries that names taken by chance never stop a save; each is a fresh guess.
  constexpr int kTries = 32;
  std::random_device random;
  uint16_t error = 0;
  for (int i = 0; i < kTries; ++i) {
    name_ = target_;
    if (i > 0) {
      char part[16];
      std::snprintf(part, sizeof part, ".%08x", static_cast<unsigned>(random()));
      name_ += part;
    }
    name_ += ".$$$";
    error = file.CreateNew(name_);
    if (error != pc::dos_error::kFileExists) break;
  }
  created_ = error == 0;
  return error;
}

uint16_t TemporaryFile::ReplaceTarget(std::string_view target) {
  if (const uint16_t error = file.Close()) return error;
  const uint16_t error = DosRename(name_, target);
  if (error == 0 || error == pc::dos_error::kRenamedNotDurable) created_ = false;
  return error;
}

uint16_t DosTrueName(std::string_view name, std::string& trueName, std::string* owner) {
  // Room for any host path and its NUL.
  constexpr size_t kNameRoom = 4097;
  DosName n(name);
  program::DosBlock out(kNameRoom);
  if (!n.ok() || !out.ok()) return kNoMemory;
  pc::RegisterArray r;
  r.ax = 0x6000;
  r.ds = n.at().segment;
  r.si = n.at().offset;
  r.es = out.at().segment;
  r.di = out.at().offset;
  r.cx = static_cast<uint16_t>(kNameRoom);
  const uint16_t error = Call(r);
  if (error != 0 && error != pc::dos_error::kUntrustedLink) return error;
  const std::span<uint8_t> bytes = out.bytes();
  const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  trueName.assign(bytes.begin(), end);
  if (owner != nullptr && end != bytes.end()) {
    owner->assign(end + 1, std::find(end + 1, bytes.end(), uint8_t{0}));
  }
  return error;
}

int DosHostError(uint16_t error) {
  pc::RegisterArray r;
  r.ax = 0x5900;
  r.bx = 0;
  program::Door().Interrupt(0x21, r);
  return r.ax == error ? r.dx : 0;
}

uint16_t DosDelete(std::string_view name) {
  DosName n(name);
  if (!n.ok()) return kNoMemory;
  pc::RegisterArray r;
  r.ax = 0x4100;
  r.ds = n.at().segment;
  r.dx = n.at().offset;
  return Call(r);
}

uint16_t DosRename(std::string_view from, std::string_view to) {
  DosName a(from), b(to);
  if (!a.ok() || !b.ok()) return kNoMemory;
  pc::RegisterArray r;
  r.ax = 0x5600;
  r.ds = a.at().segment;
  r.dx = a.at().offset;
  r.es = b.at().segment;
  r.di = b.at().offset;
  return Call(r);
}

void DosErrorLine(std::string_view line) {
  std::string text(line);
  text += "\n";
  program::DosBlock block(text.size());
  if (!block.ok()) return;
  std::memcpy(block.bytes().data(), text.data(), text.size());
  WritePiece(kStandardError, block.at(), text.size());
}

}  // namespace app
