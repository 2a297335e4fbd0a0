/*
 * Turns the program's arguments into the run's settings, or ends the process with an option error.
 * parseCommandLine first resets the state, then matches each word against one ordered table whose
 * entry says which setting to write or which handler to call, and last checks the values that
 * depend on each other. A bad value prints its own message and clears argumentsOk, and reading
 * goes on, so one start can report the errors of several words. Words are applied in the order
 * given, so a later word for the same setting usually replaces an earlier one.
 */
#include "app/command_line.h"

#include <climits>
#include <vector>

#include "app/state.h"

namespace kolamo {
namespace {

// Code units a path field holds besides its terminator: as many as a picture list entry.
constexpr size_t kPathCapacity = PictureList::kMaxPathUnits;
constexpr size_t kProgramFolderLimit = 255;

// What a keyword does: set an integer, set flags (with an optional confirmation), or run its own
// handler with the text after the keyword.
struct Keyword {
  // Matched against the start of a word; applyWord passes on what follows it as the value.
  const char16_t* text;
  // The pointers below are independent: applyWord acts on each one that is not null, so one
  // keyword can set two flags and print a message.
  int32_t Settings::*number = nullptr;
  bool Settings::*flag = nullptr;
  bool Settings::*alsoFlag = nullptr;
  const char16_t* message = nullptr;
  void (*handler)(Kolamo&, TextView value) = nullptr;
  bool wholeWord = false;  // matches only the whole word, not a word it begins
};

using S = Settings;

// The helpers with a braced list fill Keyword by position, so a member added or moved in the
// struct must be followed in each of them.
Keyword integer(const char16_t* text, int32_t S::*field) { return {text, field}; }
Keyword flag(const char16_t* text, bool S::*field, const char16_t* message = nullptr) {
  return {text, nullptr, field, nullptr, message};
}
// A size order also turns on sequential through alsoFlag, so the user need not give both words.
Keyword sizeOrder(const char16_t* text, bool S::*field, const char16_t* message) {
  return {text, nullptr, field, &S::sequential, message};
}
Keyword special(const char16_t* text, void (*handler)(Kolamo&, TextView)) {
  return {text, nullptr, nullptr, nullptr, nullptr, handler};
}

// A keyword of our own without a value: it takes only the whole word, so that no word that was
// refused before (fillbuf without its "=") now means something.
Keyword wholeWord(const char16_t* text, void (*handler)(Kolamo&, TextView)) {
  Keyword k = special(text, handler);
  k.wholeWord = true;
  return k;
}

void applyCover(Kolamo& k, RegionCover cover, const char16_t* message) {
  k.settings.regionCover = cover;
  k.console.print(message);
}

int hexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// bgcolour=RRGGBB (a leading # allowed): the background of every region of the run.
void applyBackgroundColour(Kolamo& k, const char16_t* keyword, TextView value) {
  // Only one # is dropped; a second one stays among the digits and fails the check.
  const TextView digits = !value.empty() && value[0] == u'#' ? value.substr(1) : value;
  uint32_t colour = 0;
  bool valid = digits.size() == 6;
  for (size_t i = 0; valid && i < digits.size(); ++i) {
    const int d = hexDigit(digits[i]);
    valid = d >= 0;
    // For a bad digit d is -1 and spoils colour; valid ends the loop then, and colour is not
    // stored.
    colour = colour << 4 | static_cast<uint32_t>(d);
  }
  if (!valid) {
    k.console.print(
        u"## Error - %s takes a colour as six hexadecimal digits (RRGGBB), not \"%s\".\n",
        {keyword, value});
    k.argumentsOk = false;
    return;
  }
  // The first pair of digits ends highest: 1A2B3C is stored as 0x1A2B3C.
  k.settings.backgroundColour = colour;
  k.settings.backgroundGiven = true;
  Text shown;
  // Built digit by digit from the top, so leading zeros stay: 0x00FF0A is shown as 00FF0A.
  for (int shift = 20; shift >= 0; shift -= 4) shown += u"0123456789ABCDEF"[(colour >> shift) & 15];
  k.console.print(u"Will set background color to #%s\n", {TextView(shown)});
}

// Reads an unsigned decimal at `at` of at most a million; false when there is none.
bool readNumber(TextView text, size_t& at, int64_t& value) {
  // at is moved past the digits for the caller to go on from: 120x80 read from 0 gives 120 and
  // leaves at on the x, index 3. What follows the number is for the caller to judge.
  const size_t start = at;
  value = 0;
  for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
    value = value * 10 + (text[at] - u'0');
    // Checked after each digit, so a long row of digits cannot overflow; 1000000 itself is
    // accepted.
    if (value > 1000000) return false;
  }
  return at > start;
}

// One monitor as WxH+X+Y (each offset with its sign, + or -).
bool readMonitor(TextView text, MonitorRect& rect) {
  // 1920x1080+1920-200 becomes left 1920, top -200, right 3840, bottom 880. The right and bottom
  // edges are one past the last pixel, and as each number is at most a million, the sums fit in 32
  // bits.
  size_t at = 0;
  int64_t w = 0, h = 0, x = 0, y = 0;
  if (!readNumber(text, at, w) || at >= text.size() || (text[at] != u'x' && text[at] != u'X')) {
    return false;
  }
  ++at;
  if (!readNumber(text, at, h)) return false;
  for (int64_t* offset : {&x, &y}) {
    if (at >= text.size() || (text[at] != u'+' && text[at] != u'-')) return false;
    const bool negative = text[at++] == u'-';
    if (!readNumber(text, at, *offset)) return false;
    if (negative) *offset = -*offset;
  }
  if (at != text.size() || w == 0 || h == 0) return false;
  rect = {static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + w),
          static_cast<int32_t>(y + h)};
  return true;
}

