// respack: builds a resource file from a text manifest, lists a file's
// directory, and takes items out of it again through the program's reader.
//
//   respack build <manifest>... <file.res>
//   respack list <file.res>
//   respack extract <file.res> <id>[:<item>] <out>
//   respack render <file.res> font <id> <text> <out.bmp> [depth=8|16] [colour=<n>]
//   respack render <file.res> sprite <id>:<item> <out.bmp> [depth=8|16]
//
// Manifest lines ('#' starts a comment; paths are relative to the manifest):
//   comment <text>
//   item <id> [lzw|implode|preload|type=<n>|flags=<n>]... <path>
//   compound <id> [lzw|implode|preload|type=<n>|flags=<n>]...
//     part <path>
//     bitmap <path>          a bitmap item from a text picture (below)
//     sprite [transparent=<n>] <path>  a run-length sprite item from an 8-bit
//                            BMP or a text picture (gaps: index n, default 0)
//     text <words>           a text item: the rest of the line ("\n" a line
//                            break, "\t" a tab) and a closing 0
//     record <kind>:<value>...  a fixed-layout item written field by field,
//                            little-endian; kinds i8 u8 i16 u16 i32 u32
//   end
//   palette <id> [options] <path>   a palette item from a text palette (below)
//   font <id> [options] <path>      a font item from a text font (docs/fonts-and-sprites.md)
//
// Text picture: "size <w> <h>", "hotspot <x> <y>", "colour <char> <index>"
// lines, then "rows" and h lines of w characters (8-bit pixels).
// Text palette: "first <n>", then one "<r> <g> <b>" line per entry.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fontsrc.h"
#include "g2/bmitem.h"
#include "res/resacc.h"
#include "res/resfile.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reports on stderr and returns 1, so callers can end with "return Fail(...)" and pass the exit
// code straight out through main. A wrong command line gives 2 instead.
int Fail(const std::string& message) {
  std::fprintf(stderr, "respack: %s\n", message.c_str());
  return 1;
}

bool ReadFile(const std::string& path, Bytes* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // The stream buffer iterators copy raw bytes, so white space and zeros in the file are kept.
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // When the open fails, the stream is already in its failed state and write does nothing, so the
  // test below covers that case too.
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

// Accepts the whole of the text or nothing: trailing characters, a value out of range for strtoul
// and one above `most` are all refused, and *value is then left alone. Base 0 takes decimal, 0x
// hexadecimal and leading-0 octal, so "0x10" is 16 and "010" is 8.
bool ParseNumber(const std::string& text, unsigned long most, unsigned long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtoul sets errno on overflow but does not clear it on success, so an old error would
  // otherwise be taken for this one.
  errno = 0;
  unsigned long v = std::strtoul(text.c_str(), &end, 0);
  if (errno || *end || v > most) return false;
  *value = v;
  return true;
}

// One field of a record line: "<kind>:<value>", kinds i8 u8 i16 u16 i32 u32,
// stored little-endian; the value must fit the kind.
bool AppendField(const std::string& field, Bytes* out) {
  const size_t colon = field.find(':');
  if (colon == std::string::npos) return false;
  const std::string kind = field.substr(0, colon), text = field.substr(colon + 1);
  int bytes = 0;
  // An empty kind is harmless here: kind[0] is then the terminating 0, and the chain below refuses
  // it.
  bool sign = kind[0] == 'i';
  if (kind == "i8" || kind == "u8") bytes = 1;
  else if (kind == "i16" || kind == "u16") bytes = 2;
  else if (kind == "i32" || kind == "u32") bytes = 4;
  else return false;
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 0);
  if (errno || *end) return false;
  const long long bits = bytes * 8;
  // The range follows from the width: i8 gives -128 to 127 and u8 gives 0 to 255. The arithmetic
  // is in long long, so that 1 << 32 for u32 does not overflow.
  const long long lo = sign ? -(1LL << (bits - 1)) : 0;
  const long long hi = sign ? (1LL << (bits - 1)) - 1 : (1LL << bits) - 1;
  if (v < lo || v > hi) return false;
  // The low byte goes first. A negative value is turned into its two's complement pattern before
  // the shift, so i16:-2 is stored as FE FF.
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(static_cast<unsigned long long>(v) >> (8 * i)));
  return true;
}

