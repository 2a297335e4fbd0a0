// The order options through the run driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/run_driver.h"
#include "app/state.h"
#include "tests/catalogue/sort_fixture.h"

namespace kolamo {
namespace {

// The run driver applies every order that was asked for, in the fixed sequence.
TEST(OrderList, TheLastOrderAppliedDecides) {
  SortFixtureOf<Kolamo> f;
  f.k.arguments = {u"kolamo",
                   u"smallyfirst",
                   u"biggestfirst",
                   u"firstfile",
                   textFromUtf8("path=" + f.dir.path()),
                   u"outwidth=8",
                   u"outheight=8",
                   u"maxerr=1",
                   textFromUtf8("outfile=" + f.dir.file("out.bmp"))};
  runKolamo(f.k);
  const std::string& out = f.platform.out;
  const size_t sorting = out.find(
      "\n5 files found. (0 skipped)\nSorting file list...\n"
      "Sorting file list by largest image...\n"
      "Sorting file list by shortest image...\n");
  EXPECT_NE(sorting, std::string::npos) << out;
  EXPECT_EQ(f.names(),
            (std::vector<std::string>{"broken.png", "p1.png", "p4.png", "p3.gif", "p2.bmp"}));
}

}  // namespace
}  // namespace kolamo