// monitorlayout=WxH+X+Y,...: the monitors in place of the platform's, the first as the primary,
// so all are moved to put its top-left corner at (0, 0) as the platforms report them.
void applyMonitorLayout(Kolamo& k, TextView value) {
  std::vector<MonitorRect> rects;
  bool valid = !value.empty();
  // start may equal the size: after a closing comma this gives one more, empty piece, which
  // readMonitor refuses. Without a further comma end is the size, so start passes it and the loop
  // ends.
  for (size_t start = 0; valid && start <= value.size();) {
    size_t end = value.find(u',', start);
    if (end == TextView::npos) end = value.size();
    MonitorRect r;
    valid = readMonitor(value.substr(start, end - start), r);
    rects.push_back(r);
    start = end + 1;
  }
  if (!valid) {
    k.console.print(
        u"## Error - monitorlayout= takes monitors as WxH+X+Y separated by commas, not \"%s\".\n",
        {value});
    k.argumentsOk = false;
    return;
  }
  // A copy, since the loop rewrites the first rectangle first; a reference would read zeros as the
  // corner for the others. With the primary at 1920,0, a monitor at 0,0 moves to -1920,0.
  const MonitorRect primary = rects.front();
  for (MonitorRect& r : rects) {
    r = {r.left - primary.left, r.top - primary.top, r.right - primary.left,
         r.bottom - primary.top};
  }
  k.settings.monitorLayout = std::move(rects);
}

// every=SECONDS: a server that also runs by itself, the first time at once, then SECONDS after
// the end of each run.
void applyEvery(Kolamo& k, TextView value) {
  constexpr int32_t kMaxSeconds = 1000000;  // the wait's milliseconds fit in 32 bits
  size_t at = 0;
  int64_t seconds = 0;
  // at must have reached the end, so 10s is refused rather than read as 10.
  if (!readNumber(value, at, seconds) || at != value.size() || seconds < 1 ||
      seconds > kMaxSeconds) {
    k.console.print(u"## Error - every= takes a number of seconds from 1 to %d, not \"%s\".\n",
                    {kMaxSeconds, value});
    k.argumentsOk = false;
    return;
  }
  k.settings.everySeconds = static_cast<int32_t>(seconds);
  // every= implies server mode, which also makes passOverPagesWhereUnfit drop pages.
  k.settings.serverMode = true;
  k.console.print(u"Will run again every %d seconds\n", {static_cast<int32_t>(seconds)});
}

// seed=N: every random choice of the process follows from N instead of the clock, so a random
// sheet or mosaic is the same at every run.
void applySeed(Kolamo& k, TextView value) {
  // Reads its own digits, because readNumber stops at a million and a seed may use the full 32
  // bits.
  size_t at = 0;
  int64_t n = 0;
  bool valid = !value.empty();
  for (; valid && at < value.size(); ++at) {
    valid = value[at] >= u'0' && value[at] <= u'9';
    n = n * 10 + (value[at] - u'0');
    // The limit is tested at each digit, so n stays below 2^36 and the 64-bit product cannot
    // overflow.
    valid = valid && n <= int64_t{UINT32_MAX};
  }
  if (!valid) {
    k.console.print(u"## Error - seed= takes a whole number from 0 to %d, not \"%s\".\n",
                    {static_cast<long long>(UINT32_MAX), value});
    k.argumentsOk = false;
    return;
  }
  k.settings.seed = static_cast<uint32_t>(n);
}

