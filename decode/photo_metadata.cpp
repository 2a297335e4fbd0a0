// The orientation tag and the colour profile of a photo, read from the file's bytes through the
// bounds-checked cursor. EXIF data is a small TIFF structure (byte order, a first directory of
// 12-byte entries), as is a TIFF file itself, so one directory reader serves JPEG's APP1, PNG's
// eXIf and TIFF. Every length in the file is checked against the bytes that are there.
#include "decode/photo_metadata.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

#include "decode/byte_cursor.h"

namespace kolamo {
namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kIccProfileTag = 34675;
constexpr uint16_t kTypeByte = 1;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeUndefined = 7;
constexpr uint16_t kMaxDirectoryEntries = 4096;

bool startsWith(std::span<const uint8_t> bytes, std::string_view text) {
  return bytes.size() >= text.size() && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

// One entry of a TIFF directory, its value field still raw.
struct DirectoryEntry {
  uint16_t type = 0;
  uint32_t count = 0;
  size_t valueAt = 0;  // position of the 4-byte value field in the structure
};

// The first directory of a TIFF structure ("II" or "MM", 42, the directory's offset).
class TiffStructure {
 public:
  explicit TiffStructure(std::span<const uint8_t> bytes) : bytes_(bytes), cursor_(bytes) {}

  // False when the header is not a TIFF header.
  bool open() {
    if (startsWith(bytes_, "II")) {
      big_ = false;
    } else if (startsWith(bytes_, "MM")) {
      big_ = true;
    } else {
      return false;
    }
    uint16_t magic = 0;
    uint32_t first = 0;
    return cursor_.seek(2) && read16(magic) && magic == 42 && read32(first) && cursor_.seek(first);
  }

  // The entry of `tag` in the first directory; false when it is missing or the directory is cut.
  bool find(uint16_t tag, DirectoryEntry& out) {
    uint16_t count = 0;
    if (!read16(count) || count > kMaxDirectoryEntries) return false;
    const size_t start = cursor_.position();
    for (uint16_t i = 0; i < count; ++i) {
      uint16_t entryTag = 0;
      if (!cursor_.seek(start + size_t{i} * 12) || !read16(entryTag)) return false;
      if (entryTag != tag) continue;
      if (!read16(out.type) || !read32(out.count)) return false;
      out.valueAt = cursor_.position();
      return cursor_.remaining() >= 4;
    }
    return false;
  }

  // The first SHORT of the entry's value field.
  bool shortValue(const DirectoryEntry& e, uint16_t& value) {
    return e.type == kTypeShort && e.count >= 1 && cursor_.seek(e.valueAt) && read16(value);
  }

  // The entry's bytes when it is a run of bytes stored after the directory (or in its field).
  bool byteRun(const DirectoryEntry& e, std::span<const uint8_t>& out) {
    if (e.type != kTypeUndefined && e.type != kTypeByte) return false;
    uint32_t at = static_cast<uint32_t>(e.valueAt);
    if (e.count > 4 && (!cursor_.seek(e.valueAt) || !read32(at))) return false;
    return cursor_.seek(at) && cursor_.take(e.count, out);
  }

 private:
  bool read16(uint16_t& v) { return big_ ? cursor_.be16(v) : cursor_.le16(v); }
  bool read32(uint32_t& v) { return big_ ? cursor_.be32(v) : cursor_.le32(v); }

  std::span<const uint8_t> bytes_;
  ByteCursor cursor_;
  bool big_ = false;
};

uint16_t orientationOf(std::span<const uint8_t> tiff) {
  TiffStructure s(tiff);
  DirectoryEntry e;
  uint16_t value = 1;
  if (!s.open() || !s.find(kOrientationTag, e) || !s.shortValue(e, value)) return 1;
  return value >= 1 && value <= 8 ? value : 1;
}

// Calls `segment` with each marker and its payload up to the scan; stops early when it returns
// false or the markers are cut.
void forEachJpegSegment(std::span<const uint8_t> file,
                        const std::function<bool(uint8_t, std::span<const uint8_t>)>& segment) {
  ByteCursor c(file);
  if (!c.seek(2)) return;
  for (;;) {
    uint8_t byte = 0;
    if (!c.u8(byte) || byte != 0xFF) return;
    uint8_t marker = 0xFF;
    while (marker == 0xFF) {
      if (!c.u8(marker)) return;
    }
    if (marker == 0xD9 || marker == 0xDA) return;  // end of picture, start of scan
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    uint16_t length = 0;
    std::span<const uint8_t> payload;
    if (!c.be16(length) || length < 2 || !c.take(length - 2u, payload)) return;
    if (!segment(marker, payload)) return;
  }
}

// Calls `chunk` with each chunk's type and data up to IEND; stops early when it returns false or
// the chunks are cut.
void forEachPngChunk(
    std::span<const uint8_t> file,
    const std::function<bool(std::span<const uint8_t>, std::span<const uint8_t>)>& chunk) {
  ByteCursor c(file);
  if (!c.seek(8)) return;
  for (;;) {
    uint32_t length = 0;
    std::span<const uint8_t> type;
    std::span<const uint8_t> data;
    if (!c.be32(length) || !c.take(4, type) || !c.take(length, data) || !c.skip(4)) return;
    if (startsWith(type, "IEND") || !chunk(type, data)) return;
  }
}

uint16_t jpegOrientation(std::span<const uint8_t> file) {
  uint16_t found = 1;
  forEachJpegSegment(file, [&](uint8_t marker, std::span<const uint8_t> payload) {
    if (marker != 0xE1 || !startsWith(payload, std::string_view("Exif\0\0", 6))) return true;
    found = orientationOf(payload.subspan(6));
    return false;  // the first EXIF segment counts
  });
  return found;
}

uint16_t pngOrientation(std::span<const uint8_t> file) {
  uint16_t found = 1;
  forEachPngChunk(file, [&](std::span<const uint8_t> type, std::span<const uint8_t> data) {
    if (!startsWith(type, "eXIf")) return true;
    found = orientationOf(data);
    return false;
  });
  return found;
}

// APP2 segments of "ICC_PROFILE\0", a sequence number from 1 and the count: the profile is their
// payloads in sequence order; each number must come exactly once.
ProfileFound jpegProfile(std::span<const uint8_t> file, std::vector<uint8_t>& profile) {
  constexpr std::string_view kName("ICC_PROFILE\0", 12);
  std::vector<std::span<const uint8_t>> parts;
  bool consistent = true;
  size_t total = 0;
  forEachJpegSegment(file, [&](uint8_t marker, std::span<const uint8_t> payload) {
    if (marker != 0xE2 || !startsWith(payload, kName)) return true;
    if (payload.size() < kName.size() + 2) return consistent = false;
    const uint8_t number = payload[kName.size()];
    const uint8_t count = payload[kName.size() + 1];
    if (parts.empty()) parts.resize(count);
    if (number == 0 || count != parts.size() || number > count || !parts[number - 1].empty()) {
      return consistent = false;
    }
    parts[number - 1] = payload.subspan(kName.size() + 2);
    total += parts[number - 1].size();
    return true;
  });
  if (consistent && parts.empty()) return ProfileFound::none;
  if (!consistent || total > kMaxColourProfileBytes) return ProfileFound::broken;
  for (const auto& part : parts) {
    if (part.empty()) return ProfileFound::broken;
    profile.insert(profile.end(), part.begin(), part.end());
  }
  return ProfileFound::found;
}

// zlib data inflated, at most kMaxColourProfileBytes of it; false when the stream is damaged,
// cut or inflates to more.
bool inflateBounded(std::span<const uint8_t> data, std::vector<uint8_t>& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(std::min<size_t>(data.size(), UINT32_MAX));
  int status = Z_OK;
  while (status == Z_OK) {
    const size_t had = out.size();
    if (had >= kMaxColourProfileBytes) break;
    const size_t step = std::min<size_t>(kMaxColourProfileBytes - had, size_t{64} * 1024);
    out.resize(had + step);
    z.next_out = out.data() + had;
    z.avail_out = static_cast<uInt>(step);
    status = inflate(&z, Z_NO_FLUSH);
    out.resize(had + step - z.avail_out);
    if (status == Z_BUF_ERROR && z.avail_out != 0) break;  // input ended inside the stream
  }
  inflateEnd(&z);
  return status == Z_STREAM_END;
}

// iCCP: a name of 1 to 79 bytes, a zero byte, compression method 0, the zlib stream.
ProfileFound pngProfile(std::span<const uint8_t> file, std::vector<uint8_t>& profile) {
  ProfileFound result = ProfileFound::none;
  forEachPngChunk(file, [&](std::span<const uint8_t> type, std::span<const uint8_t> data) {
    if (startsWith(type, "IDAT")) return false;  // the profile comes before the pixels
    if (!startsWith(type, "iCCP")) return true;
    result = ProfileFound::broken;
    const auto end = std::find(data.begin(), data.begin() + std::min<size_t>(data.size(), 80), 0);
    const size_t nameLength = static_cast<size_t>(end - data.begin());
    if (nameLength == 0 || nameLength >= 80 || nameLength + 2 > data.size()) return false;
    if (data[nameLength + 1] != 0) return false;
    if (inflateBounded(data.subspan(nameLength + 2), profile)) result = ProfileFound::found;
    return false;
  });
  return result;
}

ProfileFound tiffProfile(std::span<const uint8_t> file, std::vector<uint8_t>& profile) {
  TiffStructure s(file);
  DirectoryEntry e;
  std::span<const uint8_t> run;
  if (!s.open() || !s.find(kIccProfileTag, e)) return ProfileFound::none;
  if (!s.byteRun(e, run) || run.empty() || run.size() > kMaxColourProfileBytes) {
    return ProfileFound::broken;
  }
  profile.assign(run.begin(), run.end());
  return ProfileFound::found;
}

}  // namespace

uint16_t photoOrientation(std::span<const uint8_t> file, PictureKind kind) {
  switch (kind) {
    case PictureKind::jpeg:
      return jpegOrientation(file);
    case PictureKind::png:
      return pngOrientation(file);
    case PictureKind::tiff:
      return orientationOf(file);
    default:
      return 1;
  }
}

ProfileFound embeddedColourProfile(std::span<const uint8_t> file, PictureKind kind,
                                   std::vector<uint8_t>& profile) {
  profile.clear();
  ProfileFound result = ProfileFound::none;
  switch (kind) {
    case PictureKind::jpeg:
      result = jpegProfile(file, profile);
      break;
    case PictureKind::png:
      result = pngProfile(file, profile);
      break;
    case PictureKind::tiff:
      result = tiffProfile(file, profile);
      break;
    default:
      break;
  }
  if (result != ProfileFound::found) profile.clear();
  return result;
}

}  // namespace kolamo
