// tagpack: packs files into a tag directory, lists one, takes a block out,
// or replaces (or adds) one block in place.
//
//   tagpack pack <out.tag> <name>=<file> ...
//   tagpack list <file.tag>
//   tagpack extract <file.tag> <name> <out file>
//   tagpack replace <file.tag> <name> <file>
//
// Block names are stored lower-cased (the simulator asks for them so), at
// most 21 characters.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/files.h"
#include "shell/tagdirs.h"

namespace {

// A block held whole in memory. Load fills a list of these and Save writes one out, so pack and
// replace share the same way to disk.
struct Block {
  std::string name;
  TagVersion version;
  std::vector<char> data;
};

int Usage() {
  std::fprintf(stderr,
               "usage: tagpack pack <out.tag> <name>=<file> ...\n"
               "       tagpack list <file.tag>\n"
               "       tagpack extract <file.tag> <name> <out file>\n"
               "       tagpack replace <file.tag> <name> <file>\n");
  return 2;
}

bool ReadFile(const std::string& path, std::vector<char>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

bool BlockName(const std::string& given, std::string* name) {
  // The name must leave room for a closing 0 within kTagNameSize, hence >= here and the - 1 in the
  // message.
  if (given.empty() || given.size() >= kTagNameSize) {
    std::fprintf(stderr, "tagpack: block name \"%s\" must have 1 to %u characters\n", given.c_str(),
                 kTagNameSize - 1);
    return false;
  }
  name->resize(given.size());
  // Writes over the characters made by the resize above. The unsigned char matters because tolower
  // is undefined for negative values other than EOF.
  std::transform(given.begin(), given.end(), name->begin(), [](unsigned char c) { return std::tolower(c); });
  return true;
}

// Every block of a tag file, in directory order.
bool Load(const std::string& path, std::vector<Block>* blocks) {
  TagFile* f = TagFileOpen(path.c_str(), 0);
  if (!f) {
    std::fprintf(stderr, "tagpack: %s is not a readable tag directory\n", path.c_str());
    return false;
  }
  bool ok = true;
  for (const TagFileEntry& e : TagFileList(f)) {
    // The version is handed to OpenBlock by pointer, and whatever it holds afterwards stays with
    // the block, so Save can write it out again.
    Block b{e.name, {0x7FFFFFFF, 0x7FFFFFFF}, {}};  // any version is asked for
    if (f->OpenBlock(e.name, &b.version) != 0) {
      std::fprintf(stderr, "tagpack: %s: block \"%s\" cannot be opened\n", path.c_str(), e.name);
      ok = false;
      // Errors leave the loop rather than the function, so that the file is still released below.
      // The blocks read so far stay in the list, and callers must go by the result.
      break;
    }
    b.data.resize(static_cast<size_t>(f->Remaining()));
    // An empty block skips the read and counts as 0 bytes, which then matches its size.
    int32_t got = b.data.empty() ? 0 : f->Read(b.data.data(), static_cast<int32_t>(b.data.size()));
    f->CloseBlock();
    if (got != static_cast<int32_t>(b.data.size())) {
      std::fprintf(stderr, "tagpack: %s: block \"%s\" is cut short\n", path.c_str(), e.name);
      ok = false;
      break;
    }
    blocks->push_back(std::move(b));
  }
  f->Release();
  return ok;
}

// Writes beside the target, checks what was written, then puts it in place,
// so a failure never leaves a half-written directory under the real name.
bool Save(const std::string& path, const std::vector<Block>& blocks) {
  std::string temp = path + ".tmp";
  TagFile* w = TagFileOpen(temp.c_str(), 1);
  if (!w) {
    std::fprintf(stderr, "tagpack: cannot create %s\n", temp.c_str());
    return false;
  }
  bool ok = true;
  for (const Block& b : blocks) {
    // A copy, because OpenBlock takes a pointer it may write through and the blocks here are
    // const.
    TagVersion v = b.version;
    ok = w->OpenBlock(b.name.c_str(), &v) == 0;
    if (ok && !b.data.empty())
      ok = w->Write(b.data.data(), static_cast<int32_t>(b.data.size())) == static_cast<int32_t>(b.data.size());
    // The close can fail as well, so a block counts as written only when this succeeds.
    if (ok) ok = w->CloseBlock() == 0;
    if (!ok) {
      std::fprintf(stderr, "tagpack: cannot write block \"%s\"\n", b.name.c_str());
      break;
    }
  }
  // Must come before the check, so that the temporary file is finished and closed when Load opens
  // it.
  w->Release();
  std::vector<Block> check;
  // The check proves that each block opens and reads to its full length and that none is missing.
  // It does not compare the contents.
  if (ok) ok = Load(temp, &check) && check.size() == blocks.size();
  if (ok) ok = platform::RenameFile(temp, path);
  if (!ok) {
    // Reached after a failed write, check or rename alike. The target keeps its old contents and
    // the temporary file is cleared away.
    platform::RemoveFile(temp);
    std::fprintf(stderr, "tagpack: %s was not written\n", path.c_str());
  }
  return ok;
}

int Pack(int argc, char** argv) {
  if (argc < 4) return Usage();
  std::vector<Block> blocks;
  for (int i = 3; i < argc; ++i) {
    std::string arg = argv[i];
    // Splits at the first '=', so a file name may hold more of them: "a=b=c" packs the file "b=c"
    // as block "a".
    size_t eq = arg.find('=');
    if (eq == std::string::npos) return Usage();
    Block b{};
    if (!BlockName(arg.substr(0, eq), &b.name)) return 1;
    // Compared after lower-casing, so "Map" and "map" count as the same block.
    if (std::any_of(blocks.begin(), blocks.end(), [&](const Block& o) { return o.name == b.name; })) {
      std::fprintf(stderr, "tagpack: block \"%s\" given twice\n", b.name.c_str());
      return 1;
    }
    if (!ReadFile(arg.substr(eq + 1), &b.data)) {
      std::fprintf(stderr, "tagpack: cannot read %s\n", arg.substr(eq + 1).c_str());
      return 1;
    }
    blocks.push_back(std::move(b));
  }
  return Save(argv[2], blocks) ? 0 : 1;
}

int List(int argc, char** argv) {
  if (argc != 3) return Usage();
  TagFile* f = TagFileOpen(argv[2], 0);
  if (!f) {
    std::fprintf(stderr, "tagpack: %s is not a readable tag directory\n", argv[2]);
    return 1;
  }
  std::vector<TagFileEntry> entries = TagFileList(f);
  // Sorts a copy for printing by name; the order in the file is not touched.
  std::sort(entries.begin(), entries.end(),
            [](const TagFileEntry& a, const TagFileEntry& b) { return std::strcmp(a.name, b.name) < 0; });
  for (const TagFileEntry& e : entries) std::printf("%-21s %10u %10u\n", e.name, e.offset, e.size);
  f->Release();
  return 0;
}

int Extract(int argc, char** argv) {
  if (argc != 5) return Usage();
  std::vector<Block> blocks;
  std::string name;
  // The name is checked first, so a bad one is reported without opening the tag file. All blocks
  // are then loaded, even though one is wanted.
  if (!BlockName(argv[3], &name) || !Load(argv[2], &blocks)) return 1;
  for (const Block& b : blocks) {
    if (b.name != name) continue;
    std::ofstream out(argv[4], std::ios::binary);
    out.write(b.data.data(), static_cast<std::streamsize>(b.data.size()));
    if (!out) {
      std::fprintf(stderr, "tagpack: cannot write %s\n", argv[4]);
      return 1;
    }
    return 0;
  }
  std::fprintf(stderr, "tagpack: %s has no block \"%s\"\n", argv[2], name.c_str());
  return 1;
}

// Loads every block, changes one in memory and has Save write the whole file anew, so the other
// blocks pass through with their data and versions. The new data is read before anything is
// changed.
int Replace(int argc, char** argv) {
  if (argc != 5) return Usage();
  std::vector<Block> blocks;
  std::string name;
  std::vector<char> data;
  if (!BlockName(argv[3], &name) || !Load(argv[2], &blocks)) return 1;
  if (!ReadFile(argv[4], &data)) {
    std::fprintf(stderr, "tagpack: cannot read %s\n", argv[4]);
    return 1;
  }
  auto it = std::find_if(blocks.begin(), blocks.end(), [&](const Block& b) { return b.name == name; });
  if (it == blocks.end()) {
    // A new block goes to the end of the directory with a zero version, the same as pack gives.
    blocks.push_back(Block{name, {}, std::move(data)});
  } else {
    it->data = std::move(data);  // keeps its version
  }
  return Save(argv[2], blocks) ? 0 : 1;
}

}  // namespace

// Each command gets the full argument list, so its counts include the program and command names
// and its own arguments start at argv[2]. The exit code is 0 for success, 1 for a failed operation
// and 2 for wrong usage.
int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  if (command == "pack") return Pack(argc, argv);
  if (command == "list") return List(argc, argv);
  if (command == "extract") return Extract(argc, argv);
  if (command == "replace") return Replace(argc, argv);
  return Usage();
}