// padding=N and extrude=N: a number of pixels from 0 to kMaxPadding.
constexpr int32_t kMaxPadding = 4096;

// field is written only after the checks pass; a refused value leaves what it held. Whether
// extrude fits in padding is left to checkExtrusion, as the two words may come in either order.
void applyPixels(Kolamo& k, const char16_t* keyword, TextView value, int32_t& field) {
  size_t at = 0;
  int64_t n = 0;
  if (!readNumber(value, at, n) || at != value.size() || n > kMaxPadding) {
    k.console.print(u"## Error - %s takes a number of pixels from 0 to %d, not \"%s\".\n",
                    {keyword, kMaxPadding, value});
    k.argumentsOk = false;
    return;
  }
  field = static_cast<int32_t>(n);
}

// frameformat=hash|array|libgdx|css: the layout of the atlas= file.
void applyFrameFormat(Kolamo& k, TextView value) {
  static constexpr std::pair<const char16_t*, FrameFormat> kFormats[] = {
      {u"hash", FrameFormat::hash},
      {u"array", FrameFormat::array},
      {u"libgdx", FrameFormat::libgdx},
      {u"css", FrameFormat::css}};
  for (const auto& [name, format] : kFormats) {
    // matchesKeyword also takes a value that merely begins with the name, so the lengths must
    // agree too: arrays is not array.
    if (value.size() == std::char_traits<char16_t>::length(name) && matchesKeyword(value, name)) {
      k.settings.frameFormat = format;
      return;
    }
  }
  k.console.print(u"## Error - frameformat= takes hash, array, libgdx or css, not \"%s\".\n",
                  {value});
  k.argumentsOk = false;
}

// A path longer than the program's path fields is an option error: cut short it would name
// another file. False (with the message) for such a value.
bool pathFits(Kolamo& k, const char16_t* keyword, TextView value) {
  if (value.size() <= kPathCapacity) return true;
  k.console.print(
      u"## Error - the %s value is %d characters long; a path may have at most %d.\n",
      {keyword, static_cast<long long>(value.size()), static_cast<long long>(kPathCapacity)});
  k.argumentsOk = false;
  return false;
}

// monitorpath=N:FOLDER: monitor N (from 0, as the run prints them) takes its pictures from FOLDER;
// several words for one monitor add their folders.
void applyMonitorPath(Kolamo& k, TextView value) {
  // The first colon ends the number, so later ones belong to the folder: in 1:C:\pics the monitor
  // is 1 and the folder C:\pics.
  const size_t colon = value.find(u':');
  size_t at = 0;
  int64_t monitor = 0;
  // The number must fill everything before the colon: 1a: stops at index 1 and is refused, as is
  // an empty number.
  const bool numbered = colon != TextView::npos &&
                        readNumber(value.substr(0, colon), at, monitor) && at == colon &&
                        monitor < MonitorList::kMaxMonitors;
  if (!numbered || colon + 1 == value.size()) {
    k.console.print(
        u"## Error - monitorpath= takes a monitor number from 0 to %d, a colon and a folder, not "
        u"\"%s\".\n",
        {MonitorList::kMaxMonitors - 1, value});
    k.argumentsOk = false;
    return;
  }
  const TextView folder = value.substr(colon + 1);
  if (!pathFits(k, u"monitorpath=", folder)) return;
  k.settings.monitorFolders.push_back({static_cast<int32_t>(monitor), Text(folder)});
}

void applyPath(Kolamo& k, const char16_t* keyword, TextView value, Text& field) {
  if (pathFits(k, keyword, value)) field = Text(value);
}

void applyMap(Kolamo& k, TextView value) {
  if (!pathFits(k, u"map=", value)) return;
  k.settings.mapPath = Text(value);
  // The map is written whole at the end of each run, so the old one stays until then.
  k.console.print(u"Will generate image map for mosaic\n");
}

// The value is stored before the check, so whichever of the two comes second finds the other set
// and reports the clash. Repeating the same keyword just replaces its value, and an empty value
// counts as given.
void applyQuadrants(Kolamo& k, TextView value, bool horizontal) {
  Settings& s = k.settings;
  (horizontal ? s.hQuadrants : s.vQuadrants) = Text(value);
  if (horizontal ? s.vQuadrants.has_value() : s.hQuadrants.has_value()) {
    k.console.print(u"## Error - hquadrants and vquadrants are mutually exclusive.\n");
    k.argumentsOk = false;
  }
}

