#include "catalogue/folder_scan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <utility>

#include "catalogue/picture_list.h"

namespace kolamo {
namespace {

// Folders of this many code units are not entered, and a folder and name of this many together
// (a separator comes between them) do not fit an entry.
constexpr size_t kFolderTooLong = PictureList::kMaxPathUnits - 2;
constexpr size_t kPathTooLong = PictureList::kMaxPathUnits - 1;

struct ScanContext {
  const CatalogueContext& k;
  size_t belowRoot;  // where the part below the folder the scan started from begins
  // Every folder this scan has entered, by identity: a folder reached again, through a link back
  // to an ancestor or through a second link to it anywhere, is passed over, so a tree of links
  // costs one visit per folder rather than one per path.
  std::set<std::pair<uint64_t, uint64_t>> entered;
};

void scanFolder(ScanContext& ctx, TextView folder);

void visitEntry(ScanContext& ctx, TextView folder, const DirectoryEntry& entry) {
  const CatalogueContext& k = ctx.k;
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
  if (hasPictureEnding(full, k.moreFormats)) {
    k.pictures.add(full, ctx.belowRoot);
  } else {
    ++k.pictures.skippedCount;
  }
}

void scanFolder(ScanContext& ctx, TextView folder) {
  const CatalogueContext& k = ctx.k;
  if (folder.size() >= kFolderTooLong) {
    k.console.print(u"*** PATH TOO LONG, skipping %S\n", {folder});
    return;
  }
  FileIdentity id;
  const bool known = k.platform.folderIdentity(folder, id);
  if (known && ctx.entered.count({id.volume, id.node}) != 0) return;
  auto listing = k.platform.listDirectory(folder);
  if (!listing) return;
  if (known) ctx.entered.insert({id.volume, id.node});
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
}

}  // namespace

bool hasPictureEnding(TextView path, bool moreFormats) {
  static constexpr std::array<TextView, 10> kEndings{u"bmp", u"gif", u"jpg", u"jpeg", u"jfif",
                                                     u"png", u"pcx", u"psd", u"tga",  u"tif"};
  static constexpr std::array<TextView, 4> kMoreEndings{u"webp", u"heic", u"heif", u"avif"};
  auto endsWith = [&](TextView ending) {
    return path.size() >= ending.size() &&
           startsWithFolded(path.substr(path.size() - ending.size()), ending);
  };
  return std::any_of(kEndings.begin(), kEndings.end(), endsWith) ||
         (moreFormats && std::any_of(kMoreEndings.begin(), kMoreEndings.end(), endsWith));
}

void scanPictureFolder(const CatalogueContext& k, TextView folder) {
  ScanContext ctx{k, folder.size() + 1, {}};
  scanFolder(ctx, folder);
}

}  // namespace kolamo
