// Server mode through the real binaries: a kolamo server driven by kolamo-signal. Each test has
// a runtime folder of its own, so its events are its own: the tests run side by side and beside
// a server of the user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/futex.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "e2e/image_magick.h"
#include "platform/posix/event_segment.h"
#include "platform/posix/event_table.h"
#include "platform/posix/posix_platform.h"
#include "support/posix/spawn.h"
#include "support/private_runtime_folder.h"
#include "support/run_process.h"
#include "support/x_desktop.h"

// Starts the real server binary as a child process, drives it through the separate signal binary
// or by setting its named events directly, and judges it by exit codes and the exact text it
// prints. A background thread drains the child's output into a shared string, so a test can wait
// for a given line instead of sleeping. The usual order is to create pictures, spawn the server,
// wait until it is ready, trigger runs, wait for each statistics line, terminate it, and only then
// check the complete output. Server and signal commands meet only through events found by name, so
// both must inherit the same environment. The last tests cover the signal command by itself and
// the handing of a wallpaper to a faked desktop program.
extern char** environ;

namespace kolamo::testing {
namespace {

constexpr int kWaitMs = 20000;  // hang guards only

// The signal command is expected in the same directory as the server binary.
std::string signalBinary() {
  return std::filesystem::path(KOLAMO_BINARY).parent_path().string() + "/kolamo-signal";
}

// Runs one signal command to its end and returns its exit code and output. Inside this namespace
// the name hides the C library's signal(), which is why system calls here are written with a
// leading ::.
ProcessResult signal(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> all{signalBinary()};
  all.insert(all.end(), args.begin(), args.end());
  return runProcess(all, cwd, 30);
}

// Counts occurrences that do not overlap, since the search resumes behind each match: "aa" is
// found twice in "aaaa". The needle must not be empty, or the position would never advance.
size_t countOf(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

// The server's totals run on from one run to the next, so the argument is the sum so far and not
// the count of the latest run. After two runs of one picture each the line starts with "2 total
// pictures read".
std::string statsLine(int read) {
  return std::to_string(read) +
         " total pictures read, 0 dupes, 0 blank, 0 flipped, 0 files failed/discarded\n";
}

// A kolamo process whose output is collected as it comes; killed if still running at the end.
class Server {
 public:
  Server(const std::vector<std::string>& args, const std::string& cwd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    std::vector<std::string> all{KOLAMO_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    SpawnRequest request;
    request.args = all;
    request.cwd = cwd;
    request.outputFd = fds[1];
    pid_ = spawnProcess(request);
    ::close(fds[1]);
    reader_ = std::thread([this, fd = fds[0]] { collect(fd); });
  }

  ~Server() {
    // A process already reaped by waitExit() must not be signalled again, because its pid may
    // belong to another process by now.
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    // The thread uses the mutex, the condition and the string of this object, so it has to end
    // before they are destroyed. This also covers the path where waitExit() killed the process and
    // returned without joining.
    if (reader_.joinable()) reader_.join();
  }

  bool started() const { return pid_ > 0; }

  std::string output() {
    // Returns a copy, since the reader may append to the string as soon as the lock is released.
    std::lock_guard<std::mutex> guard(mutex_);
    return out_;
  }

  // True once the output holds `needle` at least `times` times; false after the bound.
  bool waitFor(const std::string& needle, size_t times = 1, int ms = kWaitMs) {
    std::unique_lock<std::mutex> guard(mutex_);
    // The condition is checked before the first wait, so text that arrived earlier counts too.
    // Each check searches the whole output, which also finds a needle that was split over two
    // reads.
    return changed_.wait_for(guard, std::chrono::milliseconds(ms),
                             [&] { return countOf(out_, needle) >= times; });
  }

  // The server has reset its events and waits for the first trigger: its output is written only
  // when it begins to wait, so the last creation line is seen after the resets.
  bool waitReady() { return waitFor("Creating event handle KOLAMO_EVENT_TERMINATE\n"); }

  // The exit status byte, or -1000 when the process had to be killed.
  int waitExit(int ms = kWaitMs) {
    // A steady clock keeps the bound right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child still runs, so the loop polls every 5 ms
    // until it ends or the deadline passes.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        exited_ = true;
        return -1000;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    exited_ = true;
    // Joining the reader here means that output() called after a normal exit holds everything the
    // server wrote, including its last lines.
    if (reader_.joinable()) reader_.join();
    // Death by a signal has no exit status and gives -1000 as well, a value no exit status byte
    // can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
  }

 private:
  // Runs on the reader thread until the pipe ends. The lock is taken only after a read has
  // returned, so a silent server never blocks output() or waitFor().
  void collect(int fd) {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      // Zero means that every write end is closed, normally because the server has ended.
      if (n <= 0) break;
      std::lock_guard<std::mutex> guard(mutex_);
      out_.append(buf, static_cast<size_t>(n));
      changed_.notify_all();
    }
    ::close(fd);
  }

  pid_t pid_ = -1;
  bool exited_ = false;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string out_;
};

class ServerMode : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(signal({"reset"}, dir.path()).exitCode, 0);
    std::filesystem::create_directories(pictures());
  }