void applyForce43(Kolamo& k, TextView) {
  k.settings.force43 = true;
  // The ratio is compared in whole hundredths: 1024x768 gives 102400 / 768 = 133 and counts as
  // 4:3, 1280x1024 gives 125 and keeps the correction. The platform's screen is measured, not
  // outwidth= or outheight=.
  const ScreenSize screen = k.platform.primaryScreenSize();
  // An unknown screen size (0) cannot be 4:3; the scaling step skips the correction then.
  if (screen.height != 0 && int64_t(screen.width) * 100 / screen.height == 133) {
    k.console.print(u"Primary monitor is already 4:3, not enforcing ratio.\n");
    k.settings.force43 = false;
  }
}

// The matching order: the first keyword the word begins with decides.
const std::vector<Keyword>& keywords() {
  // Built once at the first call and kept for the whole process, so matchWord may hand out
  // pointers into it. The lambdas capture nothing, which lets them convert to the plain function
  // pointers of Keyword. A keyword that begins a longer one hides it when it stands earlier,
  // unless it is a whole word: check a new entry against those above it.
  static const std::vector<Keyword> table{
      // The run driver reads path= words again; here they are only checked.
      special(u"path=", [](Kolamo& k, TextView v) { pathFits(k, u"path=", v); }),
      special(u"map=", applyMap),
      integer(u"outwidth=", &S::outputWidth),
      integer(u"outheight=", &S::outputHeight),
      integer(u"minwidth=", &S::minInputWidth),
      integer(u"minheight=", &S::minInputHeight),
      special(u"outfile=",
              [](Kolamo& k, TextView v) {
                // Set even when the path is refused; the run ends with an option error then, so no
                // default path need be looked up.
                k.settings.outputPathGiven = true;
                applyPath(k, u"outfile=", v, k.settings.outputPath);
              }),
      special(
          u"fillbuf=",
          [](Kolamo& k, TextView v) { applyPath(k, u"fillbuf=", v, k.settings.fillBufferPath); }),
      integer(u"minmosaicx=", &S::minMosaicWidth),
      integer(u"minmosaicy=", &S::minMosaicHeight),
      integer(u"maxmosaicx=", &S::maxMosaicWidth),
      integer(u"maxmosaicy=", &S::maxMosaicHeight),
      integer(u"maxscale=", &S::maxScale),
      integer(u"minscale=", &S::minScale),
      special(u"hwnd=",
              [](Kolamo& k, TextView v) { k.settings.targetWindow = parseIntegerValue(v); }),
      integer(u"filedelay=", &S::fileDelayMs),
      special(u"bgfirst",
              [](Kolamo& k, TextView) {
                // This bit lies above the 24 of RRGGBB, so the value differs from every colour
                // bgcolour= can store.
                k.settings.backgroundColour = 0x80000000u;
                k.console.print(u"Will set background color from first pixel\n");
              }),
      special(u"pinkalpha",
              [](Kolamo& k, TextView) {
                k.settings.pinkAlpha = true;
                // pinkalpha sets the background as well, so it and bgcolour= override each other
                // by their order on the command line.
                k.settings.backgroundColour = 0xFF00FF;
                k.console.print(u"Transparent parts of PNG files will be colored #FF00FF\n");
              }),
      flag(u"vexaspacing", &S::vexaSpacing, u"Using Vexa Quorbs spacing\n"),
      flag(u"stoponerr", &S::stopOnError, u"Will stop if a fatal error occurred\n"),
      special(u"noscale",
              [](Kolamo& k, TextView) {
                // Writes the same fields as maxscale= and minscale=, so either of these given
                // after noscale changes its effect.
                k.settings.maxScale = -1;
                k.settings.minScale = 0;
              }),
      integer(u"maxerr=", &S::maxErrors),
      flag(u"color", &S::requireColour),
      flag(u"background", &S::setWallpaper),
      special(u"filename", [](Kolamo& k, TextView) { k.settings.captionMode |= 1; }),
      special(u"alwaysfilename", [](Kolamo& k, TextView) { k.settings.captionMode |= 2; }),
      flag(u"mosaic", &S::mosaic, u"Will build mosaic\n"),
      flag(u"skipblank", &S::skipBlank, u"Will skip blank images\n"),
      flag(u"sequential", &S::sequential, u"Will use sequential images if mosaic is set\n"),
      flag(u"firstfile", &S::firstFile, u"Will start from first file in file list (ascii sort)\n"),
      flag(u"nodupes", &S::noDupes, u"Will avoid placing duplicate images (slow)\n"),
      flag(u"checkflip", &S::checkFlip, u"Will avoid placing flipped images (slow)\n"),
      flag(u"stretch", &S::stretchLast, u"Will stretch last image.\n"),
      sizeOrder(u"biggestfirst", &S::biggestFirst, u"Will sort larger images first.\n"),
      sizeOrder(u"smallestfirst", &S::smallestFirst, u"Will sort smaller images first.\n"),
      sizeOrder(u"bigxfirst", &S::bigXFirst, u"Will sort wider images first.\n"),
      sizeOrder(u"smallxfirst", &S::smallXFirst, u"Will sort narrower images first.\n"),
      sizeOrder(u"bigyfirst", &S::bigYFirst, u"Will sort taller images first.\n"),
      sizeOrder(u"smallyfirst", &S::smallYFirst, u"Will sort shorter images first.\n"),
      special(u"force43", applyForce43),
      flag(u"YesIMeanIt", &S::yesIMeanIt),
      flag(u"Server", &S::serverMode),
      flag(u"randomfill", &S::randomFill),
      flag(u"firstfill", &S::firstFill),
      flag(u"randomsize", &S::randomSize),
      special(u"hquadrants=", [](Kolamo& k, TextView v) { applyQuadrants(k, v, true); }),
      special(u"vquadrants=", [](Kolamo& k, TextView v) { applyQuadrants(k, v, false); }),
      flag(u"randomquads", &S::randomQuads),
      flag(u"returncount", &S::returnCount),
      flag(u"returnfailed", &S::returnFailed),
      flag(u"needoffs", &S::needOffs),
      flag(u"needvpag", &S::needVpag),
      flag(u"monitors", &S::monitors, u"Sizing to monitors\n"),
      // Our own keywords come last, so that no word that matched a keyword before changes meaning.
      special(u"atlas=",
              [](Kolamo& k, TextView v) { applyPath(k, u"atlas=", v, k.settings.atlasPath); }),
      wholeWord(u"centre",
                [](Kolamo& k, TextView) {
                  applyCover(k, RegionCover::centre, u"Will centre the picture\n");
                }),
      wholeWord(u"center",
                [](Kolamo& k, TextView) {
                  applyCover(k, RegionCover::centre, u"Will centre the picture\n");
                }),
      wholeWord(u"fill",
                [](Kolamo& k, TextView) {
                  applyCover(k, RegionCover::fill, u"Will fill the output, cutting the picture\n");
                }),
      wholeWord(u"blurfill",
                [](Kolamo& k, TextView) {
                  applyCover(k, RegionCover::blurFill,
                             u"Will centre the picture over a blurred copy of itself\n");
                }),
      special(u"bgcolour=",
              [](Kolamo& k, TextView v) { applyBackgroundColour(k, u"bgcolour=", v); }),
      special(u"bgcolor=", [](Kolamo& k, TextView v) { applyBackgroundColour(k, u"bgcolor=", v); }),
      special(u"monitorlayout=", applyMonitorLayout),
      special(u"every=", applyEvery),
      special(u"seed=", applySeed),
      special(u"monitorpath=", applyMonitorPath),
      wholeWord(u"shuffle",
                [](Kolamo& k, TextView) {
                  k.settings.shuffle = true;
                  k.console.print(u"Will not show a picture again before all were shown\n");
                }),
      // "colormanage" cannot be one: it begins with "color", which has always matched it.
      flag(u"autorotate", &S::autorotate),
      flag(u"colourmanage", &S::colourManage),
      flag(u"moreformats", &S::moreFormats),
      special(u"frameformat=", applyFrameFormat),
      wholeWord(u"trim",
                [](Kolamo& k, TextView) {
                  k.settings.trim = true;
                  k.console.print(u"Will cut the key-colour borders of every picture\n");
                }),
      wholeWord(u"shrink",
                [](Kolamo& k, TextView) {
                  k.settings.shrink = true;
                  k.console.print(u"Will cut the sheet to its used part\n");
                }),
      wholeWord(u"pot",
                [](Kolamo& k, TextView) {
                  k.settings.powerOfTwo = true;
                  k.console.print(u"Will make the sheet's sides powers of two\n");
                }),
      special(u"padding=",
              [](Kolamo& k, TextView v) { applyPixels(k, u"padding=", v, k.settings.padding); }),
      special(u"extrude=",
              [](Kolamo& k, TextView v) { applyPixels(k, u"extrude=", v, k.settings.extrude); }),
      wholeWord(u"pages",
                [](Kolamo& k, TextView) {
                  // Only the wish is noted; passOverPagesWhereUnfit may take it back once all
                  // words are read, since monitors or server may follow.
                  k.settings.pages = true;
                  k.console.print(u"Will start a new page when a picture does not fit\n");
                }),
  };
  return table;
}

