// Named events with kernel-event semantics, within one process and across processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/event_segment.h"
#include "platform/posix/event_table.h"
#include "platform/posix/posix_platform.h"
#include "support/private_runtime_folder.h"

namespace kolamo {
namespace {

constexpr int kBoundMs = 10000;  // a hang guard for loaded machines, not a speed goal

// Names of the test's own: forked children of one test share its table.
std::string uniqueName(const std::string& what) {
  // The name holds the pid of the process that calls this, so a child calling it would get another
  // name than its parent. Names meant for a child are therefore made before the fork and captured
  // by value.
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return "KOLAMO_TEST_" + std::to_string(::getpid()) + "_" + test->name() + "_" + what;
}

// What a child's wait came to, as its exit status.
enum ChildStatus { kSignalled = 0, kTimedOut = 1, kFailed = 2, kNoEvent = 3 };

// Anything but a signal or a time-out counts as failed. kNoEvent is not given here: children
// return it themselves when they could not open or set their event.
int statusOf(WaitResult r) {
  return r == WaitResult::signalled ? kSignalled : r == WaitResult::timeout ? kTimedOut : kFailed;
}

// The child's exit code, or -1 after killing it when it has not ended within `ms`.
int waitChild(pid_t pid, int ms) {
  // The pid must belong to a child that has not been reaped yet, because the result comes from
  // reaping it here.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    // After the kill a blocking waitpid collects the child, so a timed-out child does not stay
    // behind as a zombie.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A child ended by a signal has no exit code and gives -1 too, which no ChildStatus uses.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reaps the child when it has ended, and its exit status is lost with that: use waitChild instead
// where the status matters.
bool stillRunning(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == 0;
}

// Returns only once the child is reaped, so whatever it held is held by a dead process from here
// on. SIGKILL also ends a child that is stopped.
void killChild(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Gives each test a private runtime folder, a platform in it and a list of forked children. The
// parent and its children meet in the table of events, which they find by name, and children
// report back by exit status or through a pipe.
class NamedEvents : public ::testing::Test {
 protected:
  // A child left behind by a failed assertion would wait forever, or hold the lock that every
  // process of the user shares: whatever has not been reaped is killed.
  void TearDown() override {
    // waitpid gives 0 only for a child that still runs. For one reaped during the test it gives
    // -1, so no signal goes to a number that may belong to another process by now.
    for (pid_t pid : children_) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == 0) killChild(pid);
    }
  }

  pid_t forkChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    // _exit skips the exit handlers and the fixture's destructors, which belong to the parent:
    // otherwise the child would go on through the test runner and clean up the shared folder.
    // Locals of the body, such as event handles, are still destroyed when it returns.
    if (pid == 0) ::_exit(body());
    if (pid > 0) children_.push_back(pid);
    return pid;
  }

  // For use in the test's own process only, because uniqueName depends on the pid.
  std::unique_ptr<NamedEvent> create(const std::string& what, bool manualReset,
                                     bool initialState = false) {
    return platform.createEvent(uniqueName(what), manualReset, initialState);
  }

  // With 0 ms this only looks and does not sleep; -1 waits without a limit. A successful look
  // consumes the signal of an auto-reset event.
  WaitResult poll(std::initializer_list<NamedEvent*> events, size_t& index, int32_t ms = 0) {
    const std::vector<NamedEvent*> list(events);
    return platform.waitForAny(list, ms, index);
  }

  WaitResult poll(NamedEvent& event, int32_t ms = 0) {
    // No list here is that long, so 99 cannot be mistaken for a real index.
    size_t index = 99;
    return poll({&event}, index, ms);
  }

  // A child that opens the event by name and waits for it without a time-out.
  pid_t childWaitingFor(const std::string& what, bool manualReset) {
    // Taken in the parent, so that the child opens the parent's event instead of one named after
    // its own pid.
    const std::string name = uniqueName(what);
    return forkChild([this, name, manualReset] {
      auto event = platform.createEvent(name, manualReset, false);
      if (!event) return static_cast<int>(kNoEvent);
      return statusOf(poll(*event, -1));
    });
  }

