// regkey: sets, shows and deletes values of the platform's registry store
// (PLATFORM_REGISTRY_FILE, else the user's store), as installers do.
//   regkey [-user] set KEY VALUE TEXT
//   regkey [-user] show KEY [VALUE]
//   regkey [-user] delete KEY [VALUE]
// Keys are in the local-machine root unless -user is given.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/registry.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: regkey [-user] set KEY VALUE TEXT\n"
               "       regkey [-user] show KEY [VALUE]\n"
               "       regkey [-user] delete KEY [VALUE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using platform::RegRoot;
  int i = 1;
  RegRoot root = RegRoot::LocalMachine;
  if (i < argc && std::strcmp(argv[i], "-user") == 0) root = RegRoot::CurrentUser, ++i;
  if (argc - i < 2) return Usage();
  std::string op = argv[i], key = argv[i + 1];
  int rest = argc - i - 2;
  char** more = argv + i + 2;
  if (op == "set" && rest == 2) {
    if (!platform::RegSetString(root, key, more[0], more[1])) {
      std::fprintf(stderr, "regkey: cannot write %s\\%s to the registry store\n", key.c_str(), more[0]);
      return 1;
    }
    return 0;
  }
  if (op == "show" && (rest == 0 || rest == 1)) {
    if (rest == 0) {
      bool there = platform::RegKeyExists(root, key);
      std::printf("%s: %s\n", key.c_str(), there ? "present" : "absent");
      return there ? 0 : 1;
    }
    if (auto s = platform::RegGetString(root, key, more[0])) {
      std::printf("%s\n", s->c_str());
      return 0;
    }
    if (auto d = platform::RegGetDword(root, key, more[0])) {
      std::printf("%u\n", *d);
      return 0;
    }
    std::fprintf(stderr, "regkey: %s has no value \"%s\"\n", key.c_str(), more[0]);
    return 1;
  }
  if (op == "delete" && (rest == 0 || rest == 1)) {
    bool done = rest == 0 ? platform::RegDeleteKey(root, key) : platform::RegDeleteValue(root, key, more[0]);
    if (!done) {
      std::fprintf(stderr, "regkey: nothing to delete at %s%s%s\n", key.c_str(), rest ? "\\" : "", rest ? more[0] : "");
      return 1;
    }
    return 0;
  }
  return Usage();
}