const Keyword* matchWord(TextView word) {
  for (const Keyword& k : keywords()) {
    // fillbuf without its = is not taken for fill here, 7 units against 4, and ends as an unknown
    // argument.
    if (k.wholeWord && word.size() != std::char_traits<char16_t>::length(k.text)) continue;
    if (matchesKeyword(word, k.text)) return &k;
  }
  return nullptr;
}

// pages needs one region composed at a time and a written sheet: elsewhere it is passed over.
void passOverPagesWhereUnfit(Kolamo& k) {
  Settings& s = k.settings;
  // The test needs the final settings, so it runs after the last word. every= counts as server
  // mode, and quadrants count as soon as their word was given, whatever its value.
  if (!s.pages || !(s.monitors || s.hQuadrants || s.vQuadrants || s.serverMode)) return;
  k.console.print(
      u"Warning: pages applies only to one sheet outside monitors, quadrants and server mode; "
      u"it is passed over.\n");
  s.pages = false;
}

void setStartupDefaults(Kolamo& k) {
  Settings& s = k.settings;
  // s refers to k.settings, so this assignment drops every earlier setting; the screen size below
  // has to be written after it.
  s = Settings{};
  k.programFolder = programFolderOf(k.arguments.empty() ? TextView() : TextView(k.arguments[0]),
                                    k.platform.pathSeparator());
  k.scanFolder = k.programFolder;
  k.firstPictureOfRun = true;
  k.firstPixelColour.reset();
  k.monitorArea.reset();
  const ScreenSize screen = k.platform.primaryScreenSize();
  // The screen is only the default size: outwidth= and outheight= overwrite it, and an unknown
  // screen leaves 0 for parseCommandLine to deal with.
  s.outputWidth = screen.width;
  s.outputHeight = screen.height;
  k.stats.picturesRead = 0;
  k.pngOffsets = PngOffsets{};
  k.monitorOffsetX = k.monitorOffsetY = 0;
  k.argumentsOk = true;
  k.errorCode = 0;
}

