#include "app/command_line.h"

#include <array>
#include <climits>

#include "app/state.h"

namespace kolamo {
namespace {

constexpr size_t kPathCapacity = 1023;  // code units a path field holds besides its terminator
constexpr size_t kProgramFolderLimit = 255;

enum class Option {
  path, map, outwidth, outheight, minwidth, minheight, outfile, fillbuf, minmosaicx, minmosaicy,
  maxmosaicx, maxmosaicy, maxscale, minscale, hwnd, filedelay, bgfirst, pinkalpha, vexaspacing,
  stoponerr, noscale, maxerr, color, background, filename, alwaysfilename, mosaic, skipblank,
  sequential, firstfile, nodupes, checkflip, stretch, biggestfirst, smallestfirst, bigxfirst,
  smallxfirst, bigyfirst, smallyfirst, force43, yesimeanit, server, randomfill, firstfill,
  randomsize, hquadrants, vquadrants, randomquads, returncount, returnfailed, needoffs, needvpag,
  monitors,
};

struct Keyword {
  const char16_t* text;
  Option option;
};

// The matching order: the first keyword the word begins with decides.
constexpr std::array<Keyword, 53> kKeywords{{
    {u"path=", Option::path},
    {u"map=", Option::map},
    {u"outwidth=", Option::outwidth},
    {u"outheight=", Option::outheight},
    {u"minwidth=", Option::minwidth},
    {u"minheight=", Option::minheight},
    {u"outfile=", Option::outfile},
    {u"fillbuf=", Option::fillbuf},
    {u"minmosaicx=", Option::minmosaicx},
    {u"minmosaicy=", Option::minmosaicy},
    {u"maxmosaicx=", Option::maxmosaicx},
    {u"maxmosaicy=", Option::maxmosaicy},
    {u"maxscale=", Option::maxscale},
    {u"minscale=", Option::minscale},
    {u"hwnd=", Option::hwnd},
    {u"filedelay=", Option::filedelay},
    {u"bgfirst", Option::bgfirst},
    {u"pinkalpha", Option::pinkalpha},
    {u"vexaspacing", Option::vexaspacing},
    {u"stoponerr", Option::stoponerr},
    {u"noscale", Option::noscale},
    {u"maxerr=", Option::maxerr},
    {u"color", Option::color},
    {u"background", Option::background},
    {u"filename", Option::filename},
    {u"alwaysfilename", Option::alwaysfilename},
    {u"mosaic", Option::mosaic},
    {u"skipblank", Option::skipblank},
    {u"sequential", Option::sequential},
    {u"firstfile", Option::firstfile},
    {u"nodupes", Option::nodupes},
    {u"checkflip", Option::checkflip},
    {u"stretch", Option::stretch},
    {u"biggestfirst", Option::biggestfirst},
    {u"smallestfirst", Option::smallestfirst},
    {u"bigxfirst", Option::bigxfirst},
    {u"smallxfirst", Option::smallxfirst},
    {u"bigyfirst", Option::bigyfirst},
    {u"smallyfirst", Option::smallyfirst},
    {u"force43", Option::force43},
    {u"YesIMeanIt", Option::yesimeanit},
    {u"Server", Option::server},
    {u"randomfill", Option::randomfill},
    {u"firstfill", Option::firstfill},
    {u"randomsize", Option::randomsize},
    {u"hquadrants=", Option::hquadrants},
    {u"vquadrants=", Option::vquadrants},
    {u"randomquads", Option::randomquads},
    {u"returncount", Option::returncount},
    {u"returnfailed", Option::returnfailed},
    {u"needoffs", Option::needoffs},
    {u"needvpag", Option::needvpag},
    {u"monitors", Option::monitors},
}};

const Keyword* matchWord(TextView word) {
  for (const Keyword& k : kKeywords) {
    if (matchesKeyword(word, k.text)) return &k;
  }
  return nullptr;
}

// Path values longer than the 1024-unit fields are cut to what the field holds.
Text pathValue(TextView value) { return Text(value.substr(0, kPathCapacity)); }

void setStartupDefaults(Kolamo& k) {
  Settings& s = k.settings;
  s = Settings{};
  k.programFolder = programFolderOf(k.arguments.empty() ? TextView() : TextView(k.arguments[0]),
                                    k.platform.pathSeparator());
  k.scanFolder = k.programFolder;
  s.outputPath = k.platform.defaultOutputPath();
  k.firstPictureOfRun = true;
  const ScreenSize screen = k.platform.primaryScreenSize();
  s.outputWidth = screen.width;
  s.outputHeight = screen.height;
  k.stats.picturesRead = 0;
  k.pngOffsets = PngOffsets{};
  k.monitorOffsetX = k.monitorOffsetY = 0;
  k.argumentsOk = true;
  k.errorCode = 0;
}

void applyForce43(Kolamo& k) {
  k.settings.force43 = true;
  const ScreenSize screen = k.platform.primaryScreenSize();
  // An unknown screen size (0) cannot be 4:3; the scaling step skips the correction then.
  if (screen.height != 0 && int64_t(screen.width) * 100 / screen.height == 133) {
    k.console.print(u"Primary monitor is already 4:3, not enforcing ratio.\n");
    k.settings.force43 = false;
  }
}

void applyWord(Kolamo& k, TextView word) {
  Settings& s = k.settings;
  Console& out = k.console;
  const Keyword* kw = matchWord(word);
  if (kw == nullptr) {
    out.print(u"Unknown argument: %s\n", {word});
    k.argumentsOk = false;
    return;
  }
  const TextView value = word.substr(std::char_traits<char16_t>::length(kw->text));
  const auto integer = [&] { return parseIntegerValue(value); };
  switch (kw->option) {
    case Option::path: break;  // the run driver reads the path= words again when it scans
    case Option::map:
      s.mapPath = pathValue(value);
      out.print(u"Will generate image map for mosaic\n");
      k.platform.truncateFile(s.mapPath);
      break;
    case Option::outwidth: s.outputWidth = integer(); break;
    case Option::outheight: s.outputHeight = integer(); break;
    case Option::minwidth: s.minInputWidth = integer(); break;
    case Option::minheight: s.minInputHeight = integer(); break;
    case Option::outfile: s.outputPath = pathValue(value); break;
    case Option::fillbuf: s.fillBufferPath = pathValue(value); break;
    case Option::minmosaicx: s.minMosaicWidth = integer(); break;
    case Option::minmosaicy: s.minMosaicHeight = integer(); break;
    case Option::maxmosaicx: s.maxMosaicWidth = integer(); break;
    case Option::maxmosaicy: s.maxMosaicHeight = integer(); break;
    case Option::maxscale: s.maxScale = integer(); break;
    case Option::minscale: s.minScale = integer(); break;
    case Option::hwnd: s.targetWindow = integer(); break;
    case Option::filedelay: s.fileDelayMs = integer(); break;
    case Option::maxerr: s.maxErrors = integer(); break;
    case Option::hquadrants:
    case Option::vquadrants: {
      const bool horizontal = kw->option == Option::hquadrants;
      auto& mine = horizontal ? s.hQuadrants : s.vQuadrants;
      const auto& other = horizontal ? s.vQuadrants : s.hQuadrants;
      mine = Text(value);
      if (other) {
        out.print(u"## Error - hquadrants and vquadrants are mutually exclusive.\n");
        k.argumentsOk = false;
      }
      break;
    }
    case Option::bgfirst:
      s.backgroundColour = 0x80000000u;
      out.print(u"Will set background color from first pixel\n");
      break;
    case Option::pinkalpha:
      s.pinkAlpha = true;
      s.backgroundColour = 0xFF00FF;
      out.print(u"Transparent parts of PNG files will be colored #FF00FF\n");
      break;
    case Option::vexaspacing:
      s.vexaSpacing = true;
      out.print(u"Using Vexa Quorbs spacing\n");
      break;
    case Option::stoponerr:
      s.stopOnError = true;
      out.print(u"Will stop if a fatal error occurred\n");
      break;
    case Option::noscale:
      s.maxScale = -1;
      s.minScale = 0;
      break;
    case Option::color: s.requireColour = true; break;
    case Option::background: s.setWallpaper = true; break;
    case Option::filename: s.captionMode |= 1; break;
    case Option::alwaysfilename: s.captionMode |= 2; break;
    case Option::mosaic:
      s.mosaic = true;
      out.print(u"Will build mosaic\n");
      break;
    case Option::skipblank:
      s.skipBlank = true;
      out.print(u"Will skip blank images\n");
      break;
    case Option::sequential:
      s.sequential = true;
      out.print(u"Will use sequential images if mosaic is set\n");
      break;
    case Option::firstfile:
      s.firstFile = true;
      out.print(u"Will start from first file in file list (ascii sort)\n");
      break;
    case Option::nodupes:
      s.noDupes = true;
      out.print(u"Will avoid placing duplicate images (slow)\n");
      break;
    case Option::checkflip:
      s.checkFlip = true;
      out.print(u"Will avoid placing flipped images (slow)\n");
      break;
    case Option::stretch:
      s.stretchLast = true;
      out.print(u"Will stretch last image.\n");
      break;
    case Option::biggestfirst:
      s.biggestFirst = s.sequential = true;
      out.print(u"Will sort larger images first.\n");
      break;
    case Option::smallestfirst:
      s.smallestFirst = s.sequential = true;
      out.print(u"Will sort smaller images first.\n");
      break;
    case Option::bigxfirst:
      s.bigXFirst = s.sequential = true;
      out.print(u"Will sort wider images first.\n");
      break;
    case Option::smallxfirst:
      s.smallXFirst = s.sequential = true;
      out.print(u"Will sort narrower images first.\n");
      break;
    case Option::bigyfirst:
      s.bigYFirst = s.sequential = true;
      out.print(u"Will sort taller images first.\n");
      break;
    case Option::smallyfirst:
      s.smallYFirst = s.sequential = true;
      out.print(u"Will sort shorter images first.\n");
      break;
    case Option::force43: applyForce43(k); break;
    case Option::yesimeanit: s.yesIMeanIt = true; break;
    case Option::server: s.serverMode = true; break;
    case Option::randomfill: s.randomFill = true; break;
    case Option::firstfill: s.firstFill = true; break;
    case Option::randomsize: s.randomSize = true; break;
    case Option::randomquads: s.randomQuads = true; break;
    case Option::returncount: s.returnCount = true; break;
    case Option::returnfailed: s.returnFailed = true; break;
    case Option::needoffs: s.needOffs = true; break;
    case Option::needvpag: s.needVpag = true; break;
    case Option::monitors:
      s.monitors = true;
      out.print(u"Sizing to monitors\n");
      break;
  }
}

void printOverrideHint(Console& out) {
  out.print(u"## Add argument 'YesIMeanIt' to override, but behaviour is not\n");
  out.print(u"## guaranteed! :)\n");
}

void checkMosaicLimits(Kolamo& k) {
  const Settings& s = k.settings;
  if (!s.mosaic || s.yesIMeanIt) return;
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

}  // namespace

Text programFolderOf(TextView programPath, char16_t separator) {
  // Windows accepts both slashes in a path; elsewhere only the native separator divides it.
  const size_t cut = separator == u'\\' ? programPath.find_last_of(u"\\/")
                                         : programPath.find_last_of(separator);
  if (cut == TextView::npos) return u".";
  return Text(programPath.substr(0, std::min(cut + 1, kProgramFolderLimit)));
}

int32_t parseIntegerValue(TextView text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;  // held at the limit
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(value);
}

void parseCommandLine(Kolamo& k) {
  setStartupDefaults(k);
  for (size_t i = 1; i < k.arguments.size(); ++i) applyWord(k, k.arguments[i]);

  checkMosaicLimits(k);
  // Option errors end the process with a failure status whatever returncount or returnfailed
  // say; the usage text is printed unless a mosaic was asked for.
  if (!k.argumentsOk) {
    if (!k.settings.mosaic || k.settings.yesIMeanIt) printUsage(k);
    k.abortNow(kExitOptionError);
    return;
  }
  if (k.settings.outputWidth <= 0 || k.settings.outputHeight <= 0) {
    k.console.print(
        u"## Error - the output size is %d x %d: the screen size is unknown or the values are "
        u"not positive. Give the size with outwidth= and outheight=.\n",
        {k.settings.outputWidth, k.settings.outputHeight});
    k.abortNow(kExitOptionError);
  }
}

void printUsage(Kolamo& k) {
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
