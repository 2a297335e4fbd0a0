#include "app/run_driver.h"

#include <gtest/gtest.h>

#include "app/state.h"
#include "platform/fake_platform.h"

namespace kolamo {
namespace {

// A server over in-memory folders and events; `script` signals events whenever it is idle.
struct Server {
  FakePlatform platform;
  Kolamo k{platform};
  int idleWaits = 0;

  explicit Server(std::vector<std::string> wakeUps, bool withPictures = true) {
    platform.virtualFolders[u"pics"] = {{u"a.txt", false}};
    if (withPictures) platform.virtualFolders[u"pics"].push_back({u"a.png", false});
    platform.onIdleWait = [this, wakeUps](FakePlatform& p) {
      if (idleWaits < static_cast<int>(wakeUps.size())) {
        for (char c : wakeUps[static_cast<size_t>(idleWaits)]) {
          p.signal(c == 'T' ? "KOLAMO_EVENT_TRIGGER" : "KOLAMO_EVENT_TERMINATE");
        }
      }
      ++idleWaits;
    };
    k.arguments = {u"kolamo", u"Server", u"path=pics", u"outwidth=32", u"outheight=24",
                   u"outfile=/nonexistent/never-written.bmp"};
  }
  int completes() { return platform.eventStates["KOLAMO_EVENT_COMPLETE"].sets; }
};

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(ServerRunLoop, CreatesResetsAndRunsOncePerTrigger) {
  Server s({"T", "T", "X"});
  EXPECT_EQ(runKolamo(s.k), 0);
  EXPECT_NE(s.platform.out.find("\n1 files found. (1 skipped)\n"
                                "Creating event handle KOLAMO_EVENT_TRIGGER\n"
                                "Creating event handle KOLAMO_EVENT_COMPLETE\n"
                                "Creating event handle KOLAMO_EVENT_TERMINATE\n"),
            std::string::npos);
  EXPECT_EQ(occurrences(s.platform.out, "total pictures read"), 2u);
  EXPECT_EQ(s.completes(), 2);
  // Created signalled but reset at once: no run happens before the first trigger.
  EXPECT_EQ(s.idleWaits, 3);
  // No output file in server mode: the unwritable path never failed the runs.
  EXPECT_EQ(s.platform.out.find("Can't open output file"), std::string::npos);
}

TEST(ServerRunLoop, TriggerIsListedBeforeTerminate) {
  // Both set: the run starts, and its first picture attempt finds TERMINATE and aborts.
  Server s({"TX"});
  EXPECT_EQ(runKolamo(s.k), -1);
  EXPECT_EQ(occurrences(s.platform.out, "total pictures read"), 0u);
  EXPECT_EQ(s.completes(), 0);
}

TEST(ServerRunLoop, TerminateWhileIdleEndsWithTheErrorCode) {
  Server s({"X"});
  s.k.arguments.push_back(u"stoponerr");
  s.k.arguments.push_back(u"returnfailed");
  s.platform.terminal = false;
  EXPECT_EQ(runKolamo(s.k), 0);
  EXPECT_EQ(s.completes(), 0);
}

TEST(ServerRunLoop, NoPicturesEndsWithTenAfterTheEvents) {
  Server s({"T"}, false);
  EXPECT_EQ(runKolamo(s.k), 10);
  EXPECT_NE(s.platform.out.find("Creating event handle KOLAMO_EVENT_TERMINATE\nThat's an error.\n"),
            std::string::npos);
  EXPECT_EQ(s.idleWaits, 0);
}

TEST(ServerRunLoop, EventsThatCannotBeCreatedAreAFailure) {
  Server s({"T"});
  s.platform.eventCreationFails = true;
  EXPECT_EQ(runKolamo(s.k), kExitEventFailure);
  EXPECT_NE(s.platform.out.find("## Error - could not create the server event KOLAMO_EVENT_TRIGGER"),
            std::string::npos);
  EXPECT_EQ(s.platform.out.find("total pictures read"), std::string::npos);
}

TEST(SingleRun, ScansOrdersAndWritesNothingWithoutAPicture) {
  FakePlatform p;
  p.virtualFolders[u"pics"] = {{u"b.png", false}, {u"B.png", false}, {u"a.png", false}};
  Kolamo k(p);
  k.arguments = {u"kolamo", u"path=pics", u"firstfile", u"outwidth=8", u"outheight=8",
                 u"outfile=/nonexistent/x.bmp"};
  EXPECT_EQ(runKolamo(k), 20);
  EXPECT_EQ(k.pictures.path(0), u"pics/B.png");
  EXPECT_EQ(k.pictures.path(1), u"pics/a.png");
  EXPECT_EQ(k.pictures.path(2), u"pics/b.png");
}

}  // namespace
}  // namespace kolamo