void applyWord(Kolamo& k, TextView word) {
  const Keyword* kw = matchWord(word);
  // An unknown word is an error but not the end: the words after it are still applied and checked.
  if (kw == nullptr) {
    k.console.print(u"Unknown argument: %s\n", {word});
    k.argumentsOk = false;
    return;
  }
  // A view into the argument, not a copy; handlers that keep it make a Text of it. For a keyword
  // with only a flag nothing reads it.
  const TextView value = word.substr(std::char_traits<char16_t>::length(kw->text));
  // -> binds before .*, so this picks the member pointer from the entry and then applies it to the
  // settings. The number is not refused here: outwidth=abc simply stores 0.
  if (kw->number != nullptr) k.settings.*kw->number = parseIntegerValue(value);
  if (kw->flag != nullptr) k.settings.*kw->flag = true;
  if (kw->alsoFlag != nullptr) k.settings.*kw->alsoFlag = true;
  if (kw->message != nullptr) k.console.print(kw->message);
  if (kw->handler != nullptr) kw->handler(k, value);
}

void printOverrideHint(Console& out) {
  out.print(u"## Add argument 'YesIMeanIt' to override, but behaviour is not\n");
  out.print(u"## guaranteed! :)\n");
}

void checkMosaicLimits(Kolamo& k) {
  const Settings& s = k.settings;
  if (!s.mosaic || s.yesIMeanIt) return;
  // Equal limits are refused as well: a maximum of 160 with a minimum of 160 fails, 161 passes.
  // The height is checked even when the width failed, so both messages can appear.
  if (s.maxMosaicWidth <= s.minMosaicWidth) {
    k.console.print(u"## Error - maxmosaicx (%d) must be more than minmosaicx (%d)\n",
                    {s.maxMosaicWidth, s.minMosaicWidth});
    printOverrideHint(k.console);
    k.argumentsOk = false;
  }
  if (s.maxMosaicHeight <= s.minMosaicHeight) {
    k.console.print(u"## Error - maxmosaicy (%d) must be more than minmosaicy (%d)\n",
                    {s.maxMosaicHeight, s.minMosaicHeight});
    printOverrideHint(k.console);
    k.argumentsOk = false;
  }
}