// A bitmap item from a text picture.
bool ReadPicture(const std::string& path, Bytes* out, std::string* error) {
  std::ifstream in(path);
  if (!in) return *error = "cannot read " + path, false;
  BitmapItemHeader h;
  h.type = BMT_FLAT8;
  int colours[256];
  // -1 marks a character with no colour yet. Index 0 is a valid colour, so it cannot serve as the
  // mark.
  for (int& c : colours) c = -1;
  std::string line;
  int number = 0;
  // Captures by reference, so each message carries the line number reached at the time of the
  // call.
  auto where = [&] { return path + ":" + std::to_string(number) + ": "; };
  Bytes pixels;
  bool inRows = false;
  while (std::getline(in, line)) {
    ++number;
    // From "rows" on, lines are pixels and skip the keyword and comment handling below, so '#' may
    // be used as a picture character there.
    if (inRows) {
      // Once w * h pixels are in, the next line ends the reading, so whatever follows the last row
      // is ignored.
      if (static_cast<int>(pixels.size()) >= h.w * h.h) break;
      if (static_cast<int>(line.size()) != h.w) return *error = where() + "a row of " + std::to_string(h.w) + " characters is needed", false;
      // The unsigned char keeps characters above 127 from becoming negative indexes into
      // `colours`.
      for (unsigned char c : line) {
        if (colours[c] < 0) return *error = where() + "no colour for '" + std::string(1, static_cast<char>(c)) + "'", false;
        pixels.push_back(static_cast<uint8_t>(colours[c]));
      }
      continue;
    }
    std::istringstream words(line);
    std::string key;
    if (!(words >> key) || key[0] == '#') continue;
    if (key == "size") {
      int w = 0, hh = 0;
      // The limit of 1024 a side keeps both sizes within the 16-bit header fields they are cast to
      // below.
      if (!(words >> w >> hh) || w <= 0 || hh <= 0 || w > 1024 || hh > 1024) return *error = where() + "bad size", false;
      h.w = static_cast<int16_t>(w);
      h.h = static_cast<int16_t>(hh);
      // Rows are stored without padding at one byte a pixel, so the row length equals the width.
      h.row = static_cast<uint16_t>(w);
    } else if (key == "hotspot") {
      int x = 0, y = 0;
      if (!(words >> x >> y)) return *error = where() + "bad hotspot", false;
      h.hotX = static_cast<int16_t>(x);
      h.hotY = static_cast<int16_t>(y);
    } else if (key == "colour") {
      std::string c;
      int index = -1;
      // Extraction skips white space, so a space can never be given a colour, and a row that holds
      // one is refused.
      if (!(words >> c >> index) || c.size() != 1 || index < 0 || index > 255) return *error = where() + "bad colour", false;
      colours[static_cast<unsigned char>(c[0])] = index;
    } else if (key == "rows") {
      // The width must be known before the first row, as each row's length is checked against it.
      if (h.w <= 0) return *error = where() + "\"size\" must come first", false;
      inRows = true;
    } else {
      return *error = where() + "unexpected \"" + key + "\"", false;
    }
  }
  // Catches a file that ends before all its rows are read. Each row was already checked for its
  // width, so only the number of rows can be short.
  if (static_cast<int>(pixels.size()) != h.w * h.h) return *error = path + ": " + std::to_string(h.h) + " rows are needed", false;
  *out = BitmapItemWrite(h, pixels);
  // Runs the finished item back through the parser, so an item that it does not accept stops the
  // build here with the parser's message.
  return BitmapItemParse(out->data(), out->size(), nullptr, error);
}

// A palette item: the first index and the count (16 bits each), then RGB triples.
bool ReadPalette(const std::string& path, Bytes* out, std::string* error) {
  std::ifstream in(path);
  if (!in) return *error = "cannot read " + path, false;
  std::string line;
  int first = -1, number = 0;
  Bytes rgb;
  while (std::getline(in, line)) {
    ++number;
    std::istringstream words(line);
    std::string key;
    if (!(words >> key) || key[0] == '#') continue;
    if (key == "first") {
      // The index of the first entry must fit the 256-colour palette. `first` starts at -1, so a
      // file without this line is caught at the end.
      if (!(words >> first) || first < 0 || first > 255) return *error = path + ":" + std::to_string(number) + ": bad first index", false;
      continue;
    }
    int r = std::atoi(key.c_str()), g = -1, b = -1;
    if (!(words >> g >> b) || r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255)
      return *error = path + ":" + std::to_string(number) + ": \"<r> <g> <b>\" is needed", false;
    rgb.insert(rgb.end(), {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)});
  }
  // Each accepted line adds exactly three bytes, so the division leaves no remainder.
  size_t count = rgb.size() / 3;
  // The entries must end within the palette: first 10 with 246 entries just fits, and with 247 it
  // is refused. `first` is tested for being negative before it is added to the unsigned count.
  if (first < 0 || count == 0 || first + count > 256) return *error = path + ": \"first\" and 1 to 256 entries are needed", false;
  *out = {static_cast<uint8_t>(first), static_cast<uint8_t>(first >> 8), static_cast<uint8_t>(count),
          static_cast<uint8_t>(count >> 8)};
  // With first 10 and two entries the item is 0A 00 02 00 and then six colour bytes.
  out->insert(out->end(), rgb.begin(), rgb.end());
  return true;
}

