#include "app/command_line.h"

#include <gtest/gtest.h>

namespace kolamo {
namespace {

TEST(ParseIntegerValue, ReadsLikeTheCRuntime) {
  EXPECT_EQ(parseIntegerValue(u"123"), 123);
  EXPECT_EQ(parseIntegerValue(u""), 0);
}

}  // namespace
}  // namespace kolamo