// The extrusion goes into the padding: more of it than the padding is an option error.
void checkExtrusion(Kolamo& k) {
  const Settings& s = k.settings;
  // Equal values pass: padding=2 allows extrude=2 but not extrude=3. The check does not depend on
  // mosaic, and the default of either value takes part when its word is absent.
  if (s.extrude <= s.padding) return;
  k.console.print(u"## Error - extrude=%d needs padding= of at least %d (padding is %d).\n",
                  {s.extrude, s.extrude, s.padding});
  k.argumentsOk = false;
}

}  // namespace

// The result keeps its closing separator: C:\tools\kolamo.exe gives C:\tools\, while a bare
// program name gives a single dot.
Text programFolderOf(TextView programPath, char16_t separator) {
  // Windows accepts both slashes in a path; elsewhere only the native separator divides it.
  const size_t cut =
      separator == u'\\' ? programPath.find_last_of(u"\\/") : programPath.find_last_of(separator);
  if (cut == TextView::npos) return u".";
  return Text(programPath.substr(0, std::min(cut + 1, kProgramFolderLimit)));
}

// Reads like atoi: leading white space and one sign are passed over, digits are taken until
// something else comes, and the rest is ignored. So 12abc is 12, and text without a leading number
// is 0; there is no way to report an error.
int32_t parseIntegerValue(TextView text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    // One past INT32_MAX is kept so that -2147483648 can still be formed; each round starts from
    // at most that value, so the product fits in 64 bits.
    if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;  // held at the limit
  }
  if (negative) value = -value;
  // Only positive values need this: 99999999999 becomes 2147483647, while its negative is already
  // held at -2147483648, which fits.
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(value);
}

// The order matters: defaults first, then the words, then the checks that compare several
// settings, and last the output size. After abortNow it returns at once, so no later step here
// works on refused settings.
void parseCommandLine(Kolamo& k) {
  setStartupDefaults(k);
  for (size_t i = 1; i < k.arguments.size(); ++i) applyWord(k, k.arguments[i]);
  // Asked for only without outfile=: finding the default may look at (and create) folders.
  if (!k.settings.outputPathGiven) k.settings.outputPath = k.platform.defaultOutputPath();

  checkMosaicLimits(k);
  checkExtrusion(k);
  // Not run after an earlier error, when a path may have been refused and its field does not hold
  // what was asked for. argumentsOk is read again after it, so an error it marks ends the run too.
  if (k.argumentsOk) checkWrittenPaths(k);
  // Option errors end the process with a failure status whatever returncount or returnfailed
  // say; the usage text is printed unless a mosaic was asked for.
  if (!k.argumentsOk) {
    // With mosaic set, YesIMeanIt brings the usage text back.
    if (!k.settings.mosaic || k.settings.yesIMeanIt) printUsage(k);
    k.abortNow(ExitCode::optionError);
    return;
  }
  // Monitors given by hand stand in for an unknown screen: the primary's size is the default.
  if (!k.settings.monitorLayout.empty()) {
    // applyMonitorLayout has put the primary at 0,0, so the differences are its width and height.
    // Each side is filled in by itself, and a positive outwidth= or outheight= stays.
    const MonitorRect& primary = k.settings.monitorLayout.front();
    if (k.settings.outputWidth <= 0) k.settings.outputWidth = primary.right - primary.left;
    if (k.settings.outputHeight <= 0) k.settings.outputHeight = primary.bottom - primary.top;
  }
  // Reached with 0 when the screen is unknown and nothing replaced it; a negative outwidth=
  // without monitorlayout= ends here as well.
  if (k.settings.outputWidth <= 0 || k.settings.outputHeight <= 0) {
    k.console.print(
        u"## Error - the output size is %d x %d: the screen size is unknown or the values are "
        u"not positive. Give the size with outwidth= and outheight=.\n",
        {k.settings.outputWidth, k.settings.outputHeight});
    k.abortNow(ExitCode::optionError);
    return;
  }
  // Last, so the warning appears only when the options have passed the checks above.
  passOverPagesWhereUnfit(k);
}

