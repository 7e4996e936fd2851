/*
 * Copies a disk to an image from the command line, without a screen. RunRescueWithoutScreen
 * attaches the source to a machine of its own, binds it, and hands the job to app::RunRescue with
 * a watch object that prints progress and says when to stop. The signal handler and the watch meet
 * in gStopSignal, which the outcome then carries to the caller. The disk and the image are taken
 * from options.disks by index, so both must be in the list by then.
 */
#include "cli/rescue_run.h"

#include <signal.h>

#include <chrono>
#include <csignal>
#include <string>

#include "app/transfers/rescue.h"
#include "app/transfers/rescue_screen.h"
#include "app/transfers/transfer_progress.h"
#include "cli/disk_opening.h"
#include "pc/machine.h"
#include "program/program.h"
#include "storage/disk_device.h"

namespace cli {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Written by a signal handler, hence the type; 0 means that no stop was asked for.
volatile std::sig_atomic_t gStopSignal = 0;

void NoteStop(int sig) {
  // The first signal wins: SIGINT followed by SIGTERM still ends the process by SIGINT.
  if (gStopSignal == 0) gStopSignal = sig;
}

// The stop signals set a flag the run looks at between reads, for as long as it lives.
class StopSignals {
 public:
  StopSignals() {
    // Cleared before the handlers go in, or a signal left from an earlier run would stop this one
    // at once.
    gStopSignal = 0;
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
      struct sigaction sa {};
      sa.sa_handler = NoteStop;
      sigemptyset(&sa.sa_mask);
      sigaction(kStopSignals[i], &sa, &old_[i]);
    }
  }
  ~StopSignals() {
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
      sigaction(kStopSignals[i], &old_[i], nullptr);
  }
  // A copy's destructor would put the old handlers back while the original is still in use.
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction old_[std::size(kStopSignals)]{};
};

const char* PhaseName(app::RescuePhase phase) {
  switch (phase) {
    case app::RescuePhase::Copying:
      return "copying";
    case app::RescuePhase::Trimming:
      return "trimming";
    case app::RescuePhase::Scraping:
      return "scraping";
    case app::RescuePhase::Retrying:
      return "retrying";
    case app::RescuePhase::Finished:
      break;
  }
  return "finished";
}

// One line on stderr at most once a second.
class ProgressLines : public app::RescueWatch {
 public:
  explicit ProgressLines(std::FILE* err) : err_(err), start_(Clock::now()), last_(start_) {}

  void Progress(const app::RescueMap& map, uint64_t readErrors) override {
    const Clock::time_point now = Clock::now();
    // Sectors the map already held as finished at the first call must not count towards the speed.
    // If it starts with 1000000 and holds 1020480 after 10 seconds, the rate is 20480 * 512 / 10 =
    // 1048576 bytes a second.
    if (!first_) {
      first_ = true;
      startRescued_ = map.Sectors(app::SectorState::Finished);
    }
    // As last_ begins equal to start_, the first line comes a second or more after the start,
    // which also keeps the division by seconds below from meeting zero.
    if (now - last_ < std::chrono::seconds(1)) return;
    last_ = now;
    const uint64_t rescued = map.Sectors(app::SectorState::Finished);
    const uint64_t bad = map.Sectors(app::SectorState::Bad);
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate =
        static_cast<double>(rescued - startRescued_) * storage::kSectorBytes / seconds;
    std::string line =
        std::string("rescue: ") + PhaseName(map.phase) + " pass " + std::to_string(map.pass) +
        " at " + app::ByteSizeText(map.position * storage::kSectorBytes) + "; rescued " +
        app::ByteSizeText(rescued * storage::kSectorBytes) + ", bad " +
        app::ByteSizeText(bad * storage::kSectorBytes) + " in " +
        std::to_string(map.Runs(app::SectorState::Bad)) + " areas, " + std::to_string(readErrors) +
        " read errors, " + app::ByteSizeText(static_cast<uint64_t>(rate)) + "/s";
    const uint64_t left = map.total() - rescued - bad;
    // With nothing rescued yet in this run the rate is 0 and would be divided by, so no time is
    // given.
    if (rate > 0 && left > 0) {
      line += ", " + app::DurationText(static_cast<double>(left) * storage::kSectorBytes / rate) +
              " left";
    }
    std::fprintf(err_, "%s\n", line.c_str());
    std::fflush(err_);
  }
  bool StopAsked() override { return gStopSignal != 0; }

 private:
  using Clock = std::chrono::steady_clock;
  std::FILE* err_;
  // start_ must stay declared before last_: members are initialized in this order, and the
  // constructor copies start_ into last_.
  Clock::time_point start_, last_;
  bool first_ = false;
  uint64_t startRescued_ = 0;
};

}  // namespace

DiskOpening OpenRescueDisk(const Options& options, pc::Machine& machine) {
  DiskOpening result;
  const std::string& path = options.disks[0];
  // Read-only whatever options.readOnly says, and without the journal and rescue map that
  // OpenDisks puts around a disk.
  storage::DiskOpenResult opened = OpenDisk(path, true);
  if (!opened.disk) {
    result.error = OpenFailure(path, opened);
  } else if (opened.disk->SectorCount() == 0) {
    result.error = "hdsector: " + path + ": holds no whole 512-byte sector";
  } else {
    for (const std::string& n : opened.notices) result.notices.push_back("hdsector: " + n);
    machine.AttachDisk(std::move(opened.disk));
  }
  return result;
}

app::RescueJob RescueJobFor(const Options& options) {
  app::RescueJob job;
  job.image = options.disks[1];
  job.map = options.disks.size() > 2 ? options.disks[2] : job.image + ".map";
  job.retries = options.retries;
  return job;
}

RescueRunOutcome RunRescueWithoutScreen(const Options& options, std::FILE* out, std::FILE* err) {
  RescueRunOutcome result;
  pc::Machine machine;
  const DiskOpening opened = OpenRescueDisk(options, machine);
  if (!opened.ok()) {
    std::fprintf(err, "%s\n", opened.error.c_str());
    result.status = 2;
    return result;
  }
  for (const std::string& n : opened.notices) std::fprintf(err, "%s\n", n.c_str());
  const app::RescueJob job = RescueJobFor(options);

  app::RescueOutcome outcome;
  {
    program::Run binding(machine);
    StopSignals signals;
    ProgressLines lines(err);
    outcome = app::RunRescue(job, lines);
    // A signal that comes too late to stop the rescue leaves this 0, and the usual exit status
    // stands.
    result.endingSignal = outcome.end == app::RescueEnd::Stopped ? gStopSignal : 0;
  }
  std::fputs(machine.dosFiles().StderrText().c_str(), err);
  if (outcome.end == app::RescueEnd::Refused) {
    std::fprintf(err, "hdsector: --rescue: %s\n", outcome.message.c_str());
    result.status = 2;
    return result;
  }
  std::fprintf(out, "%s\n", app::RescueSummary(outcome).c_str());
  // Ending the process by a signal does not flush stdio, so the summary has to go out here.
  std::fflush(out);
  result.status = app::RescueExitStatus(outcome);
  return result;
}

}  // namespace cli
