// The files a run writes (the output, the atlas, the map, the fill-buffer dump): opened before
// the run composes anything and committed at its end, so a file that cannot be written is found
// before the work, and a failed run leaves every file as it was.
#pragma once

#include <memory>

#include "platform/platform.h"
#include "platform/run_status.h"

namespace kolamo {

struct Kolamo;

struct RunOutputs {
  std::unique_ptr<OutputFile> output;  // none in server mode, which writes no output
  std::unique_ptr<OutputFile> atlas;
  std::unique_ptr<OutputFile> map;
  std::unique_ptr<OutputFile> fill;
  std::unique_ptr<OutputFile> multiAtlas;  // pages with atlas=: the atlas of every page
  bool fillRefused = false;  // the fill buffer could not be opened (and this was printed)
};

// Opens the run's files into k.outputs. An output, atlas or map that cannot be opened prints
// "Can't open output file %s - fatal error." and ends the process with 20; a fill buffer only
// prints "Failed to write fill buffer." and the run goes on without it. False when ending.
bool openRunOutputs(Kolamo& k);

// pages: the name of page `page`'s file for `path`: "-N" before the extension of its last
// component (at its end when it has none), so sheet.png gives sheet-0.png, sheet-1.png ...
Text pagePath(TextView path, int32_t page);
// pages with atlas=: the multi-atlas listing every page, the atlas= name with ".json" in place
// of its extension.
Text multiAtlasPath(TextView atlasPath);
// The output and atlas files of the page being composed: outfile= and atlas= themselves
// without pages.
Text outputPathNow(const Kolamo& k);
Text atlasPathNow(const Kolamo& k);

// pages: opens the output and atlas of page k.page into k.outputs before the page is composed.
// A page file naming the same file as another written file (map=, fillbuf=, the multi-atlas, or
// the page's output and atlas) prints "## Error - %s and %s name the same file." and ends the
// process with 2; one that cannot be opened ends it as openRunOutputs does. False when ending.
bool openPageOutputs(Kolamo& k);

// Two written files (outfile=, map=, fillbuf=, atlas=) that name the same file are an option
// error: one "## " line naming both, and argumentsOk cleared.
void checkWrittenPaths(Kolamo& k);

// A map= that names a picture of the list is an option error: the map would replace it. Ends
// the process with 2.
void refuseMapOverPicture(Kolamo& k);

// Writes every map line of the process to mapPath and commits it; a failure prints "Write to
// map file failed." and sets the code 30 without ending the run.
void writeMapFile(Kolamo& k);

// A file the run could not create (20) or write (30) decides the exit code, over a full
// mosaic's 99 or any other earlier code.
void setWriteFailure(Kolamo& k, ExitCode code);

}  // namespace kolamo