  std::string pictures() const { return dir.file("pictures"); }

  // Solid-colour PNG pictures named after their colour, from ImageMagick.
  void makePictures(std::initializer_list<const char*> colours, const std::string& size) {
    for (const char* colour : colours) {
      const std::string path = pictures() + "/" + colour + ".png";
      const ProcessResult r = runProcess(
          {imageMagickConvert(), "-size", size, std::string("xc:") + colour, path}, dir.path());
      ASSERT_EQ(r.exitCode, 0) << r.out;
    }
  }

  std::vector<std::string> serverArgs(std::vector<std::string> more) const {
    std::vector<std::string> args{"Server", "path=" + pictures(), "outwidth=64", "outheight=48"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  // Triggers a run and waits for its completion in one command. The statistics line may still be
  // on its way through the pipe when this returns, so callers wait for it separately.
  int run() { return signal({"run", "--timeout", std::to_string(kWaitMs)}, dir.path()).exitCode; }

  PrivateRuntimeFolder runtime;
  TempDir dir;
};

// The first wait uses up the completion, so a second one with a short limit has to time out with
// exit code 1. That shows one trigger gives one completion and that it does not stay set.
TEST_F(ServerMode, OneTriggerRunsOnceAndCompletesOnce) {
  makePictures({"red", "blue"}, "40x30");
  Server server(serverArgs({}), dir.path());
  ASSERT_TRUE(server.started());
  ASSERT_TRUE(server.waitReady()) << server.output();
  ASSERT_EQ(signal({"trigger"}, dir.path()).exitCode, 0);
  EXPECT_EQ(signal({"wait-complete", "--timeout", std::to_string(kWaitMs)}, dir.path()).exitCode,
            0);
  ASSERT_TRUE(server.waitFor(statsLine(1))) << server.output();
  const ProcessResult again = signal({"wait-complete", "--timeout", "300"}, dir.path());
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(again.out, "kolamo-signal: timed out after 300 ms waiting for KOLAMO_EVENT_COMPLETE\n");
  EXPECT_EQ(countOf(server.output(), "Chose #"), 1u);
  EXPECT_EQ(countOf(server.output(), " total pictures read"), 1u);
  ASSERT_EQ(signal({"terminate"}, dir.path()).exitCode, 0);
  EXPECT_EQ(server.waitExit(), 0);
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // that the output begins with this text.
  EXPECT_EQ(server.output().rfind("Scanning " + pictures() +
                                      "...\n\n2 files found. (0 skipped)\n"
                                      "Creating event handle KOLAMO_EVENT_TRIGGER\n"
                                      "Creating event handle KOLAMO_EVENT_COMPLETE\n"
                                      "Creating event handle KOLAMO_EVENT_TERMINATE\n"
                                      "Chose #",
                                  0),
            0u)
      << server.output();
}

TEST_F(ServerMode, StatisticsAddUpOverRuns) {
  makePictures({"red", "blue", "lime"}, "40x30");
  Server server(serverArgs({}), dir.path());
  ASSERT_TRUE(server.waitReady()) << server.output();
  EXPECT_EQ(run(), 0);
  ASSERT_TRUE(server.waitFor(statsLine(1))) << server.output();
  EXPECT_EQ(run(), 0);
  ASSERT_TRUE(server.waitFor(statsLine(2))) << server.output();
  ASSERT_EQ(signal({"terminate"}, dir.path()).exitCode, 0);
  EXPECT_EQ(server.waitExit(), 0);
  EXPECT_EQ(countOf(server.output(), " total pictures read"), 2u) << server.output();
}

// The delay of 1500 ms holds the first run open while the event is set three more times. An event
// is either set or not, so the three requests merge into one: four triggers give two runs and a
// total of 2.
TEST_F(ServerMode, TriggersDuringARunRequestOneFurtherRun) {
  makePictures({"red", "blue"}, "40x30");
  Server server(serverArgs({"filedelay=1500"}), dir.path());
  ASSERT_TRUE(server.waitReady()) << server.output();
  ASSERT_EQ(signal({"trigger"}, dir.path()).exitCode, 0);
  // The first picture's delay has begun: the run is under way.
  ASSERT_TRUE(server.waitFor("Draw at:")) << server.output();
  // Set from here rather than by three companion processes, which on a loaded machine may not
  // all start within the run.
  PosixPlatform platform;
  auto trigger = platform.createEvent("KOLAMO_EVENT_TRIGGER", false, false);
  ASSERT_NE(trigger, nullptr);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(trigger->set());
  ASSERT_TRUE(server.waitFor(statsLine(2))) << server.output();
  // A third run, had the triggers counted up, would show its choice at once.
  EXPECT_FALSE(server.waitFor("Chose #", 3, 1000)) << server.output();
  ASSERT_EQ(signal({"terminate"}, dir.path()).exitCode, 0);
  EXPECT_EQ(server.waitExit(), 0);
}

// Between runs the server ends with the code the runs left: 99 once a mosaic filled the output.
TEST_F(ServerMode, TerminateWhileIdleEndsWithTheErrorCode) {
  makePictures({"red"}, "40x30");
  struct Case {
    std::vector<std::string> options;
    int exitCode;
  };
  // The same single picture is used twice: the plain run leaves 0, the mosaic run leaves 99.
  const std::array<Case, 2> cases{{{{}, 0}, {{"mosaic", "minmosaicx=8", "minmosaicy=6"}, 99}}};
  for (const Case& c : cases) {
    Server server(serverArgs(c.options), dir.path());
    ASSERT_TRUE(server.waitReady()) << server.output();
    EXPECT_EQ(run(), 0);
    ASSERT_TRUE(server.waitFor(statsLine(1))) << server.output();
    ASSERT_EQ(signal({"terminate"}, dir.path()).exitCode, 0);
    EXPECT_EQ(server.waitExit(), c.exitCode) << server.output();
    // Both cases use the same runtime folder and so the same events; they are reset before the
    // next server starts.
    ASSERT_EQ(signal({"reset"}, dir.path()).exitCode, 0);
  }
}

// Termination is set while the first picture's delay runs. The server must then end with 255 after
// one choice, with neither a statistics line nor a completion.
TEST_F(ServerMode, TerminateDuringAMosaicEndsAtTheNextAttemptWithoutCompletion) {
  makePictures({"red", "blue", "lime", "yellow"}, "40x10");
  PosixPlatform platform;
  auto complete = platform.createEvent("KOLAMO_EVENT_COMPLETE", false, false);
  ASSERT_NE(complete, nullptr);
  Server server(serverArgs({"mosaic", "minmosaicx=8", "minmosaicy=6", "filedelay=1500"}),
                dir.path());
  ASSERT_TRUE(server.waitReady()) << server.output();
  ASSERT_EQ(signal({"trigger"}, dir.path()).exitCode, 0);
  ASSERT_TRUE(server.waitFor("Draw at:")) << server.output();
  // Set from here: it must land within the picture's delay, before the next attempt.
  auto terminate = platform.createEvent("KOLAMO_EVENT_TERMINATE", true, false);
  ASSERT_NE(terminate, nullptr);
  ASSERT_TRUE(terminate->set());
  EXPECT_EQ(server.waitExit(), 255) << server.output();
  const std::string out = server.output();
  EXPECT_EQ(countOf(out, "Chose #"), 1u) << out;
  EXPECT_EQ(countOf(out, " total pictures read"), 0u) << out;
  std::array<NamedEvent*, 1> events{complete.get()};
  size_t index = 0;
  // A time-out of 0 only polls. The server has already exited, so a completion not set by now
  // cannot come later.
  EXPECT_EQ(platform.waitForAny(events, 0, index), WaitResult::timeout);
}

// Needs no trigger: the server ends by itself, so the whole output can be compared. The event
// lines before the error show that the events are created first.
TEST_F(ServerMode, NoPicturesEndsWith10AfterCreatingTheEvents) {
  const ProcessResult r = runKolamo(serverArgs({}), dir.path(), 30);
  EXPECT_EQ(r.exitCode, 10);
  EXPECT_EQ(r.out, "Scanning " + pictures() +
                       "...\n\n0 files found. (0 skipped)\n"
                       "Creating event handle KOLAMO_EVENT_TRIGGER\n"
                       "Creating event handle KOLAMO_EVENT_COMPLETE\n"
                       "Creating event handle KOLAMO_EVENT_TERMINATE\n"
                       "That's an error.\n");
}

// With two pictures and three runs the expected order is blue (#0), red (#1), the restart message,
// then blue again. The positions of these lines in the output are compared to prove it.
TEST_F(ServerMode, UsedPicturesAreSkippedUntilTheListIsExhausted) {
  makePictures({"blue", "red"}, "40x30");
  Server server(serverArgs({"firstfile"}), dir.path());
  ASSERT_TRUE(server.waitReady()) << server.output();
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(run(), 0);
    ASSERT_TRUE(server.waitFor(statsLine(i))) << server.output();
  }
  ASSERT_EQ(signal({"terminate"}, dir.path()).exitCode, 0);
  EXPECT_EQ(server.waitExit(), 0);
  const std::string out = server.output();
  const std::string blue = "Chose #0: " + pictures() + "/blue.png\n";
  const std::string red = "Chose #1: " + pictures() + "/red.png\n";
  const size_t first = out.find(blue);
  const size_t second = out.find(red);
  const size_t restart = out.find("List exhausted - restarting\n");
  // Searching from one past the first match finds the second choice of the same picture.
  const size_t third = out.find(blue, first + 1);
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_LT(first, out.find(statsLine(1)));
  EXPECT_LT(out.find(statsLine(1)), second) << out;
  EXPECT_LT(second, restart) << out;
  EXPECT_LT(out.find(statsLine(2)), restart) << out;
  EXPECT_LT(restart, third) << out;
  // A missing text has the position npos, the largest size_t, which would pass the comparison
  // above as "later". The last link of the chain therefore needs a check of its own.
  EXPECT_NE(third, std::string::npos) << out;
  EXPECT_EQ(countOf(out, "List exhausted - restarting\n"), 1u) << out;
}

// A trigger that no server would see says so: before the server, beside a client waiting for a
// completion that will never come (which holds TRIGGER and COMPLETE, but never TERMINATE), and
// after the server ended.
TEST_F(ServerMode, ATriggerWithoutAServerSaysSo) {
  makePictures({"red"}, "40x30");
  const std::string lost = "kolamo-signal: no server holds the events; the trigger is lost\n";
  const ProcessResult before = signal({"trigger"}, dir.path());
  EXPECT_EQ(before.exitCode, 4);
  EXPECT_EQ(before.out, lost);
  {
    PosixPlatform platform;
    auto trigger = platform.createEvent("KOLAMO_EVENT_TRIGGER", false, false);
    auto complete = platform.createEvent("KOLAMO_EVENT_COMPLETE", false, false);
    ASSERT_TRUE(trigger && complete);
    EXPECT_EQ(signal({"trigger"}, dir.path()).exitCode, 4);
  }
  Server server(serverArgs({}), dir.path());
  ASSERT_TRUE(server.waitReady()) << server.output();
  const ProcessResult seen = signal({"trigger"}, dir.path());
  EXPECT_EQ(seen.exitCode, 0) << seen.out;
  EXPECT_EQ(seen.out, "");
  ASSERT_TRUE(server.waitFor(statsLine(1))) << server.output();
  ASSERT_EQ(signal({"terminate"}, dir.path()).exitCode, 0);
  EXPECT_EQ(server.waitExit(), 0);
  const ProcessResult after = signal({"trigger"}, dir.path());
  EXPECT_EQ(after.exitCode, 4);
  EXPECT_EQ(after.out, lost);
}

// Under nodupes one picture is drawn and then only ever found again as a copy of itself: each
// run ends once the restarted list runs out again, with a line for the picture and one for its
// copy, instead of restarting for ever.
TEST_F(ServerMode, ARunOfCopiesOnlyEndsAtTheSecondExhaustion) {
  makePictures({"red"}, "40x30");
  const std::string map = dir.file("live.map");
  Server server(serverArgs({"mosaic", "nodupes", "noscale", "map=" + map}), dir.path());
  ASSERT_TRUE(server.waitReady()) << server.output();
  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(run(), 0) << server.output();
    ASSERT_TRUE(server.waitFor(" total pictures read", size_t(i))) << server.output();
  }
  ASSERT_EQ(signal({"terminate"}, dir.path()).exitCode, 0);
  EXPECT_EQ(server.waitExit(), 0);
  const std::string out = server.output();
  EXPECT_EQ(countOf(out, "No more images to choose from! Going with what we have.\n"), 3u) << out;
  EXPECT_EQ(countOf(out, "Found duplicate image at 0,0 (40x30), not re-drawing.\n"), 3u) << out;
  std::ifstream in(map, std::ios::binary);
  const std::string lines((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(countOf(lines, "\r\n"), 6u) << lines;
}

// Another local user can create a name in /dev/shm before the user does; nobody else can create
// one in the user's runtime folder. A file there with the wrong mode stands for theirs.
TEST_F(ServerMode, ASegmentPlantedInSharedMemoryStopsOnlyAServerWithoutARuntimeFolder) {
  const std::string scope = "planted" + std::to_string(::getpid());
  const std::string planted = "/dev/shm/kolamo-events-" + std::to_string(::geteuid()) + "-" + scope;
  const int fd = ::open(planted.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << planted;
  // Not empty, or it would pass for one this user has just begun to create.
  ASSERT_EQ(::write(fd, "x", 1), 1);
  ::fchmod(fd, 0644);
  ::close(fd);
  struct Case {
    std::string runtimeFolder;
    int exitCode;
  };
  const std::array<Case, 2> cases{{{runtime.path(), 10}, {"", 50}}};
  for (const Case& c : cases) {
    const std::vector<std::string> env{"XDG_RUNTIME_DIR=" + c.runtimeFolder,
                                       "KOLAMO_TEST_EVENT_SCOPE=" + scope};
    std::vector<std::string> args{KOLAMO_BINARY};
    for (const std::string& a : serverArgs({})) args.push_back(a);
    const ProcessResult server = runProcess(args, dir.path(), 30, env);
    EXPECT_EQ(server.exitCode, c.exitCode) << c.runtimeFolder << "\n" << server.out;
    const ProcessResult client = runProcess({signalBinary(), "reset"}, dir.path(), 30, env);
    EXPECT_EQ(client.exitCode, c.exitCode == 50 ? 3 : 0) << c.runtimeFolder << "\n" << client.out;
    if (c.exitCode != 50) continue;
    // Both name the object and what is wrong with it.
    const std::string why = planted + " is open to other users: mode 0644, not 0600";
    EXPECT_NE(
        server.out.find("## Error - could not create the server event KOLAMO_EVENT_TRIGGER (" +
                        why + ") - fatal error.\n"),
        std::string::npos)
        << server.out;
    EXPECT_EQ(client.out,
              "kolamo-signal: cannot open the event KOLAMO_EVENT_TRIGGER (" + why + ")\n");
  }
  ::unlink(planted.c_str());
}

// Another process keeps the events' lock (stopped or stuck while holding it): every command
// still ends, a timed one at its time-out, the others after the lock's patience.
TEST_F(ServerMode, ALockKeptByAnotherProcessEndsEveryCommand) {
  makePictures({"red"}, "40x30");
  int locked[2];
  ASSERT_EQ(::pipe(locked), 0);
  const pid_t keeper = ::fork();
  if (keeper == 0) {
    auto table = EventTable::shared();
    const char one = 1;
    if (!table || !table->lock() || ::write(locked[1], &one, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(keeper, 0);
  char byte = 0;
  const bool holding = ::read(locked[0], &byte, 1) == 1;
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out;
  };
  const std::array<Case, 3> cases{{
      {{signalBinary(), "wait-complete", "--timeout", "300"},
       1,
       "kolamo-signal: timed out after 300 ms opening KOLAMO_EVENT_COMPLETE\n"},
      {{signalBinary(), "trigger"},
       3,
       "kolamo-signal: cannot open the event KOLAMO_EVENT_TRIGGER (the lock of " + runtime.path() +
           "/kolamo-events has been held for 5 s by process " + std::to_string(keeper) +
           ", which is asleep)\n"},
      {{KOLAMO_BINARY, "Server", "path=" + pictures(), "outwidth=64", "outheight=48"}, 50, ""},
  }};
  for (const Case& c : cases) {
    if (!holding) break;
    const ProcessResult r = runProcess(c.args, dir.path(), 60);
    EXPECT_FALSE(r.timedOut) << c.args[1];
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[1] << "\n" << r.out;
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, c.out);
    }
  }
  ::kill(keeper, SIGKILL);
  ::waitpid(keeper, nullptr, 0);
  ::close(locked[0]);
  ::close(locked[1]);
  ASSERT_TRUE(holding);
  EXPECT_EQ(signal({"reset"}, dir.path()).exitCode, 0) << "usable again once it is gone";
}

// A process that takes the events' lock, wakes the waiters (as a set does) and stops itself, as
// a client stopped with Ctrl-Z or in a debugger would keep it. Returns once it is stopped; -1
// when it could not be started or did not get the lock.
pid_t stoppedLockKeeper() {
  const pid_t keeper = ::fork();
  if (keeper == 0) {
    const EventSegment segment = mapEventSegment();
    if (segment.table == nullptr) ::_exit(1);
    EventTable table(segment);
    if (!table.lock()) ::_exit(1);
    ::syscall(SYS_futex, &segment.table->wakeSequence, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
    ::raise(SIGSTOP);
    ::_exit(0);
  }
  int status = 0;
  if (keeper < 0 || ::waitpid(keeper, &status, WUNTRACED) != keeper || !WIFSTOPPED(status)) {
    return -1;
  }
  return keeper;
}

void endKeeper(pid_t keeper) {
  if (keeper <= 0) return;
  ::kill(keeper, SIGKILL);
  ::waitpid(keeper, nullptr, 0);
}

// The last line of `out` that begins with "## ", or "" when there is none.
std::string lastErrorLine(const std::string& out) {
  const size_t at = out.rfind("## ");
  return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) + 1 - at);
}

// A stopped lock owner is waited for as long as the lock's patience, then the server says why
// and ends with 50; it never takes the failed wait for TERMINATE. Between runs the wait fails;
// during a run (the picture's delay) the completion cannot be set, or, when the keeper comes
// late, the wait after it fails.
TEST_F(ServerMode, AStoppedLockOwnerEndsTheServerWith50AndSaysWhy) {
  makePictures({"red", "blue"}, "40x30");
  const std::string kept =
      "the lock of " + runtime.path() + "/kolamo-events has been held for 5 s by process ";
  {
    Server server(serverArgs({"mosaic"}), dir.path());
    ASSERT_TRUE(server.waitReady()) << server.output();
    ASSERT_EQ(run(), 0);
    ASSERT_TRUE(server.waitFor(" total pictures read")) << server.output();
    const pid_t keeper = stoppedLockKeeper();
    ASSERT_GT(keeper, 0);
    const int code = server.waitExit();
    endKeeper(keeper);
    EXPECT_EQ(code, 50) << server.output();
    EXPECT_EQ(lastErrorLine(server.output()), "## Error - waiting for the server events failed (" +
                                                  kept + std::to_string(keeper) +
                                                  ", which is stopped) - fatal error.\n")
        << server.output();
    ASSERT_EQ(signal({"reset"}, dir.path()).exitCode, 0);
  }
  {
    Server server(serverArgs({"filedelay=3000"}), dir.path());
    ASSERT_TRUE(server.waitReady()) << server.output();
    ASSERT_EQ(signal({"trigger"}, dir.path()).exitCode, 0);
    ASSERT_TRUE(server.waitFor("Draw at:")) << server.output();
    const pid_t keeper = stoppedLockKeeper();
    ASSERT_GT(keeper, 0);
    const int code = server.waitExit();
    endKeeper(keeper);
    EXPECT_EQ(code, 50) << server.output();
    const std::string line = lastErrorLine(server.output());
    const std::string cause =
        "(" + kept + std::to_string(keeper) + ", which is stopped) - fatal error.\n";
    EXPECT_TRUE(line == "## Error - setting KOLAMO_EVENT_COMPLETE failed " + cause ||
                line == "## Error - waiting for the server events failed " + cause)
        << server.output();
  }
}

// The user's own server runs with the events of the user's runtime folder while the whole set
// of server tests runs: it sees none of their triggers, and they none of its completions.
TEST(BesideAUsersServer, TheServerTestsLeaveItsEventsAlone) {
  PrivateRuntimeFolder usersFolder;
  TempDir dir;
  const std::string pictures = dir.file("pictures");
  std::filesystem::create_directories(pictures);
  const ProcessResult made = runProcess(
      {imageMagickConvert(), "-size", "40x30", "xc:teal", pictures + "/teal.png"}, dir.path());
  ASSERT_EQ(made.exitCode, 0) << made.out;
  Server users({"Server", "path=" + pictures, "outwidth=64", "outheight=48"}, dir.path());
  ASSERT_TRUE(users.waitReady()) << users.output();

  const ProcessResult suite = runProcess({std::filesystem::read_symlink("/proc/self/exe").string(),
                                          "--gtest_filter=ServerMode.*:ServerSignalCommand.*"},
                                         dir.path(), 280);
  EXPECT_EQ(suite.exitCode, 0) << suite.out;
  EXPECT_NE(suite.out.find("[  PASSED  ]"), std::string::npos) << suite.out;
  EXPECT_EQ(countOf(users.output(), "Chose #"), 0u) << users.output();

  // The user's own signals still reach it.
  EXPECT_EQ(signal({"run", "--timeout", std::to_string(kWaitMs)}, dir.path()).exitCode, 0);
  ASSERT_TRUE(users.waitFor(statsLine(1))) << users.output();
  ASSERT_EQ(signal({"terminate"}, dir.path()).exitCode, 0);
  EXPECT_EQ(users.waitExit(), 0) << users.output();
  EXPECT_EQ(countOf(users.output(), "Chose #"), 1u) << users.output();
}

TEST(ServerSignalCommand, ReportsUsageErrorsAndTimeOuts) {
  PrivateRuntimeFolder runtime;
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out;
  };
  const std::string tryHelp = "Try 'kolamo-signal --help'.\n";
  const std::array<Case, 7> cases{{
      {{}, 2, "kolamo-signal: missing command\n" + tryHelp},
      {{"start"}, 2, "kolamo-signal: unknown command\n" + tryHelp},
      {{"run", "--timeout"},
       2,
       "kolamo-signal: --timeout needs a number of milliseconds\n" + tryHelp},
      {{"run", "--timeout", "-5"},
       2,
       "kolamo-signal: --timeout needs a number of milliseconds\n" + tryHelp},
      {{"trigger", "--timeout", "5"}, 2, "kolamo-signal: unexpected argument\n" + tryHelp},
      {{"--version", "run"}, 2, "kolamo-signal: unexpected argument\n" + tryHelp},
      {{"wait-complete", "--timeout", "50"},
       1,
       "kolamo-signal: timed out after 50 ms waiting for KOLAMO_EVENT_COMPLETE\n"},
  }};
  for (const Case& c : cases) {
    const ProcessResult r = signal(c.args, dir.path());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    EXPECT_EQ(r.out, c.out);
  }
  const ProcessResult help = signal({"--help"}, dir.path());
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("Usage: kolamo-signal COMMAND [--timeout MS]\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("Exit codes: 0 done, 1 timed out, 2 usage error, 3 events unavailable,\n"
                          "4 no server holds the events (trigger: the trigger would be lost).\n"),
            std::string::npos)
      << help.out;
  EXPECT_NE(help.out.find("  --version "), std::string::npos) << help.out;
}

TEST(ServerSignalCommand, VersionIsTheProjectsVersion) {
  TempDir dir;
  const ProcessResult r = signal({"--version"}, dir.path());
  EXPECT_EQ(r.exitCode, 0);
  // KOLAMO_VERSION is a string literal joined to its neighbours at compile time, so the expected
  // text follows the build's version.
  EXPECT_EQ(r.out, "kolamo-signal " KOLAMO_VERSION "\n");
}

}  // namespace
}  // namespace kolamo::testing

