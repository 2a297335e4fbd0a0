#include "catalogue/folder_scan.h"

#include <array>
#include <vector>

#include "app/state.h"

namespace kolamo {
namespace {

constexpr size_t kFolderTooLong = 1021;  // folders of this many code units are not entered
constexpr size_t kPathTooLong = 1022;    // folder + name of this many do not fit an entry

struct ScanContext {
  Kolamo& k;
  // The folders open on the current branch, by identity, so that a link back to one of them is
  // not followed round and round.
  std::vector<FileIdentity> branch;
};

void scanFolder(ScanContext& ctx, TextView folder);

void visitEntry(ScanContext& ctx, TextView folder, const DirectoryEntry& entry) {
  Kolamo& k = ctx.k;
  const char16_t sep = k.platform.pathSeparator();
  if (folder.size() + entry.name.size() >= kPathTooLong) {
    Text shown(folder);
    shown += sep;
    shown += entry.name;
    k.console.print(u"*** File path too long, skipping %S\n", {shown});
    return;
  }
  Text full(folder);
  full += sep;
  full += entry.name;
  if (entry.isDirectory) {
    if (!entry.name.empty() && entry.name[0] == u'.') return;
    scanFolder(ctx, full);
    return;
  }
  if (hasPictureEnding(full)) {
    k.pictures.add(full);
  } else {
    ++k.pictures.skippedCount;
  }
}

void scanFolder(ScanContext& ctx, TextView folder) {
  Kolamo& k = ctx.k;
  if (folder.size() >= kFolderTooLong) {
    k.console.print(u"*** PATH TOO LONG, skipping %S\n", {folder});
    return;
  }
  FileIdentity id;
  const bool known = k.platform.folderIdentity(folder, id);
  if (known) {
    for (const FileIdentity& open : ctx.branch) {
      if (open == id) return;  // a link back to a folder this branch is already scanning
    }
  }
  auto listing = k.platform.listDirectory(folder);
  if (!listing) return;
  if (known) ctx.branch.push_back(id);
  DirectoryEntry entry;
  for (;;) {
    const ListStep step = listing->next(entry);
    if (step == ListStep::end) break;
    if (step == ListStep::error) {
      k.platform.debugOutput(u"Error in findnextfile\n");
      break;
    }
    k.random.next();  // every entry met advances the generator, "." and ".." included
    if (k.pictures.full()) break;
    visitEntry(ctx, folder, entry);
  }
  if (known) ctx.branch.pop_back();
}

}  // namespace

bool hasPictureEnding(TextView path) {
  static constexpr std::array<TextView, 10> kEndings{u"bmp", u"gif",  u"jpg", u"jpeg", u"jfif",
                                                     u"png", u"pcx",  u"psd", u"tga",  u"tif"};
  for (TextView ending : kEndings) {
    if (path.size() >= ending.size() &&
        startsWithFolded(path.substr(path.size() - ending.size()), ending)) {
      return true;
    }
  }
  return false;
}

void scanPictureFolder(Kolamo& k, TextView folder) {
  ScanContext ctx{k, {}};
  scanFolder(ctx, folder);
}

}  // namespace kolamo
