/*
 * Drives runKolamo from a word list to its exit number on a FakePlatform and checks the printed
 * text, event counts, desktop calls and files left behind. Server tests feed it through the
 * idle-wait callback: each wait signals events, a TRIGGER leads to a run, and COMPLETE and
 * TERMINATE bound the loop. Single-run tests set the arguments directly and cover scanning,
 * ordering, refusal and the steps at the end of a run. Where real output is needed, a temporary
 * folder holds a tiny BMP, while virtual folders only supply names, so their pictures fail to
 * load. Callbacks and inputs have to be in place before runKolamo is called, as it returns only
 * when the whole session is over.
 */
#include "app/run_driver.h"

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/state.h"
#include "support/bmp_file.h"
#include "support/fake_platform.h"
#include "support/native_path.h"
#include "support/run_process.h"

namespace kolamo {
namespace {

// A server over in-memory folders and events; `script` signals events whenever it is idle.
struct Server {
  // Declared before k because members are initialised in this order and k is built from the
  // platform.
  FakePlatform platform;
  Kolamo k{platform};
  int idleWaits = 0;

  // Each string of wakeUps belongs to one idle wait and each of its characters signals one event:
  // 'T' is TRIGGER, any other character TERMINATE. {"T", "X"} therefore gives one run and then the
  // end. Waits past the last string signal nothing, so a script normally has to bring the server
  // to an end itself. The callback captures this, so a Server must not be copied or moved after
  // construction.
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
    // Tests append further words to this list before they call runKolamo. The output folder does
    // not exist, so an attempt to write the picture would show up as an error.
    k.arguments = {u"kolamo",      u"Server",       u"path=pics",
                   u"outwidth=32", u"outheight=24", u"outfile=/nonexistent/never-written.bmp"};
  }
  int completes() { return platform.eventStates["KOLAMO_EVENT_COMPLETE"].sets; }
};

// Counts overlapping matches too, since the search resumes one character after each hit: "aa" is
// found twice in "aaa".
size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(ServerRunLoop, CreatesResetsAndRunsOncePerTrigger) {
  // Three idle waits: two that start a run and one that ends the server. This is why two
  // statistics lines, two COMPLETE sets and three waits are expected below.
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

TEST(ServerRunLoop, TheStatisticsLineIsOutBeforeCompleteIsSet) {
  Server s({"T", "T", "X"});
  EXPECT_EQ(runKolamo(s.k), 0);
  // Looks at what had been flushed at the moment of the last set, not at the final output, so a
  // line printed or flushed after COMPLETE would be missed here. A client that wakes on COMPLETE
  // can then rely on the line being out.
  const std::string flushed = s.platform.eventStates["KOLAMO_EVENT_COMPLETE"].flushedAtLastSet;
  EXPECT_EQ(occurrences(flushed, "total pictures read"), 2u) << flushed;
  const std::string last = "files failed/discarded\n";
  ASSERT_GE(flushed.size(), last.size());
  // The flushed text has to end with the statistics line of the second run: nothing else may come
  // between that line and the event.
  EXPECT_EQ(flushed.substr(flushed.size() - last.size()), last);
}

TEST(ServerRunLoop, TriggerIsListedBeforeTerminate) {
  // Both set: the run starts, and its first picture attempt finds TERMINATE and aborts.
  Server s({"TX"});
  // TERMINATE inside a run gives -1, and the aborted run neither prints statistics nor sets
  // COMPLETE. TERMINATE at an idle wait gives 0 in the tests around this one.
  EXPECT_EQ(runKolamo(s.k), -1);
  EXPECT_EQ(occurrences(s.platform.out, "total pictures read"), 0u);
  EXPECT_EQ(s.completes(), 0);
}

// No run comes before the TERMINATE, so there is no earlier error code to hand back, and stoponerr
// and returnfailed do not change the 0.
TEST(ServerRunLoop, TerminateWhileIdleEndsWithTheErrorCode) {
  Server s({"X"});
  s.k.arguments.push_back(u"stoponerr");
  s.k.arguments.push_back(u"returnfailed");
  s.platform.terminal = false;
  EXPECT_EQ(runKolamo(s.k), 0);
  EXPECT_EQ(s.completes(), 0);
}

// Without a.png the folder holds just the skipped a.txt. The empty list is reported after the
// three events are created but before the first idle wait, so the scripted "T" is not reached.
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
  // The same situation is checked as the plain number 50 in the next test, which pins the value
  // behind the enumerator. The message names TRIGGER because it is the first event to be created.
  EXPECT_EQ(runKolamo(s.k), exitNumber(ExitCode::eventFailure));
  EXPECT_NE(
      s.platform.out.find("## Error - could not create the server event KOLAMO_EVENT_TRIGGER"),
      std::string::npos);
  EXPECT_EQ(s.platform.out.find("total pictures read"), std::string::npos);
}

TEST(ServerRunLoop, EventsThatCannotBeCreatedSayWhyWhenTheSystemTells) {
  Server s({"T"});
  s.platform.eventCreationFails = true;
  // The cause is put in parentheses between the event's name and the closing words of the message.
  s.platform.eventFailureText = u"/run/user/1/kolamo-events is open to other users";
  EXPECT_EQ(runKolamo(s.k), 50);
  EXPECT_NE(s.platform.out.find("## Error - could not create the server event KOLAMO_EVENT_TRIGGER "
                                "(/run/user/1/kolamo-events is open to other users) - fatal "
                                "error.\n"),
            std::string::npos)
      << s.platform.out;
}

// A wait that fails (the events' lock kept past its patience) is no TERMINATE: the server says
// why and ends with 50, also after a mosaic left 99 and with the pause of stoponerr.
TEST(ServerRunLoop, AFailedWaitEndsTheServerWith50AndSaysWhy) {
  struct Case {
    const char16_t* cause;
    std::string line;
  };
  // The second case has no cause text, and then the parentheses must go as well rather than stay
  // empty.
  const Case cases[] = {
      {u"the lock of /run/user/1/kolamo-events has been held for 5 s by process 7, which is "
       u"stopped",
       "## Error - waiting for the server events failed (the lock of /run/user/1/kolamo-events "
       "has been held for 5 s by process 7, which is stopped) - fatal error.\n"},
      {u"", "## Error - waiting for the server events failed - fatal error.\n"},
  };
  for (const Case& c : cases) {
    Server s({"T"});
    s.k.arguments.push_back(u"stoponerr");
    // The pause line is still expected at the end of the output with this flag off.
    s.platform.terminal = false;
    int waits = 0;
    // Replaces the callback that Server installed, so its script is not used here. The first wait
    // starts one complete run; the second wait fails, which gives one statistics line and one
    // COMPLETE.
    s.platform.onIdleWait = [&](FakePlatform& p) {
      if (++waits == 1) {
        p.signal("KOLAMO_EVENT_TRIGGER");
      } else {
        p.eventWaitFails = true;
      }
    };
    s.platform.eventFailureText = c.cause;
    // Set beforehand to stand for the code an earlier mosaic left; the failed wait has to replace
    // it with 50, in the return value and in the pause line.
    s.k.errorCode = 99;
    EXPECT_EQ(runKolamo(s.k), 50);
    EXPECT_EQ(occurrences(s.platform.out, "total pictures read"), 1u);
    EXPECT_EQ(s.completes(), 1);
    const std::string tail = c.line + "\nError code 50 - Press Enter to continue.\n";
    // Guards the subtraction below: on shorter output the unsigned difference would wrap and
    // substr would throw instead of reporting a failure.
    ASSERT_GE(s.platform.out.size(), tail.size());
    EXPECT_EQ(s.platform.out.substr(s.platform.out.size() - tail.size()), tail) << s.platform.out;
  }
}

TEST(SingleRun, ScansOrdersAndWritesNothingWithoutAPicture) {
  FakePlatform p;
  // Listed out of order, with two names that differ only in case. The expected order B, a, b
  // follows the character codes: 0x42 for 'B', 0x61 for 'a' and 0x62 for 'b'.
  p.virtualFolders[u"pics"] = {{u"b.png", false}, {u"B.png", false}, {u"a.png", false}};
  Kolamo k(p);
  k.arguments = {u"kolamo",     u"path=pics",   u"firstfile",
                 u"outwidth=8", u"outheight=8", u"outfile=/nonexistent/x.bmp"};
  // The names have no picture data behind them, so the run ends with 20 and does not get as far as
  // the unwritable output file.
  EXPECT_EQ(runKolamo(k), 20);
  EXPECT_EQ(k.pictures.path(0), testing::native(u"pics/B.png"));
  EXPECT_EQ(k.pictures.path(1), testing::native(u"pics/a.png"));
  EXPECT_EQ(k.pictures.path(2), testing::native(u"pics/b.png"));
}

TEST(ServerRunLoop, EveryRunNamesTheWallpaperAndRefreshesTheDesktop) {
  Server s({"T", "T", "X"});
  s.k.arguments.push_back(u"background");
  s.platform.hasActiveDesktop = true;
  EXPECT_EQ(runKolamo(s.k), 0);
  // The path given as outfile is handed over once per run, although server mode writes no file
  // there.
  EXPECT_EQ(s.platform.wallpapers, (std::vector<Text>{u"/nonexistent/never-written.bmp",
                                                      u"/nonexistent/never-written.bmp"}));
  EXPECT_EQ(s.platform.applyCount, 2);
  // The counters add up over the runs. The one file fails, the list restarts and it fails
  // again: the first run ends with two failed attempts; the second finds the list used up,
  // restarts it and ends after one more.
  const std::string second =
      "0 total pictures read, 0 dupes, 0 blank, 0 flipped, 3 files failed/discarded\n"
      "Active desktop refresh...\n0 items...\n";
  EXPECT_EQ(occurrences(s.platform.out, "2 files failed/discarded\nActive desktop refresh...\n"),
            1u);
  // Comparing the end of the output shows that the refresh report is the last thing the second run
  // prints before TERMINATE ends the server.
  EXPECT_EQ(s.platform.out.substr(s.platform.out.size() - second.size()), second);
}

// A 2 x 2 24-bit BMP, bottom row first: red, green / blue, white on top.
std::string tinyBmp() {
  return testing::bmpFile({2, 2, {0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 0}});
}

TEST(SingleRun, EndOfRunStepsInOrder) {
  testing::TempDir dir;
  dir.write("pics/tiny.bmp", tinyBmp());
  FakePlatform p;
  p.hasActiveDesktop = true;
  const Text out = textFromUtf8(dir.file("out.bmp"));
  // Only the first item shows the output file. That is why the run reports two items but one
  // change, and marks index 0 alone as dirty.
  p.desktopItems = {{1, out}, {1, u"elsewhere.bmp"}};
  Kolamo k(p);
  // The folder "missing" is not created, so the fill buffer cannot be written, while the output
  // file can.
  k.arguments = {u"kolamo",         textFromUtf8("path=" + dir.file("pics")),
                 u"outwidth=2",     u"outheight=2",
                 u"noscale",        u"background",
                 u"outfile=" + out, textFromUtf8("fillbuf=" + dir.file("missing/fill.bmp"))};
  EXPECT_EQ(runKolamo(k), 0);
  // A fill buffer that cannot be written is found before the run composes, which goes on.
  const size_t start = p.out.find("Failed to write fill buffer.\n");
  ASSERT_NE(start, std::string::npos) << p.out;
  // The message is 29 characters long with its line end, so "Chose" has to follow it directly.
  EXPECT_EQ(p.out.find("Chose"), start + 29) << p.out;
  const size_t end = p.out.find("Draw at: 0,0\n");
  ASSERT_NE(end, std::string::npos) << p.out;
  EXPECT_EQ(p.out.substr(end),
            "Draw at: 0,0\n"
            "1 total pictures read, 0 dupes, 0 blank, 0 flipped, 0 files failed/discarded\n"
            "Active desktop refresh...\n"
            "2 items...\n"
            "Changed one...\n");
  EXPECT_EQ(p.wallpapers, (std::vector<Text>{out}));
  EXPECT_EQ(p.dirtyItems, (std::vector<int>{0}));
  EXPECT_EQ(p.applyCount, 1);
  // The header takes 54 bytes. A row of two 24-bit pixels is 6 bytes, padded to 8, and there are
  // two rows, which makes 70.
  EXPECT_EQ(dir.read("out.bmp").size(), 54u + 2 * 8);
  // Both bitmaps are released by the time runKolamo returns, even though k itself lives on.
  EXPECT_FALSE(k.canvas.exists());
  EXPECT_FALSE(k.fill.exists());
}

// The map holds the lines of every run of the server; it is replaced whole at the end of each
// run, so between runs it is complete, and before the first one it is the old map.
TEST(ServerRunLoop, TheMapKeepsTheLinesOfEveryRunAndIsWholeBetweenRuns) {
  testing::TempDir dir;
  dir.write("pics/tiny.bmp", tinyBmp());
  dir.write("sheet.map", "old\r\n");
  FakePlatform p;
  std::vector<std::string> seen;  // the map at each idle wait
  int waits = 0;
  p.onIdleWait = [&](FakePlatform& f) {
    // The map is read before the signal, so each snapshot shows the state left by the run before:
    // the old text, then one line, then two.
    seen.push_back(dir.read("sheet.map"));
    // The counter is raised first, so waits 1 and 2 trigger runs and wait 3 terminates.
    f.signal(++waits < 3 ? "KOLAMO_EVENT_TRIGGER" : "KOLAMO_EVENT_TERMINATE");
  };
  Kolamo k(p);
  k.arguments = {u"kolamo",     u"Server",      textFromUtf8("path=" + dir.file("pics")),
                 u"outwidth=2", u"outheight=2", textFromUtf8("map=" + dir.file("sheet.map"))};
  EXPECT_EQ(runKolamo(k), 0);
  const std::string line = testing::joined(dir.file("pics"), "tiny.bmp") + "|0|0|2|2|0|0|0|0\r\n";
  EXPECT_EQ(seen, (std::vector<std::string>{"old\r\n", line, line + line}));
}

TEST(SingleRun, WithoutPathTheProgramFolderIsScanned) {
  FakePlatform p;
  p.virtualFolders[u"/opt/k/"] = {{u"a.png", false}};
  Kolamo k(p);
  k.arguments = {u"/opt/k/kolamo", u"outwidth=8", u"outheight=8", u"outfile="};
  EXPECT_EQ(runKolamo(k), 20);
  // rfind with position 0 can match only at the very start, so this checks what the output begins
  // with.
  EXPECT_EQ(p.out.rfind("Scanning /opt/k/...\n\n1 files found. (0 skipped)\n", 0), 0u) << p.out;
  // The program folder keeps its closing slash and the file name is joined with another one, so
  // the separator appears twice in the stored path.
  EXPECT_EQ(k.pictures.path(0), u"/opt/k/" + testing::native(u"/a.png"));
}

TEST(SingleRun, AnEmptyPathWordStillCountsAsAPath) {
  FakePlatform p;
  p.virtualFolders[u"/opt/k/"] = {{u"a.png", false}};
  p.virtualFolders[u"two"] = {{u"b.png", false}, {u"c.txt", false}};
  Kolamo k(p);
  k.arguments = {u"/opt/k/kolamo", u"PATH=", u"outwidth=8", u"outheight=8"};
  // The empty word suppresses the fallback to the program folder: a.png lies there, yet no folder
  // is scanned and the result is 10 for an empty list.
  EXPECT_EQ(runKolamo(k), 10);
  EXPECT_EQ(p.out, "\n0 files found. (0 skipped)\nThat's an error.\n");

  FakePlatform p2;
  p2.virtualFolders[u"two"] = {{u"b.png", false}, {u"c.txt", false}};
  Kolamo k2(p2);
  // The option name is matched in any case, and a folder named twice is scanned twice without
  // merging: b.png counts as 2 files and c.txt as 2 skipped. The empty word between them adds no
  // scan.
  k2.arguments = {u"kolamo",     u"path=two",    u"path=",   u"Path=two",
                  u"outwidth=8", u"outheight=8", u"outfile="};
  EXPECT_EQ(runKolamo(k2), 20);
  EXPECT_EQ(p2.out.rfind("Scanning two...\nScanning two...\n\n2 files found. (2 skipped)\n", 0), 0u)
      << p2.out;
}

TEST(SingleRun, SizeOrdersStopAtFiftyOneFilesWithoutYesIMeanIt) {
  struct Case {
    int files;
    std::vector<Text> extra;
    bool refused;
  };
  // The limit lies between 50 and 51 files and concerns the size orders, which need each file
  // opened. YesIMeanIt lifts it, and firstfile is not subject to it.
  const Case cases[] = {{50, {u"bigyfirst"}, false},
                        {51, {u"smallxfirst", u"stoponerr"}, true},
                        {51, {u"smallxfirst", u"YesIMeanIt"}, false},
                        {51, {u"firstfile"}, false}};
  for (const Case& c : cases) {
    FakePlatform p;
    // The entries share one name, yet each counts towards the limit.
    for (int i = 0; i < c.files; ++i) p.virtualFolders[u"pics"].push_back({u"p.png", false});
    Kolamo k(p);
    k.arguments = {u"kolamo", u"path=pics", u"outwidth=8", u"outheight=8", u"outfile="};
    for (const Text& w : c.extra) k.arguments.push_back(w);
    const int32_t status = runKolamo(k);
    const bool refused = p.out.find(
                             "## More than 50 files is excessive for biggest/smallest "
                             "first!\n## Every file needs to be opened and examined - this "
                             "can take\n## a very long time! Add argument 'YesIMeanIt' if "
                             "you really\n## want to do this.\n") != std::string::npos;
    EXPECT_EQ(refused, c.refused) << c.files << " " << osBytesFromText(c.extra[0]);
    if (c.refused) {
      // Refusal comes before sorting starts. This case also has stoponerr, which would otherwise
      // ask for the pause.
      EXPECT_EQ(status, -1);
      EXPECT_EQ(p.out.find("Sorting"), std::string::npos);
      EXPECT_EQ(p.out.find("Press Enter"), std::string::npos);  // a negative code never pauses
    } else {
      EXPECT_NE(p.out.find("Sorting file list"), std::string::npos);
    }
  }
}

// The options a run was given read the same once it is over: the parts the run changes (the
// monitor's area, the colour of the first pixel, the pages it passes over) live apart from them.
TEST(SingleRun, TheOptionsReadAsParsedAfterTheRun) {
  struct Case {
    const char* name;
    std::vector<Text> words;
    std::vector<MonitorRect> monitors;
  };
  const std::vector<Case> cases{
      {"monitors of another size", {u"monitors", u"mosaic"}, {{0, 0, 2, 2}, {2, 0, 5, 3}}},
      {"bgfirst", {u"bgfirst", u"mosaic"}, {}},
      {"bgfirst over monitors", {u"bgfirst", u"monitors"}, {{0, 0, 2, 2}, {-3, 0, 0, 2}}},
      {"pages in quadrants", {u"pages", u"hquadrants=11", u"noscale", u"mosaic"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    dir.write("pics/tiny.bmp", tinyBmp());
    std::vector<Text> words{u"kolamo",
                            textFromUtf8("path=" + dir.file("pics")),
                            u"outwidth=4",
                            u"outheight=2",
                            textFromUtf8("outfile=" + dir.file("out.bmp")),
                            textFromUtf8("map=" + dir.file("out.map"))};
    words.insert(words.end(), c.words.begin(), c.words.end());
    // The same words are parsed on a second platform and not run, which gives the reference the
    // settings are compared with after the real run.
    FakePlatform parsedOn;
    Kolamo parsed(parsedOn);
    parsed.arguments = words;
    parseCommandLine(parsed);
    ASSERT_FALSE(parsed.ending()) << parsedOn.out;

    FakePlatform p;
    // Cases without monitors keep whatever the fake platform has by default.
    if (!c.monitors.empty()) p.monitorRects = c.monitors;
    Kolamo k(p);
    k.arguments = words;
    runKolamo(k);
    // The exit number is not checked, so these two lines prove that the run composed and wrote
    // pixels beyond the 54-byte header. Without them a run that stopped early would leave the
    // settings alone and pass.
    ASSERT_NE(p.out.find("total pictures read"), std::string::npos) << p.out;
    ASSERT_GT(dir.read("out.bmp").size(), 54u) << p.out;
    const Settings& before = parsed.settings;
    const Settings& after = k.settings;
    EXPECT_EQ(after.outputWidth, before.outputWidth);
    EXPECT_EQ(after.outputHeight, before.outputHeight);
    EXPECT_EQ(after.backgroundColour, before.backgroundColour);
    EXPECT_EQ(after.pages, before.pages);
    EXPECT_EQ(after.mapPath, before.mapPath);
  }
}

}  // namespace
}  // namespace kolamo
