// mkplane: writes plane files from a text description and dumps a plane file
// back into that text, through the plane reader's own part layouts.
//
//   mkplane build <source.txt> <Name.res>
//   mkplane dump <Name.res> [out.txt]
//
// Source lines ('#' starts a comment):
//   comment <text>                 the file's comment
//   i32 <id> <values...>           a resource of 32-bit integers
//   f32 <id> <values...>           a resource of floats
//   file <id> <path>               a resource holding a file's bytes (relative to the source)
//   block <id>                     a resource of typed rows, up to "end":
//     f32|i32|u32 <values...>
//     hex <bytes>
//   parts <id>                     the part list, up to "end":
//     offset <x> <y> <z>           the model offset
//     part <type>                  surface body engine tank ballast gear contact float
//       <field> <values...>        the fields of the type; unnamed fields are 0
//       tail <bytes>               bytes after the record's fields (kept by dump)
//     rawpart <bytes>              a record of a type this reader does not build
//   base <source.txt>              first, the resources of another source (relative
//                                  to this one); this source may give them again
//   file <id> <path>               a resource of a file's bytes (relative to the source)
//   compound <id>                  a resource of items, up to "end", one per line:
//     part <path>                  an item from a file (relative to the source)
//     text <words>                 a text item with its closing 0 ("\t" a tab)
//     f32|i32|u32|hex ...          an item of typed values ("hex" alone: an empty item)
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "aircraft/partlayout.h"
#include "aircraft/parts.h"
#include "res/resacc.h"
#include "res/resfile.h"