namespace kolamo::testing {
namespace {

// No output file is written in server mode: every run hands the desktop the file the output
// path holds, under a name the desktop has not shown, and says so.
TEST_F(ServerMode, EveryRunNamesTheWallpaperToTheDesktopAgain) {
  KOLAMO_SKIP_WITHOUT_XVFB();
  makePictures({"red", "blue"}, "40x30");
  dir.write("wall.bmp", "whatever the file holds");
  // pcmanfm-qt takes the picture only from its running desktop, whose window is on the display,
  // and keeps it in its settings.
  const std::string settings = dir.file("config/pcmanfm-qt/default");
  std::filesystem::create_directories(settings);
  dir.write("bin/pcmanfm-qt", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + dir.file("calls") +
                                  "'\nprintf '[Desktop]\\nWallpaper=%s\\n' \"${1#*=}\" > '" +
                                  settings + "/settings.conf'\n");
  std::filesystem::permissions(dir.file("bin/pcmanfm-qt"), std::filesystem::perms::owner_all);
  const std::string path = dir.file("bin") + ":" + std::getenv("PATH");
  EnvironmentVariable programs("PATH", path.c_str());
  EnvironmentVariable desktop("XDG_CURRENT_DESKTOP", "LXQt");
  EnvironmentVariable config("XDG_CONFIG_HOME", dir.file("config").c_str());
  XvfbSession xvfb;
  ASSERT_TRUE(xvfb.start("320x240x24")) << xvfb.error();
  EnvironmentVariable display("DISPLAY", xvfb.display().c_str());
  ::Display* x = XOpenDisplay(nullptr);
  ASSERT_NE(x, nullptr);
  showDesktopWindow(x, "pcmanfm-qt", 0, 0, 320, 240);
  Server server(serverArgs({"background", "outfile=wall.bmp"}), dir.path());
  ASSERT_TRUE(server.started());
  ASSERT_TRUE(server.waitReady()) << server.output();
  const std::string line = "Wallpaper set on LXQt: " + dir.file("wall.bmp") + "\n";
  ASSERT_EQ(run(), 0);
  ASSERT_TRUE(server.waitFor(line, 1)) << server.output();
  ASSERT_EQ(run(), 0);
  ASSERT_TRUE(server.waitFor(line, 2)) << server.output();
  ASSERT_EQ(signal({"terminate"}, dir.path()).exitCode, 0);
  EXPECT_EQ(server.waitExit(), 0);
  std::istringstream calls(dir.read("calls"));
  std::vector<std::string> names;
  for (std::string l; std::getline(calls, l);) names.push_back(l.substr(l.find('=') + 1));
  ASSERT_EQ(names.size(), 2u);
  EXPECT_NE(names[0], names[1]);
  EXPECT_FALSE(std::filesystem::exists(names[0]));
  EXPECT_EQ(dir.read(names[1].substr(dir.path().size() + 1)), "whatever the file holds");
  XCloseDisplay(x);
}

}  // namespace
}  // namespace kolamo::testing