// Reads the options of an item line; the words that are not options are left in `rest`.
bool ParseOptions(std::istringstream& words, ResWriteItem* item, std::vector<std::string>* rest, std::string* error) {
  // Options and other words may come in any order. Flags add up over the line, while a later type=
  // replaces an earlier one. The caller decides how many leftover words it allows: none for a
  // compound, exactly one file for the rest.
  std::string word;
  unsigned long value;
  while (words >> word) {
    if (word == "lzw") item->flags |= kResFlagLzw;
    else if (word == "implode") item->flags |= kResFlagImplode;
    else if (word == "preload") item->flags |= kResFlagPreload;
    else if (word.rfind("type=", 0) == 0) {
      if (!ParseNumber(word.substr(5), 255, &value)) return *error = "bad type: " + word, false;
      item->type = static_cast<uint8_t>(value);
    } else if (word.rfind("flags=", 0) == 0) {
      if (!ParseNumber(word.substr(6), 255, &value)) return *error = "bad flags: " + word, false;
      item->flags |= static_cast<uint8_t>(value);
    } else {
      rest->push_back(word);
    }
  }
  return true;
}

// Several manifests add up to one file (each reads its files beside itself);
// an id given twice is refused whichever manifests give it.
int Build(const std::vector<std::string>& manifests, const std::string& output) {
  // Kept outside the manifest loop, so the items of all manifests gather in one list and the check
  // for a repeated id sees every earlier one. Nothing is written until the last manifest has been
  // read without error.
  std::vector<ResWriteItem> items;
  std::string comment, line, error;
  for (const std::string& manifest : manifests) {
  std::ifstream in(manifest);
  if (!in) return Fail("cannot read " + manifest);
  std::string base;
  // Keeps the closing slash, so that base + path works as it is: "data/a.txt" gives "data/". A
  // manifest named without a slash leaves base empty.
  if (size_t slash = manifest.find_last_of('/'); slash != std::string::npos) base = manifest.substr(0, slash + 1);
  std::vector<Bytes> parts;
  bool inCompound = false;
  int number = 0;
  auto where = [&] { return manifest + ":" + std::to_string(number) + ": "; };
  while (std::getline(in, line)) {
    ++number;
    // The comment is cut off before the words are split, so a '#' ends the line wherever it
    // stands, in text items and paths too.
    if (size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string keyword;
    if (!(words >> keyword)) continue;
    if (keyword == "comment" && !inCompound) {
      std::getline(words >> std::ws, comment);
      continue;
    }
    // The lines from here to "end" are matched only inside a compound. Each one adds a single
    // element to `parts`, whose order becomes the item numbering that extract and render use.
    if (keyword == "part" && inCompound) {
      std::string path;
      if (!(words >> path)) return Fail(where() + "part without a file");
      Bytes data;
      if (!ReadFile(base + path, &data)) return Fail(where() + "cannot read " + base + path);
      parts.push_back(std::move(data));
      continue;
    }
    if (keyword == "bitmap" && inCompound) {
      std::string path;
      if (!(words >> path)) return Fail(where() + "bitmap without a file");
      Bytes data;
      if (!ReadPicture(base + path, &data, &error)) return Fail(error);
      parts.push_back(std::move(data));
      continue;
    }
    if (keyword == "sprite" && inCompound) {
      std::string word, path;
      unsigned long transparent = 0;
      while (words >> word) {
        if (word.rfind("transparent=", 0) == 0) {
          if (!ParseNumber(word.substr(12), 255, &transparent)) return Fail(where() + "bad " + word);
        } else {
          path = word;
        }
      }
      if (path.empty()) return Fail(where() + "sprite without a file");
      Bytes data;
      if (!ReadSpriteSource(base + path, static_cast<int>(transparent), &data, &error)) return Fail(error);
      parts.push_back(std::move(data));
      continue;
    }
    if (keyword == "text" && inCompound) {
      std::string rest;
      // Skips the blanks before the first word but keeps those inside and after the text.
      std::getline(words >> std::ws, rest);
      Bytes data;
      for (size_t i = 0; i < rest.size(); ++i) {
        // Only "\n" and "\t" are replaced. Any other backslash, and one at the end of the line, is
        // stored as it stands. The line "text Hi\nyou" gives seven bytes: H, i, 10, y, o, u and
        // the closing 0.
        if (rest[i] == '\\' && i + 1 < rest.size() && (rest[i + 1] == 'n' || rest[i + 1] == 't')) {
          data.push_back(rest[i + 1] == 'n' ? '\n' : '\t');
          ++i;
        } else {
          data.push_back(static_cast<uint8_t>(rest[i]));
        }
      }
      data.push_back(0);
      parts.push_back(std::move(data));
      continue;
    }
    if (keyword == "record" && inCompound) {
      Bytes data;
      std::string field;
      while (words >> field) {
        if (!AppendField(field, &data)) return Fail(where() + "bad record field \"" + field + "\"");
      }
      parts.push_back(std::move(data));
      continue;
    }
    if (keyword == "end" && inCompound) {
      // The number of items is a 16-bit field at the start of a compound, which Extract reads back
      // with ResLe16.
      if (parts.size() > 0xFFFF) return Fail(where() + "too many parts");
      // The compound was put at the back of `items` when its opening line was read, and nothing is
      // added until "end", so back() is still that item.
      items.back().data = ResBuildCompound(parts);
      parts.clear();
      inCompound = false;
      continue;
    }
    // Everything not handled above lands here: an unknown word, a part line outside a compound,
    // and an item, comment or second compound opened inside one.
    if ((keyword != "item" && keyword != "compound" && keyword != "palette" && keyword != "font") || inCompound) return Fail(where() + "unexpected \"" + keyword + "\"");
    std::string idText;
    unsigned long id;
    // Ids 0 to 2 are refused. In the directory an id of 0 marks an entry that List passes over.
    if (!(words >> idText) || !ParseNumber(idText, 0xFFFF, &id) || id <= 2)
      return Fail(where() + "an id from 3 to 65535 is needed");
    for (const ResWriteItem& other : items)
      if (other.id == id) return Fail(where() + "id " + idText + " is given twice");
    ResWriteItem item{static_cast<uint16_t>(id), 0, 0, {}};
    std::vector<std::string> rest;
    if (!ParseOptions(words, &item, &rest, &error)) return Fail(where() + error);
    if (keyword == "compound") {
      if (!rest.empty()) return Fail(where() + "unexpected \"" + rest[0] + "\"");
      item.flags |= kResFlagCompound;
      inCompound = true;
    } else {
      if (rest.size() != 1) return Fail(where() + "one file is needed");
      if (keyword == "palette") {
        if (!ReadPalette(base + rest[0], &item.data, &error)) return Fail(error);
      } else if (keyword == "font") {
        if (!ReadFontSource(base + rest[0], &item.data, &error)) return Fail(error);
      } else if (!ReadFile(base + rest[0], &item.data)) {
        return Fail(where() + "cannot read " + base + rest[0]);
      }
    }
    // A compound is added here with its data still empty; its "end" line fills it in.
    items.push_back(std::move(item));
  }
  // Checked for each manifest, so a compound cannot run on into the next one, where `parts` would
  // start empty again.
  if (inCompound) return Fail(manifest + ": compound without \"end\"");
  }
  Bytes file;
  if (!ResBuildFile(items, comment.c_str(), &file, &error)) return Fail(error);
  if (!WriteFile(output, file)) return Fail("cannot write " + output);
  return 0;
}

// Reads the directory straight from the file's bytes rather than through the resource system, so
// each offset is checked against the file size before it is used.
int List(const std::string& path) {
  Bytes file;
  if (!ReadFile(path, &file)) return Fail("cannot read " + path);
  if (file.size() < kResHeaderSize || std::memcmp(file.data(), kResSignature, kResSignatureSize) != 0)
    return Fail(path + " is not a resource file");
  // Held in 64 bits, so that adding the header and entry sizes to a large 32-bit offset cannot
  // wrap and slip past the size checks.
  uint64_t dir = ResLe32(file.data() + kResDirOffsetField);
  if (dir + kResDirHeaderSize > file.size()) return Fail(path + ": the directory lies past the end");
  uint32_t count = ResLe16(file.data() + dir);
  // The directory header holds a 16-bit count and then the 32-bit offset of the first item's data.
  // The offsets of later items are worked out from the stored sizes as the loop goes.
  uint64_t offset = ResLe32(file.data() + dir + 2);
  if (dir + kResDirHeaderSize + uint64_t(count) * kResDirEntrySize > file.size())
    return Fail(path + ": the directory lies past the end");
  std::printf("%-6s %-5s %-4s %9s %9s %9s\n", "id", "flags", "type", "size", "stored", "offset");
  for (uint32_t i = 0; i < count; ++i) {
    ResDirEntry e = ResParseDirEntry(file.data() + dir + kResDirHeaderSize + i * kResDirEntrySize);
    if (e.id) std::printf("%-6u 0x%02X  %-4u %9u %9u %9llu\n", e.id, e.flags, e.type, e.size, e.storedSize,
                          static_cast<unsigned long long>(offset));
    // Runs for entries with id 0 as well: their stored size still counts towards the place of the
    // items after them.
    offset = ResNextDataOffset(offset, e.storedSize);
  }
  return 0;
}

int Extract(const std::string& path, const std::string& what, const std::string& output) {
  unsigned long id, index = 0;
  size_t colon = what.find(':');
  bool item = colon != std::string::npos;
  // Without a colon substr(0, npos) is the whole text, so "12" and "12:3" share this call. The
  // index is read only when there is a colon.
  if (!ParseNumber(what.substr(0, colon), 0xFFFF, &id) || (item && !ParseNumber(what.substr(colon + 1), 0xFFFF, &index)))
    return Fail("bad id: " + what);
  ResSystemInit();
  ResOpenResFile(path.c_str(), 0, false);  // a bad file ends the program with the reader's message
  uint32_t size = ResSize(static_cast<uint32_t>(id));
  if (!size) return Fail(path + " holds no resource " + std::to_string(id));
  // For a single item this is more than needed, but no item is larger than its whole resource. The
  // buffer is cut down once the item's real length is known.
  Bytes data(size);
  bool ok;
  if (item) {
    ok = ResExtractItem(MakeRef(static_cast<uint16_t>(id), static_cast<uint16_t>(index)), data.data(), data.size());
    if (ok) {
      const auto* whole = static_cast<const uint8_t*>(ResLock(static_cast<uint32_t>(id)));
      ok = whole && index < ResLe16(whole);
      if (ok) {
        // A compound starts with a 16-bit count and then 32-bit offsets, one more than there are
        // items, so an item runs from its own offset to the next. For item 3 these are read at
        // bytes 14 and 18.
        uint32_t from = ResLe32(whole + 2 + 4 * index), to = ResLe32(whole + 6 + 4 * index);
        data.resize(to - from);
      }
      ResUnlockById(static_cast<uint32_t>(id));
    }
  } else {
    ok = ResExtract(static_cast<uint32_t>(id), data.data()) != nullptr;
  }
  ResSystemTerm();
  if (!ok) return Fail("resource " + what + " cannot be read");
  if (!WriteFile(output, data)) return Fail("cannot write " + output);
  return 0;
}

}  // namespace

// ReadPicture is local to this file, so this gives the sprite source code a name it can link to.
bool RespackReadPicture(const std::string& path, Bytes* out, std::string* error) { return ReadPicture(path, out, error); }

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  // The last argument is the output and all those between it and the command are manifests, so at
  // least one manifest is required.
  if (command == "build" && argc >= 4) return Build(std::vector<std::string>(argv + 2, argv + argc - 1), argv[argc - 1]);
  if (command == "list" && argc == 3) return List(argv[2]);
  if (command == "extract" && argc == 5) return Extract(argv[2], argv[3], argv[4]);
  if (command == "render") return Render(argc, argv);
  std::fprintf(stderr,
               "usage: respack build <manifest>... <file.res>\n"
               "       respack list <file.res>\n"
               "       respack extract <file.res> <id>[:<item>] <out>\n"
               "       respack render <file.res> font <id> <text> <out.bmp> [depth=8|16] [colour=<n>]\n"
               "       respack render <file.res> sprite <id>:<item> <out.bmp> [depth=8|16]\n");
  return 2;
}