namespace {

using Bytes = std::vector<uint8_t>;

int Fail(const std::string& message) {
  std::fprintf(stderr, "mkplane: %s\n", message.c_str());
  return 1;
}

void PutF32(Bytes* b, size_t at, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  ResPut32(b->data() + at, bits);
}
float GetF32(const uint8_t* p) {
  const uint32_t bits = ResLe32(p);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

bool ParseFloat(const std::string& word, float* out) {
  char* end = nullptr;
  errno = 0;
  const float v = std::strtof(word.c_str(), &end);
  // Underflow still gives the nearest float (a denormal the dump wrote).
  if (word.empty() || *end || (errno && !(errno == ERANGE && std::isfinite(v)))) return false;
  *out = v;
  return true;
}

bool ParseInt(const std::string& word, long long lo, long long hi, long long* out) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(word.c_str(), &end, 0);
  if (word.empty() || *end || errno || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool ParseHex(const std::string& word, Bytes* out) {
  if (word.size() % 2) return false;
  for (size_t i = 0; i < word.size(); i += 2) {
    long long v;
    if (!ParseInt("0x" + word.substr(i, 2), 0, 255, &v)) return false;
    out->push_back(static_cast<uint8_t>(v));
  }
  return true;
}

std::string Hex(const uint8_t* p, size_t n) {
  std::string s;
  char two[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", p[i]);
    s += two;
  }
  return s;
}

// Shortest text that reads back to the same float.
std::string FloatText(float v) {
  char text[32];
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(v));
    if (std::strtof(text, nullptr) == v || (std::isnan(v))) break;
  }
  return text;
}

struct Reader {
  std::string path;
  std::ifstream in;
  int line = 0;
  std::string error;
  bool Next(std::vector<std::string>* words) {
    std::string text;
    while (std::getline(in, text)) {
      ++line;
      const size_t hash = text.find('#');
      if (hash != std::string::npos) text.resize(hash);
      std::istringstream split(text);
      words->clear();
      for (std::string w; split >> w;) words->push_back(w);
      if (!words->empty()) return true;
    }
    return false;
  }
  bool Error(const std::string& what) {
    error = path + ":" + std::to_string(line) + ": " + what;
    return false;
  }
};

bool TypedRow(Reader& r, const std::vector<std::string>& w, size_t first, Bytes* out) {
  const std::string& kind = w[0];
  if (first >= w.size()) return r.Error(kind + " needs values");
  for (size_t i = first; i < w.size(); ++i) {
    if (kind == "f32") {
      float v;
      if (!ParseFloat(w[i], &v)) return r.Error("bad number " + w[i]);
      out->resize(out->size() + 4);
      PutF32(out, out->size() - 4, v);
    } else if (kind == "i32" || kind == "u32") {
      long long v;
      const bool ok = kind == "i32" ? ParseInt(w[i], INT32_MIN, INT32_MAX, &v) : ParseInt(w[i], 0, UINT32_MAX, &v);
      if (!ok) return r.Error("bad " + kind + " " + w[i]);
      out->resize(out->size() + 4);
      ResPut32(out->data() + out->size() - 4, static_cast<uint32_t>(v));
    } else if (kind == "hex") {
      if (!ParseHex(w[i], out)) return r.Error("bad hex " + w[i]);
    } else {
      return r.Error("unknown row " + kind);
    }
  }
  return true;
}

bool PartsResource(Reader& r, std::vector<Bytes>* items) {
  Bytes offset(12, 0);
  std::vector<Bytes> records;
  int type = -1;
  std::vector<std::string> w;
  while (r.Next(&w)) {
    if (w[0] == "end") {
      Bytes count(2);
      ResPut16(count.data(), static_cast<uint16_t>(records.size() + 2));
      items->push_back(count);
      items->push_back(offset);
      for (Bytes& b : records) items->push_back(b);
      return true;
    }
    if (w[0] == "offset") {
      Bytes v;
      std::vector<std::string> row{"f32"};
      row.insert(row.end(), w.begin() + 1, w.end());
      if (w.size() != 4) return r.Error("offset needs three numbers");
      if (!TypedRow(r, row, 1, &v)) return false;
      offset = v;
    } else if (w[0] == "part") {
      if (w.size() != 2 || (type = PartTypeByName(w[1].c_str())) < 0)
        return r.Error("part needs a type: surface body engine tank ballast gear contact float");
      if (records.size() + 2 > 0xFFFF) return r.Error("too many parts");
      records.emplace_back(kPartRecordSize[type], 0);
      records.back()[0] = static_cast<uint8_t>(type);
    } else if (w[0] == "rawpart") {
      Bytes raw;
      if (w.size() != 2 || !ParseHex(w[1], &raw)) return r.Error("rawpart needs hex bytes");
      records.push_back(raw);
      type = -1;
    } else if (type < 0) {
      return r.Error(w[0] + " outside a part");
    } else if (w[0] == "tail") {
      Bytes extra;
      if (w.size() != 2 || !ParseHex(w[1], &extra)) return r.Error("tail needs hex bytes");
      records.back().insert(records.back().end(), extra.begin(), extra.end());
    } else {
      const PartLayout* layout = PartLayoutOf(static_cast<uint8_t>(type));
      const PartField* field = nullptr;
      for (size_t i = 0; i < layout->count; ++i)
        if (w[0] == layout->fields[i].name) field = &layout->fields[i];
      if (!field) return r.Error(std::string("a ") + layout->typeName + " part has no field " + w[0]);
      const size_t want = field->floats ? field->floats : 1;
      if (w.size() != want + 1) return r.Error(w[0] + " needs " + std::to_string(want) + " value(s)");
      Bytes& rec = records.back();
      for (size_t i = 0; i < want; ++i) {
        if (field->floats == 0) {
          long long v;
          if (!ParseInt(w[1], 0, 255, &v)) return r.Error(w[0] + ": a byte 0..255 is needed");
          rec[field->offset] = static_cast<uint8_t>(v);
        } else {
          float v;
          if (!ParseFloat(w[1 + i], &v)) return r.Error(w[0] + ": bad number " + w[1 + i]);
          PutF32(&rec, field->offset + 4 * i, v);
        }
      }
    }
  }
  return r.Error("parts without end");
}

// A compound's text item from the words of its line: one space between
// words, "\t" a tab (captions line their columns up on tab stops), a closing 0.
Bytes TextItem(const std::vector<std::string>& w, size_t first) {
  std::string text;
  for (size_t i = first; i < w.size(); ++i) text += (i > first ? " " : "") + w[i];
  for (size_t at = text.find("\\t"); at != std::string::npos; at = text.find("\\t", at + 1)) text.replace(at, 2, "\t");
  Bytes item(text.begin(), text.end());
  item.push_back(0);
  return item;
}

std::string DirOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Reads one source into `items`. Resources of a base source may be given
// again by the source that names it; any other id given twice is an error.
bool ReadSource(const std::string& source, std::vector<ResWriteItem>* items, std::string* comment, int depth,
                std::string* error) {
  Reader r;
  r.path = source;
  r.in.open(source);
  if (!r.in) return *error = "cannot read " + source, false;
  size_t inherited = items->size();
  std::vector<std::string> w;
  auto fail = [&]() {
    *error = r.error;
    return false;
  };
  auto id = [&](uint16_t* out) {
    long long v;
    if (w.size() < 2 || !ParseInt(w[1], 3, 65535, &v)) return r.Error("an id from 3 to 65535 is needed");
    for (size_t i = inherited; i < items->size(); ++i)
      if ((*items)[i].id == v) return r.Error("id " + w[1] + " given twice");
    *out = static_cast<uint16_t>(v);
    return true;
  };
  while (r.Next(&w)) {
    ResWriteItem item{};
    if (w[0] == "comment") {
      comment->clear();
      for (size_t i = 1; i < w.size(); ++i) *comment += (i > 1 ? " " : "") + w[i];
      continue;
    }
    if (w[0] == "base") {
      if (w.size() != 2 || items->size() != inherited) return r.Error("base <source> must come before any resource"), fail();
      if (depth >= 4) return r.Error("bases nested too deep"), fail();
      if (!ReadSource(DirOf(source) + w[1], items, comment, depth + 1, error)) return false;
      inherited = items->size();
      continue;
    }
    if (w[0] == "i32" || w[0] == "f32") {
      if (!id(&item.id)) return fail();
      if (!TypedRow(r, w, 2, &item.data)) return fail();
    } else if (w[0] == "file") {
      if (!id(&item.id)) return fail();
      if (w.size() != 3) return r.Error("file <id> <path>"), fail();
      std::ifstream in(DirOf(source) + w[2], std::ios::binary);
      if (!in) return r.Error("cannot read " + w[2]), fail();
      item.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else if (w[0] == "block") {
      if (!id(&item.id)) return fail();
      bool ended = false;
      while (!ended && r.Next(&w)) {
        if (w[0] == "end") ended = true;
        else if (!TypedRow(r, w, 1, &item.data)) return fail();
      }
      if (!ended) return r.Error("block without end"), fail();
    } else if (w[0] == "compound") {
      if (!id(&item.id)) return fail();
      std::vector<Bytes> parts;
      bool ended = false;
      while (!ended && r.Next(&w)) {
        if (w[0] == "end") {
          ended = true;
        } else if (w[0] == "part" && w.size() == 2) {
          std::ifstream in(DirOf(source) + w[1], std::ios::binary);
          if (!in) return r.Error("cannot read " + w[1]), fail();
          parts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else if (w[0] == "text") {
          parts.push_back(TextItem(w, 1));
        } else if (w[0] == "hex" && w.size() == 1) {
          parts.emplace_back();  // an empty item
        } else {
          Bytes row;
          if (!TypedRow(r, w, 1, &row)) return fail();
          parts.push_back(row);
        }
      }
      if (!ended) return r.Error("compound without end"), fail();
      item.flags = kResFlagCompound;
      item.data = ResBuildCompound(parts);
    } else if (w[0] == "parts") {
      if (!id(&item.id)) return fail();
      std::vector<Bytes> parts;
      if (!PartsResource(r, &parts)) return fail();
      item.flags = kResFlagCompound;
      item.data = ResBuildCompound(parts);
    } else {
      r.Error("unknown line " + w[0]);
      return fail();
    }
    // A resource of the base given again replaces it.
    for (size_t i = 0; i < inherited; ++i)
      if ((*items)[i].id == item.id) (*items)[i].id = 0;
    items->push_back(item);
  }
  std::erase_if(*items, [](const ResWriteItem& it) { return it.id == 0; });
  return true;
}

int Build(const std::string& source, const std::string& target) {
  std::vector<ResWriteItem> items;
  std::string comment, readError;
  if (!ReadSource(source, &items, &comment, 0, &readError)) return Fail(readError);
  Bytes file;
  std::string error;
  if (!ResBuildFile(items, comment.c_str(), &file, &error)) return Fail(source + ": " + error);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  if (!out) return Fail("cannot write " + target);
  return 0;
}

// ---- dump ----

// Whether a float's text reads back to the same bits (not so for a NaN
// that carries a payload).
bool FloatTextKeeps(const uint8_t* p) {
  float v;
  uint8_t again[4];
  if (!ParseFloat(FloatText(GetF32(p)), &v)) return false;
  std::memcpy(again, &v, 4);
  return std::memcmp(again, p, 4) == 0;
}

bool FloatsKeep(const uint8_t* p, size_t bytes) {
  for (size_t i = 0; i + 4 <= bytes; i += 4)
    if (!FloatTextKeeps(p + i)) return false;
  return true;
}

// Whether "part" lines give this record back: every byte lies in a field of
// its layout (the others are written 0) and every float reads back as it is.
bool PartFromFields(const uint8_t* rec, size_t size) {
  const uint8_t type = size ? rec[0] : 0xFF;
  const PartLayout* layout = PartLayoutOf(type);
  if (!layout || size < kPartRecordSize[type]) return false;
  Bytes made(kPartRecordSize[type], 0);
  made[0] = type;
  for (size_t i = 0; i < layout->count; ++i) {
    const PartField& f = layout->fields[i];
    const size_t n = f.floats ? 4 * size_t(f.floats) : 1;
    std::memcpy(&made[f.offset], rec + f.offset, n);
    if (!FloatsKeep(rec + f.offset, 4 * size_t(f.floats))) return false;
  }
  return std::memcmp(made.data(), rec, made.size()) == 0;
}

void DumpPart(FILE* out, const uint8_t* rec, size_t size) {
  if (!PartFromFields(rec, size)) {
    // Not a part the "part" lines build: kept as raw bytes.
    std::fprintf(out, "  rawpart %s\n", Hex(rec, size).c_str());
    return;
  }
  const uint8_t type = rec[0];
  const PartLayout* layout = PartLayoutOf(type);
  std::fprintf(out, "  part %s\n", layout->typeName);
  for (size_t i = 0; i < layout->count; ++i) {
    const PartField& f = layout->fields[i];
    std::string values;
    if (f.floats == 0) values = std::to_string(rec[f.offset]);
    for (int k = 0; k < f.floats; ++k) values += (k ? " " : "") + FloatText(GetF32(rec + f.offset + 4 * k));
    std::fprintf(out, "    %s %s\n", f.name, values.c_str());
  }
  if (size > kPartRecordSize[type])
    std::fprintf(out, "    tail %s\n", Hex(rec + kPartRecordSize[type], size - kPartRecordSize[type]).c_str());
}

// A part list: its item count, the model offset, then the part records.
bool IsPartList(const std::vector<Bytes>& items) {
  return items.size() >= 2 && items[0].size() == 2 && ResLe16(items[0].data()) == items.size() &&
         items[1].size() == 12 && FloatsKeep(items[1].data(), 12);
}

void DumpParts(FILE* out, uint32_t id, const std::vector<Bytes>& items) {
  const uint8_t* offset = items[1].data();
  std::fprintf(out, "parts %u\n  offset %s %s %s\n", id, FloatText(GetF32(offset)).c_str(),
               FloatText(GetF32(offset + 4)).c_str(), FloatText(GetF32(offset + 8)).c_str());
  for (size_t i = 2; i < items.size(); ++i) DumpPart(out, items[i].data(), items[i].size());
  std::fprintf(out, "end\n");
}

// Any other compound: a text item as its words when they read back to the
// same bytes, every other item in hex.
void DumpCompound(FILE* out, uint32_t id, const std::vector<Bytes>& items) {
  std::fprintf(out, "compound %u\n", id);
  for (const Bytes& item : items) {
    std::string text;
    for (size_t i = 0; i + 1 < item.size(); ++i) text += item[i] == '\t' ? std::string("\\t") : std::string(1, char(item[i]));
    std::istringstream split(text);
    std::vector<std::string> words{"text"};
    for (std::string w; split >> w;) words.push_back(w);
    const bool printable = std::all_of(item.begin(), item.empty() ? item.end() : item.end() - 1,
                                       [](uint8_t c) { return c == '\t' || (c >= 0x20 && c < 0x7F && c != '#'); });
    if (!item.empty() && printable && TextItem(words, 1) == item)
      std::fprintf(out, "  text %s\n", text.c_str());
    else
      std::fprintf(out, "  hex %s\n", Hex(item.data(), item.size()).c_str());
  }
  std::fprintf(out, "end\n");
}

int Dump(const std::string& path, const std::string& target) {
  if (!ResFileIsValid(path.c_str())) return Fail(path + ": not a plane file (no resource file header)");
  Bytes header(kResHeaderSize);
  // The ids in the directory's order, which is the order the items are
  // stored in: built again in that order, the dump gives the same file.
  std::vector<uint32_t> ids;
  {
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()));
    Bytes dir(kResDirHeaderSize);
    in.seekg(ResLe32(&header[kResDirOffsetField]));
    in.read(reinterpret_cast<char*>(dir.data()), static_cast<std::streamsize>(dir.size()));
    dir.resize(kResDirHeaderSize + size_t(ResLe16(dir.data())) * kResDirEntrySize);
    in.read(reinterpret_cast<char*>(dir.data() + kResDirHeaderSize), static_cast<std::streamsize>(dir.size() - kResDirHeaderSize));
    if (!in) return Fail(path + ": the directory runs past the end of the file");
    for (size_t at = kResDirHeaderSize; at < dir.size(); at += kResDirEntrySize)
      if (const uint16_t id = ResParseDirEntry(&dir[at]).id) ids.push_back(id);
  }
  std::string comment;
  for (size_t i = kResCommentOffset; i < kResCommentOffset + kResCommentMax + 1 && header[i] != 0x1A && header[i];
       ++i)
    comment += static_cast<char>(header[i]);
  ResSystemInit();
  const int slot = ResOpenResFile(path.c_str(), 0, false);
  FILE* out = target.empty() ? stdout : std::fopen(target.c_str(), "w");
  if (!out) return Fail("cannot write " + target);
  std::fprintf(out, "# plane file %s\n", path.c_str());
  if (!comment.empty()) std::fprintf(out, "comment %s\n", comment.c_str());
  int status = 0;
  for (size_t k = 0; k < ids.size() && status == 0; ++k) {
    const uint32_t id = ids[k];
    const uint32_t size = ResSize(id);
    Bytes data(size);
    if (size && !ResExtract(id, data.data())) {
      status = Fail(path + ": resource " + std::to_string(id) + " cannot be read");
      break;
    }
    if (RefGet(MakeRef(static_cast<uint16_t>(id), 0))) {
      // The reader checked the item table against the size.
      std::vector<Bytes> items(ResLe16(data.data()));
      for (size_t i = 0; i < items.size(); ++i) {
        const uint32_t from = ResLe32(&data[2 + 4 * i]), to = ResLe32(&data[2 + 4 * (i + 1)]);
        items[i].assign(data.begin() + from, data.begin() + to);
      }
      if (IsPartList(items)) DumpParts(out, id, items);
      else DumpCompound(out, id, items);
      continue;
    }
    const bool floats = id >= 2130 && id <= 2137 && size % 4 == 0 && size > 0 && FloatsKeep(data.data(), size);
    if (floats || (id == 2050 && size == 16)) {
      std::fprintf(out, "%s %u", floats ? "f32" : "i32", id);
      for (uint32_t i = 0; i < size; i += 4) {
        if (floats) std::fprintf(out, " %s", FloatText(GetF32(&data[i])).c_str());
        else std::fprintf(out, " %" PRId32, static_cast<int32_t>(ResLe32(&data[i])));
      }
      std::fprintf(out, "\n");
    } else if (id == 2051 && size == 76 && FloatsKeep(data.data(), 28)) {
      std::fprintf(out, "block %u\n  f32", id);
      for (uint32_t i = 0; i < 28; i += 4) std::fprintf(out, " %s", FloatText(GetF32(&data[i])).c_str());
      std::fprintf(out, "\n  u32");
      for (uint32_t i = 28; i < 76; i += 4) std::fprintf(out, " 0x%08" PRIx32, ResLe32(&data[i]));
      std::fprintf(out, "\nend\n");
    } else {
      std::fprintf(out, "block %u\n", id);
      for (uint32_t i = 0; i < size; i += 32)
        std::fprintf(out, "  hex %s\n", Hex(&data[i], std::min<size_t>(32, size - i)).c_str());
      std::fprintf(out, "end\n");
    }
  }
  if (out != stdout) std::fclose(out);
  ResCloseFile(slot);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "build" && argc == 4) return Build(argv[2], argv[3]);
  if (command == "dump" && (argc == 3 || argc == 4)) return Dump(argv[2], argc == 4 ? argv[3] : "");
  std::fprintf(stderr,
               "usage: mkplane build <source.txt> <Name.res>\n"
               "       mkplane dump <Name.res> [out.txt]\n");
  return 2;
}