  // Declared before the platform, so it is set up first and removed last: the table's file lies in
  // this folder.
  testing::PrivateRuntimeFolder runtime;
  PosixPlatform platform;

 private:
  // Holds the pids of reaped children too; TearDown sorts them out.
  std::vector<pid_t> children_;
};

TEST_F(NamedEvents, AutoResetIsConsumedByOneWaitAndSetsDoNotCountUp) {
  auto event = create("auto", false);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(poll(*event), WaitResult::timeout);
  // Two sets in a row leave one signal: the first look below takes it and the second finds
  // nothing.
  ASSERT_TRUE(event->set());
  ASSERT_TRUE(event->set());
  EXPECT_EQ(poll(*event), WaitResult::signalled);
  EXPECT_EQ(poll(*event), WaitResult::timeout);
  ASSERT_TRUE(event->set());
  ASSERT_TRUE(event->reset());
  EXPECT_EQ(poll(*event), WaitResult::timeout);
}

TEST_F(NamedEvents, ManualResetStaysSetUntilReset) {
  auto event = create("manual", true);
  ASSERT_NE(event, nullptr);
  ASSERT_TRUE(event->set());
  EXPECT_EQ(poll(*event), WaitResult::signalled);
  // A second look still finds the event set, so the first did not consume it.
  EXPECT_EQ(poll(*event, 20), WaitResult::signalled);
  ASSERT_TRUE(event->reset());
  EXPECT_EQ(poll(*event), WaitResult::timeout);
}

TEST_F(NamedEvents, InitialStateAppliesOnlyWhenCreated) {
  auto autoSet = create("autoSet", false, true);
  ASSERT_NE(autoSet, nullptr);
  EXPECT_EQ(poll(*autoSet), WaitResult::signalled);
  EXPECT_EQ(poll(*autoSet), WaitResult::timeout);

  auto manual = create("manual", true, true);
  // Opening again with another kind and state changes neither.
  auto again = create("manual", false, false);
  // Both handles lead to one event. Two successful looks in a row show that it is still
  // manual-reset although it was reopened as auto-reset, and a reset through one handle is seen
  // through the other.
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(poll(*again), WaitResult::signalled);
  EXPECT_EQ(poll(*again), WaitResult::signalled);
  ASSERT_TRUE(again->reset());
  EXPECT_EQ(poll(*manual), WaitResult::timeout);
  ASSERT_TRUE(manual->set());
  EXPECT_EQ(poll(*again), WaitResult::signalled);
}

TEST_F(NamedEvents, AnEventEndsWithItsLastHandle) {
  auto first = create("gone", false, true);
  ASSERT_NE(first, nullptr);
  // This drops the handle and does not reset the event's state. It was the only one, so the name
  // is free again.
  first.reset();
  // Kind and state are the opposite of the first event's, so anything left over from it would show
  // in the looks below.
  auto second = create("gone", true, false);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(poll(*second), WaitResult::timeout);
  ASSERT_TRUE(second->set());
  EXPECT_EQ(poll(*second), WaitResult::signalled);
  EXPECT_EQ(poll(*second), WaitResult::signalled) << "the new event is manual-reset";
}

TEST_F(NamedEvents, WaitReturnsTheFirstSignalledInListOrder) {
  auto a = create("a", false);
  auto b = create("b", false);
  auto m = create("m", true);
  ASSERT_TRUE(a && b && m);
  size_t index = 99;
  // b is set before a, yet a is reported first: the place in the list decides, not the time of the
  // set.
  ASSERT_TRUE(b->set());
  ASSERT_TRUE(a->set());
  EXPECT_EQ(poll({a.get(), b.get()}, index), WaitResult::signalled);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(poll({a.get(), b.get()}, index), WaitResult::signalled);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(poll({a.get(), b.get()}, index), WaitResult::timeout);

  ASSERT_TRUE(m->set());
  ASSERT_TRUE(a->set());
  EXPECT_EQ(poll({m.get(), a.get()}, index), WaitResult::signalled);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(poll({m.get(), a.get()}, index), WaitResult::signalled);
  EXPECT_EQ(index, 0u) << "a manual-reset event stays first";
  EXPECT_EQ(poll(*a), WaitResult::signalled) << "the auto-reset event behind it was not consumed";
}

TEST_F(NamedEvents, PollsAndTimedWaitsEndWithoutASignal) {
  auto event = create("idle", false);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(poll(*event, 0), WaitResult::timeout);
  EXPECT_EQ(poll(*event, 30), WaitResult::timeout);
  size_t index = 0;
  // An empty list is an error and not a time-out, even with 0 ms.
  EXPECT_EQ(platform.waitForAny({}, 0, index), WaitResult::failed);
}

TEST_F(NamedEvents, NamesMustBeNonEmptyAndFitTheTable) {
  EXPECT_EQ(platform.createEvent("", false, false), nullptr);
  const std::string prefix = uniqueName("");
  // Filled up to exactly kMaxNameBytes, so the next line tests the longest name that fits and one
  // more x tests the first that does not.
  const std::string longest = prefix + std::string(EventTable::kMaxNameBytes - prefix.size(), 'x');
  EXPECT_NE(platform.createEvent(longest, false, false), nullptr);
  EXPECT_EQ(platform.createEvent(longest + "x", false, false), nullptr);
}

TEST_F(NamedEvents, TheSegmentIsPrivateToTheUser) {
  auto event = create("any", false);
  ASSERT_NE(event, nullptr);
  struct stat st;
  ASSERT_EQ(::stat((runtime.path() + "/kolamo-events").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::geteuid());
  // The mask leaves out the bits for the file type: only the owner may read and write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The table lives in the runtime folder only when that folder is the user's private one;
// otherwise in shared memory under the user's id (here with a test scope, away from the user's).
TEST_F(NamedEvents, TheTableLivesInAPrivateRuntimeFolderOnly) {
  // The pid in the scope keeps two runs at the same time from using one shared-memory file.
  const std::string scope = "where" + std::to_string(::getpid());
  ASSERT_EQ(::setenv("KOLAMO_TEST_EVENT_SCOPE", scope.c_str(), 1), 0);
  const std::string shm = "/dev/shm/kolamo-events-" + std::to_string(::geteuid()) + "-" + scope;
  testing::TempDir other;
  struct Case {
    const char* label;
    std::string folder;
    mode_t mode;
    bool inFolder;
  };
  // The mode is set on the temporary folder in each case, also where the variable names another
  // folder. In the relative and missing cases it is therefore the path and not the mode that rules
  // the folder out.
  const std::array<Case, 5> cases{{
      {"private", other.path(), 0700, true},
      {"open to the group", other.path(), 0750, false},
      {"open to all", other.path(), 0777, false},
      {"relative", "relative-folder", 0700, false},
      {"missing", other.path() + "/missing", 0700, false},
  }};
  for (const Case& c : cases) {
    ::chmod(other.path().c_str(), c.mode);
    ASSERT_EQ(::setenv("XDG_RUNTIME_DIR", c.folder.c_str(), 1), 0);
    auto event = create("where", false);
    ASSERT_NE(event, nullptr) << c.label;
    struct stat st;
    // Both places are looked at each time, so exactly one of the two files may exist: a table in
    // the right place does not hide a second one in the wrong place.
    EXPECT_EQ(::stat((other.path() + "/kolamo-events-" + scope).c_str(), &st) == 0, c.inFolder)
        << c.label;
    EXPECT_EQ(::stat(shm.c_str(), &st) == 0, !c.inFolder) << c.label;
    // The handle goes before the files are unlinked, so the next case starts without an event or a
    // file from this one.
    event.reset();
    ::unlink((other.path() + "/kolamo-events-" + scope).c_str());
    ::unlink(shm.c_str());
  }
  ::chmod(other.path().c_str(), 0700);
  ::unsetenv("KOLAMO_TEST_EVENT_SCOPE");
}

TEST_F(NamedEvents, AScopeThatCannotBeANameGivesNoEvents) {
  // A slash, a way out of the folder, a space, and a value of 34 characters.
  const std::array<const char*, 4> bad{
      {"a/b", "../x", "with space", "0123456789012345678901234567890123"}};
  for (const char* value : bad) {
    ASSERT_EQ(::setenv("KOLAMO_TEST_EVENT_SCOPE", value, 1), 0);
    EXPECT_EQ(create("scoped", false), nullptr) << value;
    EXPECT_EQ(platform.eventFailure(),
              u"KOLAMO_TEST_EVENT_SCOPE holds a value that cannot be part of a name");
  }
  ::unsetenv("KOLAMO_TEST_EVENT_SCOPE");
  // With the variable gone the same platform object works again, so a refused scope leaves no
  // lasting failure.
  EXPECT_NE(create("scoped", false), nullptr);
}

// Each way the table's file can be bad gives its own reason, naming the file. Each case plants
// its file under a scope of its own, so the table this process has mapped is never it.
TEST_F(NamedEvents, EveryBadTableFileSaysWhatIsWrongWithIt) {
  struct Case {
    const char* label;
    std::function<void(const std::string& path)> plant;
    std::string why;  // after the path and a space
  };
  const std::string tableSize = std::to_string(sizeof(SharedEventTable));
  // Builds a planter for a file with the given bytes and mode. The mode is set by fchmod after
  // opening, because the process's umask could take bits such as 0660's group write away from the
  // mode given to open.
  auto file = [](const std::string& bytes, mode_t mode) {
    return [bytes, mode](const std::string& path) {
      const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
      if (fd < 0) return;
      if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) < 0) return;
      ::fchmod(fd, mode);
      ::close(fd);
    };
  };
  // The cases go from the outside in: the mode fails before the size is looked at, since the
  // one-byte file with mode 0644 is reported for its mode. The layout case has the right size and
  // mode, so only its content is left to be wrong.
  std::vector<Case> cases{
      {"open to others", file("x", 0644), "is open to other users: mode 0644, not 0600"},
      {"open to the group", file("x", 0660), "is open to other users: mode 0660, not 0600"},
      {"another size", file("x", 0600),
       "has the size 1, where an event table of this version has " + tableSize + " bytes"},
      {"another layout", file(std::string(sizeof(SharedEventTable), '\x5a'), 0600),
       "does not begin as an event table of this version does"},
      {"a link", [](const std::string& path) { ::symlink("/dev/null", path.c_str()); },
       "is a symbolic link"},
      {"a folder", [](const std::string& path) { ::mkdir(path.c_str(), 0700); },
       "cannot be opened: Is a directory"},
      {"a FIFO", [](const std::string& path) { ::mkfifo(path.c_str(), 0600); },
       "is not a regular file"},
  };
  // Only root may give a file to another user, so other users run without this case.
  if (::geteuid() == 0) {
    cases.push_back({"another user's",
                     [](const std::string& path) {
                       const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
                       if (fd >= 0 && ::fchown(fd, 4321, 4321) == 0) ::close(fd);
                     },
                     "belongs to user 4321, not to this user (0)"});
  }
  int n = 0;
  for (const Case& c : cases) {
    const std::string scope = "bad" + std::to_string(::getpid()) + "-" + std::to_string(n++);
    ASSERT_EQ(::setenv("KOLAMO_TEST_EVENT_SCOPE", scope.c_str(), 1), 0);
    const std::string path = runtime.path() + "/kolamo-events-" + scope;
    c.plant(path);
    EXPECT_EQ(create("bad", false), nullptr) << c.label;
    EXPECT_EQ(osBytesFromText(platform.eventFailure()), path + " " + c.why) << c.label;
    // Works for each planted kind: it removes a link and not its target, so /dev/null stays, and
    // it also removes an empty folder.
    std::filesystem::remove(path);
  }
  ::unsetenv("KOLAMO_TEST_EVENT_SCOPE");
}

// The causes of failures of the events themselves: the lock kept by a stopped process, named
// with its state, and names the table cannot take.
TEST_F(NamedEvents, FailedCallsSayWhy) {
  EXPECT_EQ(platform.createEvent("", false, false), nullptr);
  EXPECT_EQ(platform.eventFailure(), u"an event name must have 1 to 127 bytes");
  auto event = create("kept", false);
  ASSERT_NE(event, nullptr);
  // A call that succeeds clears the reason left by the failed one before it.
  EXPECT_EQ(platform.eventFailure(), u"");
  int locked[2];
  ASSERT_EQ(::pipe(locked), 0);
  // The child takes the lock, reports it through the pipe and stops itself with the lock still
  // held. It takes part through EventTable directly, since the platform's own calls do not keep
  // the lock.
  const pid_t keeper = forkChild([&locked] {
    auto table = EventTable::shared();
    const char one = 1;
    if (!table || !table->lock() || ::write(locked[1], &one, 1) != 1) return 1;
    ::raise(SIGSTOP);
    return 0;
  });
  char byte = 0;
  // Blocks until the child has the lock, so the set below cannot get in first.
  ASSERT_EQ(::read(locked[0], &byte, 1), 1);
  int status = 0;
  // WUNTRACED reports the stop without reaping the child. Waiting for it makes sure that the
  // message below finds the process stopped and not still on its way there.
  ASSERT_EQ(::waitpid(keeper, &status, WUNTRACED), keeper);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_FALSE(event->set());
  EXPECT_EQ(osBytesFromText(platform.eventFailure()),
            "the lock of " + runtime.path() + "/kolamo-events has been held for 5 s by process " +
                std::to_string(keeper) + ", which is stopped");
  // No value means that the question could not be answered while the lock is held, which differs
  // from false for an event that does not exist.
  EXPECT_EQ(platform.eventExists(uniqueName("kept")), std::nullopt);
  killChild(keeper);
  // The keeper died with the lock, and the next call takes it over and gets its answer.
  EXPECT_EQ(platform.eventExists(uniqueName("kept")), true);
  EXPECT_EQ(platform.eventExists(uniqueName("never made")), false);
  event.reset();
  EXPECT_EQ(platform.eventExists(uniqueName("kept")), false);
  ::close(locked[0]);
  ::close(locked[1]);
}

TEST_F(NamedEvents, ASetFromAnotherProcessIsRememberedUntilWaitedFor) {
  auto event = create("remembered", false);
  ASSERT_NE(event, nullptr);
  const std::string name = uniqueName("remembered");
  // The child's handle is closed when the body returns, but the parent's keeps the event alive,
  // and so the signal is still there after the child has ended.
  const pid_t child = forkChild([this, name] {
    auto mine = platform.createEvent(name, false, false);
    return mine && mine->set() ? 0 : 1;
  });
  ASSERT_EQ(waitChild(child, kBoundMs), 0);
  EXPECT_EQ(poll(*event), WaitResult::signalled);
  EXPECT_EQ(poll(*event), WaitResult::timeout);
}

TEST_F(NamedEvents, ASetWakesASleepingWaiterInAnotherProcess) {
  auto event = create("wake", false);
  ASSERT_NE(event, nullptr);
  const pid_t child = childWaitingFor("wake", false);
  // Gives the child time to open the event and fall asleep. Should it be slower, the set is
  // remembered until it waits, so the result is the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(stillRunning(child));
  ASSERT_TRUE(event->set());
  EXPECT_EQ(waitChild(child, kBoundMs), kSignalled);
  EXPECT_EQ(poll(*event), WaitResult::timeout) << "the waiter consumed the signal";
}

TEST_F(NamedEvents, OneSetReleasesOneOfTwoWaiters) {
  auto event = create("two", false);
  ASSERT_NE(event, nullptr);
  const std::array<pid_t, 2> children{childWaitingFor("two", false), childWaitingFor("two", false)};
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(event->set());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
  int released = -1;
  while (released < 0 && std::chrono::steady_clock::now() < deadline) {
    for (int i = 0; i < 2 && released < 0; ++i) {
      // The check reaps the child that ended, so the loops stop at once and do not ask about it
      // again.
      if (!stillRunning(children[i])) released = i;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_GE(released, 0);
  // The two indexes are 0 and 1, so 1 - released is the other one.
  const pid_t other = children[1 - released];
  // Leaves a wrongly woken second waiter time to end before it is found still asleep.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(stillRunning(other)) << "a second waiter was released by the same set";
  EXPECT_EQ(poll(*event), WaitResult::timeout);
  ASSERT_TRUE(event->set());
  EXPECT_EQ(waitChild(other, kBoundMs), kSignalled);
}

TEST_F(NamedEvents, AManualSetReleasesEveryWaiter) {
  auto event = create("all", true);
  ASSERT_NE(event, nullptr);
  const std::array<pid_t, 2> children{childWaitingFor("all", true), childWaitingFor("all", true)};
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(event->set());
  for (pid_t child : children) EXPECT_EQ(waitChild(child, kBoundMs), kSignalled);
  // Still set after both children were released: their waits consumed nothing.
  EXPECT_EQ(poll(*event), WaitResult::signalled);
}

TEST_F(NamedEvents, AProcessKilledHoldingTheLockDoesNotBlockTheNext) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The child never unlocks: it sleeps in pause until it is killed, so the lock is left with a
  // dead owner.
  const pid_t holder = forkChild([&ready] {
    auto table = EventTable::shared();
    if (!table || !table->lock()) return 1;
    const char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) return 1;
    ::pause();
    return 0;
  });
  // A wait with a limit instead of a plain read: a child that cannot take the lock ends without
  // writing, and as the parent holds the write end open too, a read would not return.
  pollfd p{ready[0], POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1) << "the child did not take the lock";
  killChild(holder);
  ::close(ready[0]);
  ::close(ready[1]);

  const std::string name = uniqueName("locked");
  // A fresh process has to create, set and wait, each of which needs the lock that was left
  // behind.
  const pid_t next = forkChild([this, name] {
    auto mine = platform.createEvent(name, false, false);
    if (!mine || !mine->set()) return static_cast<int>(kNoEvent);
    return statusOf(poll(*mine));
  });
  EXPECT_EQ(waitChild(next, kBoundMs), kSignalled);
}

// A process that found the lock of a dead owner and let it go without repair leaves it
// unrecoverable; the next user must mend it rather than fail for good.
TEST_F(NamedEvents, AnUnrecoverableLockIsRepaired) {
  const EventSegment segment = mapEventSegment();
  ASSERT_NE(segment.table, nullptr);
  // The segment stays mapped while the children are forked, so this address is valid in them as
  // well.
  pthread_mutex_t* mutex = &segment.table->mutex;
  // Other test processes share the lock and may repair it in between: try again until this
  // process is the one that finds the dead owner.
  bool abandoned = false;
  for (int attempt = 0; attempt < 50 && !abandoned; ++attempt) {
    // Ends while holding the lock, which makes the next locker see EOWNERDEAD. If it finds a dead
    // owner itself it first marks the lock consistent, so that it leaves an ordinary dead owner
    // behind and not a broken lock.
    const pid_t dies = forkChild([mutex] {
      const int rc = pthread_mutex_lock(mutex);
      if (rc == EOWNERDEAD) pthread_mutex_consistent(mutex);
      return rc == 0 || rc == EOWNERDEAD ? 0 : 1;
    });
    if (waitChild(dies, kBoundMs) != 0) continue;
    // Gets EOWNERDEAD and unlocks without marking the lock consistent. POSIX makes such a mutex
    // unrecoverable: later lock calls fail with ENOTRECOVERABLE until it is initialised again.
    const pid_t abandons = forkChild([mutex] {
      const int rc = pthread_mutex_lock(mutex);
      pthread_mutex_unlock(mutex);
      return rc == EOWNERDEAD ? 0 : 1;
    });
    // True only if this child was the one that saw the dead owner; otherwise the pair of children
    // is run again.
    abandoned = waitChild(abandons, kBoundMs) == 0;
  }
  unmapEventSegment(segment.table);
  ASSERT_TRUE(abandoned);

  const std::string name = uniqueName("mended");
  const pid_t next = forkChild([this, name] {
    auto mine = platform.createEvent(name, false, false);
    if (!mine || !mine->set()) return static_cast<int>(kNoEvent);
    return statusOf(poll(*mine));
  });
  EXPECT_EQ(waitChild(next, kBoundMs), kSignalled);
}

// A waiter killed in its sleep must leave nothing that later sets or waits hang on.
TEST_F(NamedEvents, AProcessKilledWhileWaitingLeavesTheEventsUsable) {
  auto event = create("abandoned", false);
  ASSERT_NE(event, nullptr);
  const pid_t victim = childWaitingFor("abandoned", false);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  killChild(victim);
  // Several rounds, so that a leftover of the dead waiter which swallows one wake-up or piles up
  // would show.
  for (int round = 0; round < 3; ++round) {
    const pid_t waiter = childWaitingFor("abandoned", false);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Sets through the handle inherited from the parent. A set runs in a child so that a hang ends
    // at the time bound instead of stopping the whole test.
    const pid_t setter = forkChild([&event] { return event->set() ? 0 : 1; });
    EXPECT_EQ(waitChild(setter, kBoundMs), 0) << "round " << round;
    EXPECT_EQ(waitChild(waiter, kBoundMs), kSignalled) << "round " << round;
  }
}

TEST_F(NamedEvents, AnEventHeldOnlyByDeadProcessesIsCreatedAfresh) {
  const std::string name = uniqueName("orphan");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = forkChild([this, name, &ready] {
    // Manual-reset and set from the start, so its signal can be looked at without being used up,
    // and it differs in both from the event created at the end.
    auto mine = platform.createEvent(name, true, true);
    const char byte = 1;
    if (!mine || ::write(ready[1], &byte, 1) != 1) return 1;
    ::pause();
    return 0;
  });
  pollfd p{ready[0], POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  auto whileAlive = platform.createEvent(name, false, false);
  ASSERT_NE(whileAlive, nullptr);
  EXPECT_EQ(poll(*whileAlive), WaitResult::signalled) << "opened the child's event";
  // Given back before the kill, so that the dead child is the only holder left.
  whileAlive.reset();
  killChild(holder);

  auto afresh = platform.createEvent(name, false, false);
  ASSERT_NE(afresh, nullptr);
  // The orphan was still set, so a time-out shows that its state was not taken over.
  EXPECT_EQ(poll(*afresh), WaitResult::timeout);
}

// Far more processes than any real use hold one event at once: every one of them opens it, a
// server-like process still opens its events, and one manual set releases them all.
TEST_F(NamedEvents, HundredsOfProcessesHoldOneEventAtOnce) {
  constexpr int kHolders = 300;
  auto event = create("crowd", true);
  ASSERT_NE(event, nullptr);
  int opened[2];
  ASSERT_EQ(::pipe(opened), 0);
  const std::string name = uniqueName("crowd");
  std::vector<pid_t> holders;
  for (int i = 0; i < kHolders; ++i) {
    // Each child reports that it has opened the event before it waits, so the set further down
    // comes only after the parent has counted them.
    holders.push_back(forkChild([this, name, &opened] {
      auto mine = platform.createEvent(name, true, false);
      const char byte = 1;
      if (!mine || ::write(opened[1], &byte, 1) != 1) return static_cast<int>(kNoEvent);
      return statusOf(poll(*mine, -1));
    }));
    ASSERT_GT(holders.back(), 0);
  }
  ::close(opened[1]);
  int count = 0;
  char buf[64];
  // One byte stands for one holder, and a read can return up to 64 of them at once, so the count
  // grows by the number of bytes read.
  for (ssize_t n; count < kHolders && (n = ::read(opened[0], buf, sizeof buf)) > 0;) {
    count += static_cast<int>(n);
  }
  ::close(opened[0]);
  EXPECT_EQ(count, kHolders) << "some holders could not open the event";
  // Another event must still find room in the table while the crowd holds the first.
  auto others = create("server-like", false);
  EXPECT_NE(others, nullptr);
  ASSERT_TRUE(event->set());
  for (pid_t pid : holders) EXPECT_EQ(waitChild(pid, kBoundMs * 3), kSignalled);
}

// A lock word that was overwritten (by a stray write into the segment) never hangs the users of
// the table: the lock is mended and the events work again.
TEST_F(NamedEvents, AnOverwrittenLockWordIsMended) {
  // A child that has ended and been reaped supplies a pid without a living process, for the second
  // case below.
  const pid_t gone = forkChild([] { return 0; });
  ASSERT_EQ(waitChild(gone, kBoundMs), 0);
  struct Case {
    const char* label;
    std::function<void(pthread_mutex_t&)> overwrite;
  };
  // The second case writes the owner into glibc's own lock word. The kernel marks a lock for a
  // dying thread only if it is on that thread's robust list, so here nobody is told that the owner
  // is dead.
  const std::array<Case, 2> cases{{
      {"every byte 0xff", [](pthread_mutex_t& m) { std::memset(&m, 0xff, sizeof m); }},
      {"a dead owner named without the robust list's notice",
       [gone](pthread_mutex_t& m) { m.__data.__lock = gone; }},
  }};
  for (const Case& c : cases) {
    // Held across the damage, so that an event opened before it is shown to work afterwards too.
    auto first = create("mended", false);
    ASSERT_NE(first, nullptr);
    const EventSegment segment = mapEventSegment();
    ASSERT_NE(segment.table, nullptr);
    c.overwrite(segment.table->mutex);
    unmapEventSegment(segment.table);
    const std::string name = uniqueName("mended");
    const pid_t next = forkChild([this, name] {
      auto mine = platform.createEvent(name, false, false);
      if (!mine || !mine->set()) return static_cast<int>(kNoEvent);
      return statusOf(poll(*mine));
    });
    EXPECT_EQ(waitChild(next, kBoundMs * 2), kSignalled) << c.label;
    // The child set and consumed the signal of the same auto-reset event, so this handle must find
    // it unset.
    EXPECT_EQ(poll(*first), WaitResult::timeout) << c.label;
  }
}

// A living process that keeps the lock (stopped, or stuck) ends timed waits at their time-out
// and other calls after the patience: nothing waits on it without end.
TEST_F(NamedEvents, ALockKeptByALivingProcessEndsEveryCallInTime) {
  const std::string name = uniqueName("kept");
  // Three pipes fix the order: the waiter has opened its event, the keeper has the lock, and only
  // then may the waiter start its wait.
  int opened[2], go[2], locked[2];
  ASSERT_EQ(::pipe(opened), 0);
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(locked), 0);
  // Must open its event before the lock is taken, since opening needs the lock as well; then it
  // stays in the read until it is told to go on.
  const pid_t waiter = forkChild([this, name, &opened, &go] {
    auto mine = platform.createEvent(name, false, false);
    char byte = 1;
    if (!mine || ::write(opened[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) {
      return static_cast<int>(kNoEvent);
    }
    // The result must be a time-out and not a failure, although the lock cannot be had during
    // these 200 ms.
    return statusOf(poll(*mine, 200));
  });
  char byte = 0;
  ASSERT_EQ(::read(opened[0], &byte, 1), 1);
  const pid_t keeper = forkChild([&locked] {
    auto table = EventTable::shared();
    const char one = 1;
    if (!table || !table->lock() || ::write(locked[1], &one, 1) != 1) return 1;
    ::pause();
    return 0;
  });
  ASSERT_EQ(::read(locked[0], &byte, 1), 1);
  // Forked once the lock is surely held, so its createEvent has to give up after the patience and
  // return nothing.
  const pid_t opener = forkChild([this, name] {
    return platform.createEvent(name, false, false) ? 0 : static_cast<int>(kNoEvent);
  });
  ASSERT_EQ(::write(go[1], &byte, 1), 1);
  EXPECT_EQ(waitChild(waiter, kBoundMs), kTimedOut);
  EXPECT_EQ(waitChild(opener, kBoundMs * 2), kNoEvent);
  // Killed only after both results are in, so neither child can have been helped by the lock
  // coming free.
  killChild(keeper);
  for (int fd : {opened[0], opened[1], go[0], go[1], locked[0], locked[1]}) ::close(fd);
}

}  // namespace
}  // namespace kolamo
