/*
 * Checks reading and writing of desktop wallpaper settings against literal file contents. Decoding
 * is tested on bare values first, then through a whole settings file, and last a separate items
 * file is rewritten and compared byte for byte. Each file lives in a temporary folder, so no case
 * depends on another.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/posix/pcmanfm_wallpaper.h"
#include "support/run_process.h"

namespace kolamo {
namespace {

using kolamo::testing::TempDir;

TEST(PcmanfmWallpaper, IniValuesAreReadAsQSettingsWritesThem) {
  struct Case {
    const char* raw;
    const char* text;
  };
  // Hex escapes are UTF-16 units that come out as UTF-8: \xd83d\xde00 joins into U+1F600, four
  // bytes. Blanks outside the quotes are dropped.
  const Case cases[] = {
      {"/home/me/.wall.a.bmp", "/home/me/.wall.a.bmp"},
      // As pcmanfm-qt 1.2 wrote it for a name with ; , " and an e acute.
      {R"("/tmp/dk/it's; a \"test\", \xe9/.w,x=y.png")",
       "/tmp/dk/it's; a \"test\", \xc3\xa9/.w,x=y.png"},
      {R"(  "a b"  )", "a b"},
      {R"(back\\slash)", "back\\slash"},
      {R"(\x20ac)", "\xe2\x82\xac"},
      {R"(\xd83d\xde00)", "\xf0\x9f\x98\x80"},  // a surrogate pair
      {R"(tab\there)", "tab\there"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeIniValue(c.raw), c.text) << c.raw;
  }
}

TEST(PcmanfmWallpaper, SettingsWallpaperIsTheDesktopGroupsOwn) {
  TempDir dir;
  // The [System] entry comes first, so a search that ignored groups would return /not/this. The
  // CRLF endings must not end up in the path.
  dir.write("settings.conf",
            "[System]\nWallpaper=/not/this\n\n[Desktop]\r\nBgColor=#000000\r\nWallpaper=\"/a, "
            "b.png\"\r\n");
  EXPECT_EQ(settingsWallpaper(dir.file("settings.conf")), "/a, b.png");
  // A missing key and a missing file both give an empty string, so callers cannot tell them apart.
  dir.write("none.conf", "[Desktop]\nBgColor=#000000\n");
  EXPECT_EQ(settingsWallpaper(dir.file("none.conf")), "");
  EXPECT_EQ(settingsWallpaper(dir.file("missing.conf")), "");
}

TEST(PcmanfmWallpaper, DesktopItemsKeepEverythingButTheWallpaper) {
  struct Case {
    const char* what;
    const char* before;  // null: no file yet
    const char* after;
  };
  // In the last case the old wallpaper and mode lines go, the new three follow [*] directly, and
  // [Home] keeps its own wallpaper key.
  const Case cases[] = {
      {"no file", nullptr, "[*]\nwallpaper_mode=center\nwallpaper_common=1\nwallpaper=/w.bmp\n"},
      {"icons only", "[Trash]\nx=1\ny=2\n",
       "[*]\nwallpaper_mode=center\nwallpaper_common=1\nwallpaper=/w.bmp\n\n[Trash]\nx=1\ny=2\n"},
      {"a desktop section",
       "[Home]\nwallpaper=icon\n[*]\nwallpaper=/old.png\ndesktop_bg=#112233\nwallpaper_mode=fit\n",
       "[Home]\nwallpaper=icon\n[*]\nwallpaper_mode=center\nwallpaper_common=1\nwallpaper=/w.bmp\n"
       "desktop_bg=#112233\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.before != nullptr) dir.write("desktop-items-1.conf", c.before);
    ASSERT_TRUE(writeDesktopItemsWallpaper(dir.file("desktop-items-1.conf"), "/w.bmp", "center"));
    EXPECT_EQ(dir.read("desktop-items-1.conf"), c.after);
    // Exactly one entry means no temporary file stays beside the result.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  }
  EXPECT_FALSE(writeDesktopItemsWallpaper("/nonexistent/folder/desktop-items-1.conf", "/w", "c"));
}

}  // namespace
}  // namespace kolamo
