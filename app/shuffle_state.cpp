/*
 * Remembers between runs which pictures were shown, by keeping their paths in a text file named
 * after a hash of the scanned folders. Loading turns the stored paths into used marks on the
 * picture list; saving collects the marked paths and replaces the file. Loading needs the list
 * already filled and must come before saving, because it also sets k.shuffleFile, and saving does
 * nothing while that is empty.
 */
#include "app/shuffle_state.h"

#include <unordered_set>

#include "app/command_line.h"
#include "app/state.h"

namespace kolamo {
namespace {

constexpr std::string_view kHeader = "kolamo shuffle 1\n";
// A state file larger than this is taken as damaged (500000 paths of 1023 units fit).
constexpr uint64_t kMaxStateBytes = uint64_t{1} << 31;

// Argument 0 is the program path, so the search starts at 1. A bare path= adds no root, and the
// fallback keeps the result from being empty.
std::vector<Text> scanRoots(const Kolamo& k) {
  std::vector<Text> roots;
  for (size_t i = 1; i < k.arguments.size(); ++i) {
    const TextView word = k.arguments[i];
    if (matchesKeyword(word, u"path=") && word.size() > 5) roots.emplace_back(word.substr(5));
  }
  if (roots.empty()) roots.push_back(k.programFolder);
  return roots;
}

// A path on one line: backslashes and line ends escaped.
void appendEscaped(std::string& out, std::string_view path) {
  for (char c : path) {
    if (c == '\\') {
      // C:\new is stored as C:\\new; with a single backslash, reading it back would give a line
      // end in place of \n.
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  out += '\n';
}

// Undoes appendEscaped. An empty line, a lone backslash at the end or an unknown escape gives
// false, and `path` may then hold a partial result.
bool unescape(std::string_view line, std::string& path) {
  path.clear();
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\') {
      path += line[i];
      continue;
    }
    if (++i == line.size()) return false;
    if (line[i] == '\\') {
      path += '\\';
    } else if (line[i] == 'n') {
      path += '\n';
    } else {
      return false;
    }
  }
  return !path.empty();
}

}  // namespace

Text shuffleStateFile(TextView stateFolder, char16_t separator, const std::vector<Text>& roots) {
  if (stateFolder.empty()) return {};
  uint64_t hash = 1469598103934665603ull;  // FNV-1a over the roots' code units
  for (const Text& root : roots) {
    for (char16_t unit : root) {
      hash = (hash ^ unit) * 1099511628211ull;
    }
    // Closes each root, so that the roots ab, c and a, bc do not feed the hash the same sequence.
    // The order of the roots counts too.
    hash = (hash ^ 0xFFFF) * 1099511628211ull;
  }
  Text name = u"shuffle-";
  for (int shift = 60; shift >= 0; shift -= 4) name += u"0123456789abcdef"[(hash >> shift) & 15];
  return Text(stateFolder) + separator + name + u".txt";
}

std::string shuffleStateText(const std::vector<std::string>& shown) {
  std::string text(kHeader);
  for (const std::string& path : shown) appendEscaped(text, path);
  return text;
}

std::vector<std::string> shownInShuffleState(std::string_view text, bool& ours) {
  std::vector<std::string> shown;
  // A text shorter than the header, even an empty one, fails this comparison and is not ours.
  ours = text.substr(0, kHeader.size()) == kHeader;
  if (!ours) return shown;
  std::string path;
  for (size_t at = kHeader.size(); at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) break;  // a last line cut short is left out
    if (unescape(text.substr(at, end - at), path)) shown.push_back(path);
    at = end + 1;
  }
  return shown;
}

void loadShuffleState(Kolamo& k) {
  k.shuffleFile =
      shuffleStateFile(k.platform.stateFolder(), k.platform.pathSeparator(), scanRoots(k));
  if (k.shuffleFile.empty()) {
    k.console.print(
        u"Warning: there is no folder for the shuffle state; every run starts afresh.\n");
    return;
  }
  const auto bytes = k.platform.readWholeFile(k.shuffleFile, kMaxStateBytes);
  // Stays true when no bytes could be read, so a first run without a state file starts a round
  // without the warning below.
  bool ours = true;
  const std::vector<std::string> shown =
      bytes
          ? shownInShuffleState(
                std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), ours)
          : std::vector<std::string>{};
  if (!ours) {
    k.console.print(u"Warning: %s is not a shuffle state; starting a new round.\n",
                    {TextView(k.shuffleFile)});
  }
  // Both sides are compared as OS bytes, the form saveShuffleState writes. Stored paths that are
  // no longer listed match nothing and drop out at the next save.
  const std::unordered_set<std::string> names(shown.begin(), shown.end());
  int32_t marked = 0;
  for (int32_t i = 0; i < k.pictures.count(); ++i) {
    const bool wasShown = names.count(osBytesFromText(k.pictures.path(i))) != 0;
    k.pictures.setUsed(i, wasShown);
    marked += wasShown;
  }
  if (marked == k.pictures.count()) {
    k.pictures.clearAllMarks();
    marked = 0;
  }
  k.console.print(u"Shuffle: %d of %d pictures shown before, kept in %s\n",
                  {marked, k.pictures.count(), TextView(k.shuffleFile)});
}

void saveShuffleState(Kolamo& k) {
  if (k.shuffleFile.empty()) return;
  std::vector<std::string> shown;
  for (int32_t i = 0; i < k.pictures.count(); ++i) {
    if (k.pictures.isUsed(i)) shown.push_back(osBytesFromText(k.pictures.path(i)));
  }
  // A round that showed every picture is over: the next one starts with none shown.
  if (static_cast<int32_t>(shown.size()) == k.pictures.count()) shown.clear();
  const std::string text = shuffleStateText(shown);
  auto file = k.platform.createReplacement(k.shuffleFile);
  // The && chain stops at the first failure, so commit is reached only after the whole text was
  // written.
  const bool written = file &&
                       file->write({reinterpret_cast<const uint8_t*>(text.data()), text.size()}) &&
                       file->commit();
  if (!written) {
    k.console.print(u"Warning: could not write the shuffle state %s.\n", {TextView(k.shuffleFile)});
  }
}

}  // namespace kolamo