void printUsage(Kolamo& k) {
  // Written by hand apart from the keywords() table: nothing ties the two together, so a new
  // keyword gets no line here by itself.
  static constexpr const char16_t* kLines[] = {
      u"Use: Kolamo [arg=value, arg=value, etc]\n",
      u"Chooses a random picture, resizes it with aspect,\n",
      u"and writes it as a BMP to the output filename. Input supports\n",
      u"BMP, GIF, JPG, PNG, PCX, TIF, PSD and TGA. Sends Windows a 'backdrop\n",
      u"changed' message so that you can use it to change a Windows backdrop. ;)\n",
      u"If no parameters are specified, will size to primary monitor size, in the\n",
      u"Kolamo folder, save it as backdrop.bmp, and set the windows backdrop.\n",
      u"Unicode filenames now supported.\n",
      u"path=[path to pictures] (may be repeated for more paths)\n",
      u"map=[path to mosaic map [file|x|y|w|h|origw|origh|offx|offy]]\n",
      u"outwidth=[output width]\n",
      u"outheight=[output height]\n",
      u"outfile=[output filename]\n",
      u"fillbuf=[output filename - debugging use]\n",
      u"maxscale=[maximum permitted scale to fit - smaller images are discarded]\n",
      u"minscale=[minimum permitted scale to fit - larger images are discarded]\n",
      u"minwidth=[minimum input width]\n",
      u"minheight=[minimum input height]\n",
      u"minmosaicx=[minimum space to fit mosaic width (default 160)]\n",
      u"minmosaicy=[minimum space to fit mosaic height (default 120)]\n",
      u"maxmosaicx=[maximum width of one mosaic image]\n",
      u"maxmosaicy=[minimum height of one mosaic image]\n",
      u"maxerr=[maximum errors per file attempt (default 6)]\n",
      u"hwnd=[window handle to render to, in decimal]\n",
      u"filedelay=[time in milliseconds between each file in a mosaic (max 10000)]\n",
      u"hquadrants=[string to define quadrants horizontally]\n",
      u"vquadrants=[string to define quadrants vertically]\n",
      u"randomquads [process quadrants in a random order]\n",
      u"needvpag [require finding the ImageMagick vpAg chunk for a map]\n",
      u"needoffs [require finding the ImageMagick oFFs chunk for a map]\n",
      u"background [sets windows background if present]\n",
      u"color [rejects pictures that are not color]\n",
      u"filename [overlay filename]\n",
      u"alwaysfilename [overlay filename, even on very small images]\n",
      u"mosaic [attempts to fill output with multiple images]\n",
      u"skipblank [skips images that are a single solid color]\n",
      u"noscale [don't scale - large images will be skipped and overrides minmosaic]\n",
      u"stretch [stretch final image to fit, ignoring aspect and noscale]\n",
      u"sequential [mosaic is built of sequential images rather than all random]\n",
      u"biggestfirst [biggest images are added first - short lists only]\n",
      u"smallestfirst [smallest images are added first - short lists only]\n",
      u"bigxfirst [In mosaic mode, add the widest images (x) first]\n",
      u"bigyfirst [In mosaic mode, add the tallest images (y) first]\n",
      u"smallxfirst [In mosaic mode, add the narrowest images (x) first]\n",
      u"smallyfirst [In mosaic mode, add the shortest images (y) first]\n",
      u"firstfile [will start with first file in list (ascii sort)]\n",
      u"nodupes [will avoid placing duplicate images (slow)]\n",
      u"checkflip [will avoid placing flipped images (slow)]\n",
      u"randomfill [fill mosaic randomly rather than largest blocks first]\n",
      u"firstfill [fill mosaic with first found block rather than largest]\n",
      u"randomsize [fill mosaic with random sizes rather than best fit]\n",
      u"force43 [compensates for non-square pixel modes on primary monitor]\n",
      u"bgfirst [set the background color from the first pixel in the first pic]\n",
      u"pinkalpha [set transparent parts of PNG to RGB #FF00FF]\n",
      u"stoponerr [stop if an error occurred - note that filling a mosaic is an error]\n",
      u"returncount [errorlevel return is number of mosaic files processed]\n",
      u"returnfailed [errorlevel return is number of mosaic files failed or skipped]\n",
      u"server [process multiple files with sync events to external app]\n",
      u"monitors [size image to monitors and align with monitor offsets]\n",
      u"\n\nKolamo, written by the Kolamo developers - v120 - 14 February 2021\n",
  };
  for (const char16_t* line : kLines) k.console.print(line);
}

}  // namespace kolamo
