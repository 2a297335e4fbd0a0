/*
 * Measures and reorders quadrant strings by position, without building a tree. Levels are told
 * apart by counting brackets, and a group ends at the first "]" after it opens, so groups do not
 * nest. The weight sum covers one level per call.
 */
#include "layout/quadrant_string.h"

#include <utility>

namespace kolamo {
namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

size_t bracketsBefore(TextView text, size_t pos) {
  size_t n = 0;
  for (size_t i = 0; i < pos; ++i) n += (text[i] == u'[' || text[i] == u']') ? 1 : 0;
  return n;
}

// The length of the item at `pos`: its digit, and the group that directly follows it up to and
// including its "]" (or to the end of the text).
size_t itemLength(TextView text, size_t pos) {
  if (pos + 1 >= text.size() || text[pos + 1] != u'[') return 1;
  const size_t close = text.find(u']', pos + 2);
  return close == TextView::npos ? text.size() - pos : close + 1 - pos;
}

// One pass of the shuffle with the two drawn positions.
void swapItems(Text& text, size_t a, size_t b) {
  if (a == b) return;
  if (a > b) std::swap(a, b);
  const size_t ja = bracketsBefore(text, a);
  const size_t jb = bracketsBefore(text, b);
  // An even count means top level, an equal one the same group: in 1[23]4[56] the 1 and 4 may
  // swap, but 2 and 5 have counts 1 and 3 and stay.
  if (!((ja % 2 == 0 && jb % 2 == 0) || ja == jb)) return;
  if (!isDigit(text[a]) || !isDigit(text[b])) return;
  const size_t lenA = itemLength(text, a);
  const size_t lenB = itemLength(text, b);
  // In 1[2[3]4] the 3 also has an even count yet lies inside the item of the 1, and overlapping
  // items cannot be swapped.
  if (a + lenA > b) return;
  // Swapping positions 0 and 5 of 1[23]45 gives 41[23]5.
  Text rebuilt = text.substr(0, a);
  rebuilt += text.substr(b, lenB);
  rebuilt += text.substr(a + lenA, b - (a + lenA));
  rebuilt += text.substr(a, lenA);
  rebuilt += text.substr(b + lenB);
  text = std::move(rebuilt);
}

}  // namespace

Text cutQuadrantString(TextView text) {
  Text copy(text.substr(0, kMaxQuadrantChars));
  const size_t space = copy.find(u' ');
  if (space != Text::npos) copy.resize(space);
  return copy;
}

// For 2[11]3 the sum is 5 from position 0 and 2 from position 2.
std::optional<int32_t> quadrantWeightSum(TextView text, size_t pos) {
  int32_t sum = 0;
  while (pos < text.size()) {
    const char16_t c = text[pos];
    if (isDigit(c)) {
      sum += c - u'0';
      ++pos;
    } else if (c == u'[') {
      const size_t close = text.find(u']', pos + 1);
      if (close == TextView::npos) break;
      pos = close + 1;
    } else if (c == u']' || c == u' ') {
      break;
    } else {
      return std::nullopt;
    }
  }
  return sum;
}

void shuffleQuadrants(Text& text, Random& random) {
  const size_t n = text.size();
  // Swaps keep the length, so n holds throughout; an empty text makes no pass and never reaches
  // the remainder.
  for (size_t pass = 0; pass < n; ++pass) {
    const auto a = static_cast<size_t>(random.next()) % n;
    const auto b = static_cast<size_t>(random.next()) % n;
    swapItems(text, a, b);
  }
}

}  // namespace kolamo
