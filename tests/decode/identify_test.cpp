/*
 * Runs one table of made-up file beginnings, paths and file ends through identifyPicture and
 * compares the kind it returns. The rows fix an order of precedence: a recognised signature wins
 * over the name, so BMP bytes under a .tga path are still bmp, and the .tga name or the footer
 * counts only when no signature matched. Cut signatures and other version numbers are listed
 * beside the valid ones to pin where each match stops.
 */
#include "decode/identify.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "decode/decode_picture.h"

namespace kolamo {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::string_view_literals;

// Takes a view so that zero bytes inside a literal survive; this needs the sv suffix at the call,
// since a plain literal would end at its first zero.
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// An EMF file: its signature sits at offset 40.
Bytes emf(size_t length) {
  Bytes b(44, 0);
  b[0] = 1;
  b[40] = ' ', b[41] = 'E', b[42] = 'M', b[43] = 'F';
  // Cuts or pads after the signature is written: 44 keeps all of it, while 43 drops the final 'F',
  // so that row falls through to the .tga name.
  b.resize(length);
  return b;
}

// 26 bytes: eight zeros, then the 18-byte signature including its closing dot and zero.
const Bytes kTgaFooter = bytes("\0\0\0\0\0\0\0\0TRUEVISION-XFILE.\0"sv);

struct Case {
  const char* what;
  Bytes head;
  const char16_t* path;
  PictureKind kind;
  // Stays empty in rows that leave it out, so those are decided without a footer.
  Bytes tail = {};
};

TEST(IdentifyPicture, SignaturesNamesAndFooter) {
  using K = PictureKind;
  // An uncompressed 2x2 picture of 24 bits per pixel; its first bytes match no signature, which
  // leaves the decision to name and footer.
  const Bytes tgaHeader = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0};
  Bytes footerNotLast = kTgaFooter;
  // With 27 bytes the last 18 begin at the 'R' of the signature, one byte too late to match.
  footerNotLast.push_back(0);
  const Case cases[] = {
      {"BMP", bytes("BM\x36\0\0\0"sv), u"a.tga", K::bmp},
      {"GIF89a", bytes("GIF89a\x01\0"sv), u"a.jpg", K::gif},
      {"GIF87a", bytes("GIF87a"sv), u"a.gif", K::gif},
      {"GIF, other version", bytes("GIF88a\x01\0\x01\0"sv), u"a.gif", K::unknown},
      {"GIF cut before the version ends", bytes("GIF89"sv), u"a.gif", K::unknown},
      {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0}, u"a.png", K::jpeg},
      {"JPEG cut", {0xFF, 0xD8}, u"a.jpg", K::unknown},
      {"PCX 0", {0x0A, 0x00}, u"a.pcx", K::pcx},
      {"PCX 2", {0x0A, 0x02, 1}, u"a.pcx", K::pcx},
      {"PCX 3", {0x0A, 0x03}, u"a.pcx", K::pcx},
      {"PCX 5", {0x0A, 0x05, 1, 8}, u"a.pcx", K::pcx},
      {"PCX, other version", {0x0A, 0x04}, u"a.pcx", K::unknown},
      {"TIFF Motorola", bytes("MM\0*"sv), u"a.tif", K::tiff},
      {"TIFF Intel", bytes("II*\0"sv), u"a.tif", K::tiff},
      {"PNG", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, u"a.jpg", K::png},
      {"PNG cut", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}, u"a.png", K::unknown},
      {"PSD", bytes("8BPS\0\x01"sv), u"a.psd", K::psd},
      {"text", bytes("hello world\n"sv), u"a.jpg", K::unknown},
      {"empty", {}, u"a.jpg", K::unknown},
      // Recognised but not read: they end as unknown, even with a TGA name.
      {"PAX", bytes("PAX2"sv), u"a.tga", K::unknown},
      {"portable pixmap", bytes("P6\n4 3\n255\n"sv), u"a.tga", K::unknown},
      {"portable bitmap", bytes("P1\n"sv), u"a.tga", K::unknown},
      {"OLE", {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}, u"a.tga", K::unknown},
      {"placeable metafile", {0xD7, 0xCD, 0xC6, 0x9A, 0, 0}, u"a.tga", K::unknown},
      {"JPEG 2000",
       {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A},
       u"a.tga",
       K::unknown},
      {"EMF", emf(44), u"a.tga", K::unknown},
      {"EMF signature cut: the bytes do not reach its end", emf(43), u"a.tga", K::tga},
      // TGA: by name or footer only.
      {"TGA by name", tgaHeader, u"dir/pic.tga", K::tga},
      {"TGA by name, any case", tgaHeader, u"PIC.TgA", K::tga},
      {"TGA name is only the part from the last dot", tgaHeader, u"pic.tga.bak", K::unknown},
      {"TGA name without dot", tgaHeader, u"pictga", K::unknown},
      {"TGA name longer ending", tgaHeader, u"pic.tgaa", K::unknown},
      {"TGA without name or footer", tgaHeader, u"pic.bin", K::unknown},
      {"TGA by footer", tgaHeader, u"pic.bin", K::tga, kTgaFooter},
      {"footer not in the last 18 bytes", tgaHeader, u"pic.bin", K::unknown, footerNotLast},
      {"colour-mapped TGA", {0, 1, 1, 0, 0, 0, 1, 24}, u"a.tga", K::tga},
      {"TGA with a 10-byte ID is a PCX", {0x0A, 0x00, 0x02}, u"a.tga", K::pcx},
      {"two zero bytes named .tga", {0, 0}, u"x.tga", K::tga},
      {"two zero bytes with footer", {0, 0}, u"x", K::tga, kTgaFooter},
      {"two zero bytes otherwise", {0, 0, 0, 0}, u"x.bmp", K::unknown},
      {"one byte named .tga", {7}, u"x.tga", K::tga},
      {"empty named .tga", {}, u"x.tga", K::tga},
  };
  for (const Case& c : cases) {
    // A mismatch is reported with its row's label and the loop goes on to the remaining rows.
    EXPECT_EQ(identifyPicture(c.head, c.path, c.tail), c.kind) << c.what;
  }
}

}  // namespace
}  // namespace kolamo
