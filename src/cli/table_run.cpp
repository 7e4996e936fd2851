/*
 * Searches whole disks for volumes and either lists them or writes a partition table made from
 * them. Both ways go through SearchWholeDisk, which needs the disk attached as the machine's first
 * and a program::Run bound to that machine. RunList searches on worker threads and passes the
 * outcomes, under a mutex, to the calling thread, which prints them in order. RunWriteTable works
 * on one disk in fixed steps: open, search, choose volumes by start sector, plan, ask, write.
 */
#include "cli/table_run.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/search/listing.h"
#include "app/search/quick_scan.h"
#include "app/search/rebuild.h"
#include "app/search/scan.h"
#include "app/transfers/rescue.h"
#include "app/transfers/transfer_progress.h"
#include "cli/disk_opening.h"
#include "cli/undo.h"
#include "pc/machine.h"
#include "program/program.h"

namespace cli {

namespace {

// How far a long scan has got, a line on stderr at most once a second; only when stderr is
// a terminal, so that a script's stderr holds nothing but what went wrong.
class ScanLines : public app::WorkProgress {
 public:
  ScanLines(std::FILE* err, const std::string& disk)
      : err_(::isatty(::fileno(err)) != 0 ? err : nullptr), disk_(disk) {}
  void Begin(uint64_t sectors) override {
    total_ = sectors;
    start_ = last_ = Clock::now();
  }
  void Moved(uint64_t done) override {
    const Clock::time_point now = Clock::now();
    // A total of 0 would be divided by in the percentage. The wait of a second since start_
    // likewise keeps seconds above zero.
    if (err_ == nullptr || total_ == 0 || now - last_ < std::chrono::seconds(1)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // With 1048576 of 2097152 sectors done after 4 seconds, this is 512 MiB / 4 = 128 MiB a
    // second, shown as 50% with 4 seconds left.
    const double rate = static_cast<double>(done) * 512 / seconds;
    std::string line = "search: " + disk_ + ": " + std::to_string(done * 100 / total_) + "%, " +
                       app::ByteSizeText(static_cast<uint64_t>(rate)) + "/s";
    if (rate > 0 && done < total_)
      line += ", " + app::DurationText(static_cast<double>(total_ - done) * 512 / rate) + " left";
    // Workers may share this stream, so a line goes out in a single call to keep it whole.
    std::fprintf(err_, "%s\n", line.c_str());
    std::fflush(err_);
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::FILE* err_;
  std::string disk_;
  uint64_t total_ = 0;
  Clock::time_point start_{}, last_{};
};

// The default search over the whole disk attached to machine; quick: its quick pass.
app::SearchResult SearchWholeDisk(pc::Machine& machine, std::FILE* err, const std::string& disk,
                                  bool quick = false) {
  const uint64_t total = machine.Disk(0)->SectorCount();
  // Stays 16 sectors short of the disk's count: 262144 sectors give 262128. A smaller disk gets 0,
  // since the unsigned subtraction would wrap round to a huge number. The quick pass does not use
  // it.
  const double end = total >= 16 ? static_cast<double>(total - 16) : 0;
  ScanLines lines(err, disk);
  if (quick) {
    const storage::DiskGeometry g = machine.Disk(0)->Geometry();
    return app::QuickScan(total, {g.heads, g.sectorsPerTrack}, lines);
  }
  return app::ScanDisk(app::kSignaturePattern, 0, end, total, lines);
}

std::string JsonText(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would be
    // taken for control bytes.
    if (static_cast<unsigned char>(c) < 0x20) {
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04x", c);
      out += u;
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// Writes one object of the array whose brackets RunList prints. The separator goes before the
// object, when first is false, so a disk that failed and was skipped leaves no stray comma.
void PrintJson(std::FILE* out, const std::string& disk, const app::SearchResult& r, bool first) {
  const app::Findings& f = r.findings;
  std::fprintf(
      out,
      "%s{\"disk\": %s, \"sectors\": %llu, \"table\": \"%s\", \"unreadable_chunks\": %llu, "
      "%s\"candidates\": [",
      first ? "" : ",\n ", JsonText(disk).c_str(), static_cast<unsigned long long>(r.diskSectors),
      std::string(app::TableKey(f.table)).c_str(),
      static_cast<unsigned long long>(r.unreadableChunks), r.quick ? "\"quick\": true, " : "");
  // Set only after a candidate is printed, so that skipped boot code neither earns a comma nor
  // breaks the line before the closing bracket.
  bool any = false;
  for (const app::Volume& v : f.volumes) {
    if (v.what.kind == app::VolumeKind::BootCode) continue;
    std::fprintf(out,
                 "%s\n  {\"sector\": %llu, \"kind\": \"%s\", \"sectors\": %llu, \"label\": %s, "
                 "\"uuid\": %s, "
                 "\"from_backup\": %s, \"in_table\": %s}",
                 any ? "," : "", static_cast<unsigned long long>(v.what.first),
                 std::string(app::KindKey(v.what.kind)).c_str(),
                 static_cast<unsigned long long>(v.what.sectors), JsonText(v.what.label).c_str(),
                 JsonText(v.what.uuid).c_str(), v.what.fromBackup ? "true" : "false",
                 v.inTable ? "true" : "false");
    any = true;
  }
  std::fprintf(out, "%s]}", any ? "\n " : "");
}

void PrintText(std::FILE* out, const std::string& disk, const app::SearchResult& r) {
  const app::Listing listing = app::MakeListing(r, false);
  std::fprintf(out, "%s: %llu sectors, %s\n%s\n", disk.c_str(),
               static_cast<unsigned long long>(r.diskSectors), listing.table.c_str(),
               listing.header.c_str());
  for (const std::string& line : listing.lines) std::fprintf(out, "%s\n", line.c_str());
  for (const std::string& text : {listing.note, app::Summary(r), app::BootCodeText(r, false, false),
                                  app::UnreadableText(r)}) {
    if (!text.empty()) std::fprintf(out, "%s\n", text.c_str());
  }
}

}  // namespace

int RunList(const Options& options, std::FILE* out, std::FILE* err) {
  // The disks are searched side by side, each on a machine of its own in a thread of its
  // own (as many at once as there are cores), and printed in the order given, each as soon
  // as it and those before it have ended.
  struct Outcome {
    bool done = false;
    std::vector<std::string> errors;  // for stderr, at the disk's turn
    bool failed = false;              // not searched
    app::SearchResult result;
  };
  const size_t n = options.disks.size();
  std::vector<Outcome> outcomes(n);
  std::mutex mutex;
  std::condition_variable ended;
  std::atomic<size_t> next{0};
  // Works on locals and returns its outcome, so no lock is held during the long search.
  const auto search = [&](size_t i) {
    const std::string& disk = options.disks[i];
    Outcome o;
    // Read-only by construction: the disk is opened so, and never journaled.
    storage::DiskOpenResult opened = OpenDisk(disk, true);
    if (!opened.disk) {
      o.errors.push_back(OpenFailure(disk, opened));
      o.failed = true;
      return o;
    }
    // A rescued image is listed through its map, as the screen shows it.
    std::string refusal;
    opened.disk = WithRescueMap(std::move(opened.disk), disk, i == 0 ? options.map : std::string(),
                                o.errors, refusal);
    if (!refusal.empty()) {
      // Replaces whatever notices were gathered, so the refusal stands alone.
      o.errors = {refusal};
      o.failed = true;
      return o;
    }
    pc::Machine machine;
    machine.AttachDisk(std::move(opened.disk));
    program::Run binding(machine);
    o.result = SearchWholeDisk(machine, err, disk, options.quick);
    return o;
  };
  const auto work = [&] {
    // The atomic increment gives each index to exactly one worker; a worker ends when it draws one
    // past the last disk.
    for (size_t i = next++; i < n; i = next++) {
      Outcome o = search(i);
      o.done = true;
      const std::lock_guard lock(mutex);
      outcomes[i] = std::move(o);
      ended.notify_all();
    }
  };
  // hardware_concurrency may return 0 when the count is unknown, hence the 1. Ten disks on 4 cores
  // get 4 threads, three disks on 8 cores get 3.
  const size_t threads = std::min<size_t>(n, std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::thread> workers;
  for (size_t t = 0; threads > 1 && t < threads; ++t) workers.emplace_back(work);
  // For a single thread the work is done right here, so the outcomes are complete before the loop
  // below first waits.
  if (threads <= 1) work();

  int status = 0;
  bool first = true;
  if (options.json) std::fputs("[", out);
  for (size_t i = 0; i < n; ++i) {
    Outcome o;
    {
      std::unique_lock lock(mutex);
      // The condition covers both an outcome that was ready before the wait and a wakeup meant for
      // another disk.
      ended.wait(lock, [&] { return outcomes[i].done; });
      // Moved out under the lock and printed after it is released, so slow output does not hold up
      // the workers.
      o = std::move(outcomes[i]);
    }
    for (const std::string& line : o.errors) std::fprintf(err, "%s\n", line.c_str());
    if (o.failed) {
      status = 1;
      continue;
    }
    const std::string& disk = options.disks[i];
    const app::SearchResult& r = o.result;
    // The listing is still printed, but the status tells a script that parts of the disk could not
    // be read.
    if (r.unreadableChunks > 0) status = 1;
    if (options.json) {
      PrintJson(out, disk, r, first);
    } else {
      if (!first) std::fputs("\n", out);
      PrintText(out, disk, r);
    }
    first = false;
    std::fflush(out);
  }
  if (options.json) std::fputs("]\n", out);
  // Destroying a thread that was not joined would terminate the process, and the workers refer to
  // locals of this function.
  for (std::thread& t : workers) t.join();
  return status;
}

int RunWriteTable(const Options& options, std::FILE* in, std::FILE* out, std::FILE* err) {
  // The last entry is the disk and those before it are start sectors, so OpenDisks gets a copy of
  // the options that lists the disk alone.
  const std::string& disk = options.disks.back();
  Options one = options;
  one.disks = {disk};
  pc::Machine machine;
  const DiskOpening opening = OpenDisks(one, machine);
  if (!opening.ok()) {
    std::fprintf(err, "%s\n", opening.error.c_str());
    return 1;
  }
  for (const std::string& n : opening.notices) std::fprintf(err, "%s\n", n.c_str());
  // Stays 1 unless WritePlan reports success.
  int status = 1;
  {
    program::Run binding(machine);
    const app::SearchResult r = SearchWholeDisk(machine, err, disk);
    // Each SECTOR names the volume found to start there; one from its own primary
    // structure before one known only by a backup.
    std::vector<size_t> chosen;
    for (size_t i = 0; i + 1 < options.disks.size(); ++i) {
      // Relies on the entry having been accepted as a number already, since an empty result must
      // not be dereferenced.
      const uint64_t sector = *SectorNumber(options.disks[i]);
      int best = -1;
      for (size_t k = 0; k < r.findings.volumes.size(); ++k) {
        const app::Volume& v = r.findings.volumes[k];
        if (!app::Markable(v) || v.what.first != sector) continue;
        // If volumes 2, 5 and 7 start at the sector and only 2 is from a backup, best goes from 2
        // to 5 and stays there: among equals the first found is kept.
        if (best < 0 ||
            (r.findings.volumes[static_cast<size_t>(best)].what.fromBackup && !v.what.fromBackup))
          best = static_cast<int>(k);
      }
      if (best < 0) {
        std::fprintf(err, "hdsector: %s: no volume found at sector %llu: nothing written\n",
                     disk.c_str(), static_cast<unsigned long long>(sector));
        return 1;
      }
      chosen.push_back(static_cast<size_t>(best));
    }
    // Any value other than gpt means an MBR.
    const app::TableKind kind =
        options.writeTable == "gpt" ? app::TableKind::Gpt : app::TableKind::Mbr;
    const app::TablePlan plan =
        app::PlanTable(r.findings, chosen, kind, r.diskSectors, app::DiskSectors());
    if (!plan.refusal.empty()) {
      std::fprintf(err, "hdsector: %s: %s: nothing written\n", disk.c_str(), plan.refusal.c_str());
      return 1;
    }
    std::fprintf(out, "%s on %s%s:\n", kind == app::TableKind::Gpt ? "GPT" : "MBR", disk.c_str(),
                 plan.restored ? ", restored from the GPT found" : "");
    for (const std::string& line : app::PlanLines(plan)) std::fprintf(out, "%s\n", line.c_str());
    std::fprintf(out, "Write this table? ");
    if (options.yes) {
      std::fprintf(out, "yes (--yes)\n");
    } else {
      std::fprintf(out, "[y/N] ");
      // The prompt has no newline, so it could sit in the buffer while the answer is awaited.
      std::fflush(out);
      if (!AnswerIsYes(in)) {
        std::fprintf(out, "Nothing written.\n");
        // Declining counts as failure, as a refused plan does, and leaves before the closing
        // notices.
        return 1;
      }
    }
    const std::string failed = app::WritePlan(plan);
    if (failed.empty()) {
      std::fprintf(out, "Table written.\n");
      status = 0;
    } else {
      std::fprintf(err, "hdsector: %s: %s\n", disk.c_str(), failed.c_str());
    }
  }
  // Where the undo journal of the write is.
  for (const std::string& notice : machine.Disk(0)->ClosingNotices())
    std::fprintf(err, "hdsector: %s\n", notice.c_str());
  return status;
}

}  // namespace cli
