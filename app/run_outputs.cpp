/*
 * Opens the files a run writes and refuses names that would make two of them one file.
 * checkWrittenPaths compares the option paths and only clears argumentsOk, while refuseSameFile
 * and refuseMapOverPicture end the process at the first clash. openRunOutputs fills the empty
 * slots of k.outputs, with openPageOutputs for the files of the current page, and leaves a slot
 * that already holds a file alone. writeMapFile moves its file out of the slot, so a later
 * openRunOutputs opens a new one.
 */
#include "app/run_outputs.h"

#include <array>
#include <string>
#include <utility>

#include "app/state.h"

namespace kolamo {
namespace {

// The last component of a path, after either separator.
TextView lastComponent(TextView path) {
  const size_t cut = path.find_last_of(u"/\\");
  return cut == TextView::npos ? path : path.substr(cut + 1);
}

// Assigning to the slot drops any file it held, so callers test that it is empty first. After
// false the slot is null and the end of the process is already reported; callers only pass the
// false on.
bool openOrEnd(Kolamo& k, TextView path, std::unique_ptr<OutputFile>& slot) {
  slot = k.platform.createReplacement(path);
  if (slot) return true;
  reportAndEnd(k, ExitCode::outputNotCreated, FailureCode::replaces,
               u"Can't open output file %s - fatal error.\n", {path});
  return false;
}

// False, after the option error, when `a` and `b` (both given) name the same written file.
bool refuseSameFile(Kolamo& k, TextView a, TextView b) {
  if (a.empty() || b.empty()) return true;
  const Text key = k.platform.writtenFileKey(a);
  // An empty key counts as no clash. Only the first key needs that test, since the second can
  // equal it only when it is not empty either.
  if (key.empty() || key != k.platform.writtenFileKey(b)) return true;
  reportAndEnd(k, ExitCode::optionError, FailureCode::keepsEarlier,
               u"## Error - %s and %s name the same file.\n", {a, b});
  return false;
}

// Where the extension of the last component of `path` begins (its end when it has none).
size_t extensionStart(TextView path) {
  const size_t cut = path.find_last_of(u"/\\");
  const size_t name = cut == TextView::npos ? 0 : cut + 1;
  const size_t dot = path.rfind(u'.');
  // The dot must come after the first character of the name. In out.v1/sheet the dot is at 3 and
  // the name at 7, and in .hidden both are at 0, so neither path has an extension.
  return dot == TextView::npos || dot <= name ? path.size() : dot;
}

}  // namespace

// Page 2 of out.v1/sheet.png is out.v1/sheet-2.png, and page 0 of .hidden is .hidden-0.
Text pagePath(TextView path, int32_t page) {
  const size_t at = extensionStart(path);
  Text number;
  for (char c : std::to_string(page)) number += static_cast<char16_t>(c);
  return Text(path.substr(0, at)) + u"-" + number + Text(path.substr(at));
}

// Takes the atlas= name without a page number: sheet.json stays sheet.json, which differs from its
// pages' sheet-0.json and sheet-1.json.
Text multiAtlasPath(TextView atlasPath) {
  return Text(atlasPath.substr(0, extensionStart(atlasPath))) + u".json";
}

Text outputPathNow(const Kolamo& k) {
  const Settings& s = k.settings;
  return s.pages ? pagePath(s.outputPath, k.page) : s.outputPath;
}

// Callers must know that atlasPath is given: with pages an empty path would come back as "-0",
// which no longer looks empty.
Text atlasPathNow(const Kolamo& k) {
  const Settings& s = k.settings;
  return s.pages ? pagePath(s.atlasPath, k.page) : s.atlasPath;
}

bool openPageOutputs(Kolamo& k) {
  const Settings& s = k.settings;
  RunOutputs& o = k.outputs;
  const Text output = outputPathNow(k);
  // The empty test comes before the names are built, as an absent atlas would otherwise turn into
  // "-0" and ".json" and be checked and opened like a real one.
  const Text atlas = s.atlasPath.empty() ? Text() : atlasPathNow(k);
  const Text multi = s.atlasPath.empty() ? Text() : multiAtlasPath(s.atlasPath);
  // The page's output against every other written file, its atlas against those but the output.
  const std::array<std::pair<TextView, TextView>, 7> pairs{{{output, atlas},
                                                            {output, s.mapPath},
                                                            {output, s.fillBufferPath},
                                                            {output, multi},
                                                            {atlas, s.mapPath},
                                                            {atlas, s.fillBufferPath},
                                                            {atlas, multi}}};
  // Every pair is checked before either page file is opened. Pairs with an empty path pass, so
  // absent options need no case of their own.
  for (const auto& [page, other] : pairs) {
    if (!refuseSameFile(k, page, other)) return false;
  }
  if (!o.output && !openOrEnd(k, output, o.output)) return false;
  if (!atlas.empty() && !o.atlas && !openOrEnd(k, atlas, o.atlas)) return false;
  return true;
}

void setWriteFailure(Kolamo& k, ExitCode code) { k.errorCode = exitNumber(code); }

bool openRunOutputs(Kolamo& k) {
  const Settings& s = k.settings;
  RunOutputs& o = k.outputs;
  if (s.pages) {
    // The multi-atlas belongs to the whole run, so it is opened once and compared here with the
    // files that have no page number; openPageOutputs compares it with each page's files.
    if (!s.atlasPath.empty() && !o.multiAtlas) {
      const Text multi = multiAtlasPath(s.atlasPath);
      if (!refuseSameFile(k, multi, s.mapPath) || !refuseSameFile(k, multi, s.fillBufferPath) ||
          !openOrEnd(k, multi, o.multiAtlas)) {
        return false;
      }
    }
    if (!openPageOutputs(k)) return false;
  } else {
    if (!s.serverMode && !o.output && !openOrEnd(k, s.outputPath, o.output)) return false;
    if (!s.atlasPath.empty() && !o.atlas && !openOrEnd(k, s.atlasPath, o.atlas)) return false;
  }
  if (!s.mapPath.empty() && !o.map && !openOrEnd(k, s.mapPath, o.map)) return false;
  // fillRefused keeps a later call from trying the file again and printing the same line twice.
  if (!s.fillBufferPath.empty() && !o.fill && !o.fillRefused) {
    o.fill = k.platform.createReplacement(s.fillBufferPath);
    o.fillRefused = !o.fill;
    if (o.fillRefused) k.console.print(u"Failed to write fill buffer.\n");
  }
  return true;
}

void checkWrittenPaths(Kolamo& k) {
  const Settings& s = k.settings;
  struct Written {
    const char16_t* keyword;
    TextView path;
    Text key;
  };
  // The output's path is left empty in server mode, where no output is written, so it cannot clash
  // with the others.
  std::array<Written, 4> files{
      {{u"outfile=", s.serverMode ? TextView() : TextView(s.outputPath), {}},
       {u"map=", s.mapPath, {}},
       {u"fillbuf=", s.fillBufferPath, {}},
       {u"atlas=", s.atlasPath, {}}}};
  for (Written& w : files) {
    if (!w.path.empty()) w.key = k.platform.writtenFileKey(w.path);
  }
  // Each pair is compared once and the loop goes on after a clash, so three options naming one
  // file print three lines.
  for (size_t i = 0; i < files.size(); ++i) {
    for (size_t j = i + 1; j < files.size(); ++j) {
      if (files[i].key.empty() || files[i].key != files[j].key) continue;
      k.console.print(u"## Error - %s%s and %s%s name the same file.\n",
                      {files[i].keyword, files[i].path, files[j].keyword, files[j].path});
      k.argumentsOk = false;
    }
  }
}

void refuseMapOverPicture(Kolamo& k) {
  const Text& map = k.settings.mapPath;
  if (map.empty()) return;
  const Text key = k.platform.writtenFileKey(map);
  if (key.empty()) return;
  // Only a picture of the same name can be the same file: the others are not looked at.
  const TextView name = lastComponent(map);
  // The names are compared first, so the platform is asked for a key only for pictures that share
  // the map's name. The first match ends the search.
  for (int32_t i = 0; i < k.pictures.count(); ++i) {
    const TextView picture = k.pictures.path(i);
    if (lastComponent(picture) != name || k.platform.writtenFileKey(picture) != key) continue;
    k.console.print(u"## Error - map=%s names the picture %s, which the map would replace.\n",
                    {map, picture});
    k.abortNow(ExitCode::optionError);
    return;
  }
}

void writeMapFile(Kolamo& k) {
  // Taking the file out of k.outputs leaves the slot empty and lets the file go on every return,
  // committed or not.
  std::unique_ptr<OutputFile> file = std::move(k.outputs.map);
  if (!file) file = k.platform.createReplacement(k.settings.mapPath);
  if (!file) {
    k.console.print(u"Can't open output file %s - fatal error.\n", {k.settings.mapPath});
    setWriteFailure(k, ExitCode::outputNotCreated);
    return;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(k.mapLines.data());
  // A failed write skips the commit, so incomplete text does not replace the earlier map.
  if (!file->write(std::span<const uint8_t>(bytes, k.mapLines.size())) || !file->commit()) {
    k.console.print(u"Write to map file failed.\n");
    setWriteFailure(k, ExitCode::outputNotWritten);
  }
}

}  // namespace kolamo
