// The rescue passes over drive 80h, the image they fill and the map they keep.

#include "app/transfers/rescue.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "app/disk_info/disklayout.h"
#include "app/dos_file.h"
#include "app/stop_latch.h"
#include "app/transfers/transfer_messages.h"
#include "app/transfers/transfer_progress.h"
#include "door/disk_tables.h"
#include "door/dos_errors.h"
#include "hddll/disk_request.h"

namespace app {

namespace {

namespace dos_code = pc::dos_error;

// Sectors of one copying read: 28 KiB, near the most one disk request moves (63 sectors)
// and a multiple of a 4 KiB physical sector.
constexpr uint64_t kCluster = 56;
// After a failed cluster the copying pass skips this far, twice as far for every failure
// that follows, the bad area's edges left for the later passes.
constexpr uint64_t kFirstSkip = 128;
// The map is saved at least this often (and at every change of pass).
constexpr uint32_t kSaveTicks = static_cast<uint32_t>(30 * kTicksPerSecond);
// A map longer than this is not one of a disk's.
constexpr uint64_t kMapLimit = uint64_t{256} << 20;

std::string Plural(uint64_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// The name a file goes by at the end of its links, where it is replaced.
std::optional<std::string> TrueName(const std::string& name, std::string& error) {
  std::string real;
  if (const uint16_t code = DosTrueName(name, real)) {
    error = name + ": " + FileErrorText(code);
    return std::nullopt;
  }
  return real;
}

class Rescue {
 public:
  Rescue(const RescueJob& job, RescueWatch& watch, uint64_t total)
      : job_(job), watch_(watch), map_(total), saved_(total) {}

  RescueOutcome Run();

 private:
  enum class Read : uint8_t { Ok, Bad, Stop };

  RescueOutcome Refuse(std::string why) {
    RescueOutcome out = Outcome(RescueEnd::Refused);
    out.message = std::move(why);
    return out;
  }
  RescueOutcome Outcome(RescueEnd end) const;
  std::string Open();
  // count sectors at lba into the image; Stop when the run must end (see failure_).
  Read ReadSectors(uint64_t lba, uint64_t count);
  bool Stopping() {
    if (!asked_ && !stop_.stopped() && failure_.empty()) asked_ = watch_.StopAsked();
    return asked_ || stop_.stopped() || !failure_.empty();
  }
  // The map as it is, after the image's sectors behind it are durable; empty when saved.
  std::string SaveMap();
  void Begin(RescuePhase phase, int pass);
  void Copy(bool skipping);
  void Trim();
  void Scrape();
  void Retry();
  void Passes(RescuePhase resumed, int resumedPass);

  const RescueJob& job_;
  RescueWatch& watch_;
  RescueMap map_;
  // The map as last saved: what the image is known to hold, which the outcome tells (a
  // failed sync may have lost what was written since).
  RescueMap saved_;
  DosFile image_;
  std::string imageName_, mapName_;
  uint64_t errors_ = 0;
  bool imageDirty_ = false;
  bool imageMade_ = false;  // by this run, and removed if it refuses
  // An ending key or signal: it may come out of any call, and ends the passes where they
  // are; what is finished stays so, the read it cut short is read again by the next run.
  StopLatch stop_;
  bool asked_ = false;   // the watcher asked to stop
  std::string failure_;  // why the run stopped short, when it did
  uint32_t savedTicks_ = 0;
};

RescueOutcome Rescue::Outcome(RescueEnd end) const {
  RescueOutcome out;
  out.end = end;
  out.total = saved_.total();
  out.rescued = saved_.Sectors(SectorState::Finished);
  out.bad = saved_.Sectors(SectorState::Bad);
  out.badAreas = saved_.Runs(SectorState::Bad);
  out.untried = saved_.Sectors(SectorState::NonTried);
  out.readErrors = errors_;
  out.mapName = job_.map;
  return out;
}

std::string Rescue::Open() {
  std::string error;
  const auto image = TrueName(job_.image, error);
  if (!image) return error;
  const auto map = TrueName(job_.map, error);
  if (!map) return error;
  if (*image == *map) return "The map cannot be the image";
  imageName_ = *image;
  mapName_ = *map;

  // The map first: one of another disk is refused before the image is touched. Map and
  // image must be this user's alone: a planted map decides what is never read, a planted
  // image where the disk's bytes go.
  {
    DosFile file;
    const uint16_t code = file.Open(mapName_, DosFile::kReadOnly | DosFile::kPrivate);
    if (code == dos_code::kFileIsADisk) return job_.map + ": the map cannot be the disk";
    if (code != 0 && code != dos_code::kFileNotFound) return job_.map + ": " + FileErrorText(code);
    if (code == 0) {
      uint64_t length = 0;
      if (const uint16_t e = file.Length(length)) return job_.map + ": " + FileReadErrorText(e);
      if (length > kMapLimit) return job_.map + ": too large to be a map";
      std::string text(static_cast<size_t>(length), '\0');
      size_t got = 0;
      if (const uint16_t e = file.ReadAt(
              0, std::span(reinterpret_cast<uint8_t*>(text.data()), text.size()), got)) {
        return job_.map + ": " + FileReadErrorText(e);
      }
      text.resize(got);
      auto parsed = base::ParseMapfile(text, map_.total(), error);
      if (!parsed) return job_.map + ": " + error;
      map_ = std::move(*parsed);
      saved_ = map_;
    }
  }
  // The image keeps what it holds: a resumed run adds to it.
  uint16_t code = image_.Open(imageName_, DosFile::kReadWrite | DosFile::kPrivate);
  if (code == dos_code::kFileNotFound) {
    // Made new (create-new: never a file or link planted after the first look, which an
    // emptying create would have cut to nothing, whoever's it was), then opened as our own.
    code = image_.CreateNew(imageName_);
    imageMade_ = code == 0;
    if (code == 0) code = image_.Close();
    if (code == 0) code = image_.Open(imageName_, DosFile::kReadWrite | DosFile::kPrivate);
  }
  if (code == dos_code::kFileIsADisk) return "The image cannot be the disk itself";
  if (code != 0) return job_.image + ": " + FileErrorText(code);
  uint64_t length = 0;
  if (const uint16_t e = image_.Length(length)) return job_.image + ": " + FileReadErrorText(e);
  // A map that calls sectors past the image's end rescued is another image's: trusting it
  // would report them rescued and never read them.
  uint64_t rescuedEnd = 0;
  map_.ForEachRun([&](const base::SectorRun& r) {
    if (r.state == SectorState::Finished) rescuedEnd = r.first + r.count;
  });
  if (rescuedEnd * pc::kSectorBytes > length) {
    image_.Close();
    if (imageMade_) DosDelete(imageName_);
    imageMade_ = false;
    return job_.map + ": it calls sectors rescued that " + job_.image + " (" +
           std::to_string(length) + " bytes) does not hold: not this image's map";
  }
  // As long as the disk, so that it opens as one; what was never read stays a hole.
  const uint64_t bytes = map_.total() * pc::kSectorBytes;
  if (length < bytes) {
    if (const uint16_t e = image_.SetLength(bytes)) return job_.image + ": " + FileErrorText(e);
  }
  return {};
}

Rescue::Read Rescue::ReadSectors(uint64_t lba, uint64_t count) {
  map_.position = lba;
  std::span<const uint8_t> view;
  const uint8_t status =
      hddll::DiskReadInPlace(static_cast<double>(lba), static_cast<int16_t>(count), view);
  if (status == pc::disk_status::kNotReady || status == pc::disk_status::kTimeout) {
    failure_ = "The disk stopped answering at sector " + std::to_string(lba) + ": " +
               hddll::DiskErrorText(hddll::LastDiskError());
    return Read::Stop;
  }
  if (status != 0) {
    ++errors_;
    return Read::Bad;
  }
  const uint16_t code = image_.WriteInPlaceAt(lba * pc::kSectorBytes, view);
  if (code != 0) {
    failure_ = job_.image + ": " + FileReadErrorText(code);
    return Read::Stop;
  }
  imageDirty_ = true;
  map_.Set(lba, count, SectorState::Finished);
  return Read::Ok;
}

std::string Rescue::SaveMap() {
  if (imageDirty_) {
    if (const uint16_t code = image_.Commit()) return job_.image + ": " + FileReadErrorText(code);
    imageDirty_ = false;
  }
  savedTicks_ = BiosTicks();
  const std::string text = base::MapfileText(map_, "# Command line: hdsector --rescue\n");
  TemporaryFile temp(mapName_);
  uint16_t code = temp.Create();
  if (code == 0) {
    code =
        temp.file.WriteAt(0, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }
  if (code == 0) code = temp.file.Commit();
  if (code == 0) code = temp.ReplaceTarget(mapName_);
  if (code == 0 || code == dos_code::kRenamedNotDurable) {
    saved_ = map_;
    return {};
  }
  return job_.map + ": " + FileReadErrorText(code) + " (the map was not updated)";
}

void Rescue::Begin(RescuePhase phase, int pass) {
  map_.phase = phase;
  map_.pass = pass;
  if (std::string e = SaveMap(); !e.empty()) failure_ = e;
  watch_.Progress(map_, errors_);
}

void Rescue::Copy(bool skipping) {
  uint64_t at = 0;
  uint64_t skip = kFirstSkip;
  const uint64_t longestSkip = std::max(kFirstSkip, map_.total() / 64);
  while (!Stopping()) {
    const std::optional<SectorRun> run = map_.NextRun(SectorState::NonTried, at);
    if (!run) return;
    at = run->first;
    const uint64_t n = std::min(kCluster - at % kCluster, run->count);
    const Read read = ReadSectors(at, n);
    if (read == Read::Stop) return;
    if (read == Read::Ok) {
      skip = kFirstSkip;
      at += n;
    } else {
      map_.Set(at, n, SectorState::NonTrimmed);
      at += n;
      if (skipping) {
        at += skip;
        skip = std::min(skip * 2, longestSkip);
      }
    }
    watch_.Progress(map_, errors_);
    if (BiosTicks() - savedTicks_ >= kSaveTicks) {
      if (std::string e = SaveMap(); !e.empty()) failure_ = e;
    }
  }
}

// Each failed cluster from both of its edges inward, sector by sector, up to the first
// sector that fails; what lies between those two is left for scraping.
void Rescue::Trim() {
  while (!Stopping()) {
    const std::optional<SectorRun> run = map_.NextRun(SectorState::NonTrimmed, 0);
    if (!run) return;
    uint64_t low = run->first;
    uint64_t high = run->first + run->count;
    bool edge = false;
    while (low < high && !edge && !Stopping()) {
      const Read read = ReadSectors(low, 1);
      if (read == Read::Stop) return;
      if (read == Read::Bad) {
        map_.Set(low, 1, SectorState::Bad);
        edge = true;
      }
      ++low;
      watch_.Progress(map_, errors_);
    }
    edge = false;
    while (low < high && !edge && !Stopping()) {
      const Read read = ReadSectors(high - 1, 1);
      if (read == Read::Stop) return;
      if (read == Read::Bad) {
        map_.Set(high - 1, 1, SectorState::Bad);
        edge = true;
      }
      --high;
      watch_.Progress(map_, errors_);
    }
    if (Stopping()) {
      // What is left untrimmed stays so; the next run trims it from its new edges.
      return;
    }
    if (low < high) map_.Set(low, high - low, SectorState::NonScraped);
  }
}

void Rescue::Scrape() {
  uint64_t at = 0;
  while (!Stopping()) {
    const std::optional<SectorRun> run = map_.NextRun(SectorState::NonScraped, at);
    if (!run) return;
    at = run->first;
    const Read read = ReadSectors(at, 1);
    if (read == Read::Stop) return;
    if (read == Read::Bad) map_.Set(at, 1, SectorState::Bad);
    ++at;
    watch_.Progress(map_, errors_);
  }
}

void Rescue::Retry() {
  uint64_t at = 0;
  while (!Stopping()) {
    const std::optional<SectorRun> run = map_.NextRun(SectorState::Bad, at);
    if (!run) return;
    at = run->first;
    if (ReadSectors(at, 1) == Read::Stop) return;
    ++at;
    watch_.Progress(map_, errors_);
  }
}

RescueOutcome Rescue::Run() {
  if (std::string refusal = Open(); !refusal.empty()) return Refuse(refusal);
  const RescuePhase resumed = map_.phase;
  const int resumedPass = map_.pass;
  savedTicks_ = BiosTicks();
  // A map that cannot be written is found out before anything is read.
  if (std::string e = SaveMap(); !e.empty()) {
    image_.Close();
    if (imageMade_) DosDelete(imageName_);
    return Refuse(e);
  }
  try {
    Passes(resumed, resumedPass);
  } catch (const pc::ProgramStopped& e) {
    stop_.Note(e);
  }
  const bool stopped = asked_ || stop_.stopped() || !failure_.empty();
  if (!stopped) {
    map_.phase = RescuePhase::Finished;
    map_.pass = 1;
  }
  stop_.Call([&] { watch_.Progress(map_, errors_); });
  stop_.Call([] { return hddll::DiskReadExactly(false); });
  if (std::string e = stop_.Call([&] { return SaveMap(); }); !e.empty() && failure_.empty()) {
    failure_ = e;
  }
  const uint16_t closed = stop_.Call([&] { return image_.Close(); });
  if (closed != 0 && failure_.empty()) failure_ = job_.image + ": " + FileReadErrorText(closed);

  RescueOutcome out = Outcome(RescueEnd::Stopped);
  if (!failure_.empty()) {
    out.end = RescueEnd::Failed;
    out.message = failure_;
  } else if (!stopped) {
    out.end = out.rescued == out.total ? RescueEnd::AllRescued : RescueEnd::SomeBad;
  }
  if (stop_.stopped()) {
    DosErrorLine("rescue stopped: " + ByteSizeText(out.rescued * pc::kSectorBytes) +
                 " rescued; the map " + job_.map + " resumes it");
    stop_.Resume();
  }
  return out;
}

void Rescue::Passes(RescuePhase resumed, int resumedPass) {
  // The rescue chooses every sector it reads: nothing is read ahead of it.
  hddll::DiskReadExactly(true);

  if (map_.Sectors(SectorState::NonTried) > 0) {
    if (resumed != RescuePhase::Copying || resumedPass < 2) {
      Begin(RescuePhase::Copying, 1);
      Copy(true);
    }
    if (map_.Sectors(SectorState::NonTried) > 0 && !Stopping()) {
      Begin(RescuePhase::Copying, 2);
      Copy(false);
    }
  }
  if (map_.Sectors(SectorState::NonTrimmed) > 0 && !Stopping()) {
    Begin(RescuePhase::Trimming, 1);
    Trim();
  }
  if (map_.Sectors(SectorState::NonScraped) > 0 && !Stopping()) {
    Begin(RescuePhase::Scraping, 1);
    Scrape();
  }
  for (int pass = 1; pass <= job_.retries && map_.Sectors(SectorState::Bad) > 0 && !Stopping();
       ++pass) {
    Begin(RescuePhase::Retrying, pass);
    Retry();
  }
}

}  // namespace

RescueOutcome RunRescue(const RescueJob& job, RescueWatch& watch) {
  if (job.image.find_first_not_of(' ') == std::string::npos) {
    RescueOutcome out;
    out.message = "No image file name: nothing rescued";
    return out;
  }
  DiskLayoutTable table;
  if (!ReadDiskLayout(table, kGeometryMode) || table.exactTotal == 0) {
    RescueOutcome out;
    out.message = "Cannot read the disk size";
    return out;
  }
  Rescue rescue(job, watch, table.exactTotal);
  return rescue.Run();
}

std::string ByteSizeText(uint64_t bytes) {
  static constexpr const char* kUnits[] = {"B", "kB", "MB", "GB", "TB", "PB"};
  double v = static_cast<double>(bytes);
  int unit = 0;
  while (v >= 1000 && unit < 5) {
    v /= 1000;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  } else {
    std::snprintf(text, sizeof text,
                  v < 10    ? "%.2f %s"
                  : v < 100 ? "%.1f %s"
                            : "%.0f %s",
                  v, kUnits[unit]);
  }
  return text;
}

std::string RescueSummary(const RescueOutcome& o) {
  if (o.end == RescueEnd::Refused) return o.message;
  std::string text = "rescued " + ByteSizeText(o.rescued * pc::kSectorBytes) + " of " +
                     ByteSizeText(o.total * pc::kSectorBytes) + " (" + Plural(o.rescued, "sector") +
                     " of " + std::to_string(o.total) + ")\n";
  text += "bad: " + Plural(o.bad, "sector") + " in " + Plural(o.badAreas, "area") + "; " +
          Plural(o.readErrors, "read error") + "\n";
  const uint64_t left = o.total - o.rescued - o.bad;
  // Sectors of a failed cluster were tried: they wait for trimming and scraping.
  if (left > 0) {
    text += "not finished: " + Plural(left, "sector");
    if (o.untried < left) text += " (" + std::to_string(left - o.untried) + " to trim or scrape)";
    text += "\n";
  }
  if (!o.message.empty()) text += o.message + "\n";
  if (o.end == RescueEnd::Stopped) text += "stopped: run it again to resume\n";
  text += "map: " + o.mapName;
  return text;
}

}  // namespace app
