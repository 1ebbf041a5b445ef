/*
 * Loads a text library into the session and expands <KEY> references from it. PhraseGetText cuts
 * out each bracketed key and passes it to PhraseReadQuoted, which searches the session's copy.
 * PhraseLibLoad therefore has to run after the session exists and before texts with keys are
 * expanded.
 */
#include "5session/5phraselib.h"

#include <cstring>

#include "0error/0error.h"
#include "0file/0file.h"
#include "5session/5session.h"

namespace {
constexpr const char* kSource = "../5/5session";
}  // namespace

void PhraseLibLoad(Session* session) {
  int size = FileSize("TEXT\\ENGLISH\\", "PLIB", ".FLP");
  auto* text = new char[size_t(size) + 1];
  FileRead(text, "TEXT\\ENGLISH\\", "PLIB", ".FLP", size, 0);
  // The library is text: a stray NUL would hide the rest of it.
  for (int i = 0; i < size; ++i)
    if (text[i] == '\0') text[i] = ' ';
  text[size] = '\0';
  // The old library goes only after the new one has been read; pointers into it end here.
  delete[] session->phraseLibrary;
  session->phraseLibrary = text;
}

void PhraseReadQuoted(std::string& output, const char* key) {
  Session* session = SessionGet();
  const char* library = session ? session->phraseLibrary : nullptr;
  if (!library || !key || !*key) return;
  const char* p = std::strstr(library, key);
  if (!p) return;
  p += std::strlen(key);
  const char* open = std::strchr(p, '"');
  if (!open)
    FatalError(ErrorFormat("Beginning \" not found after phrase \"%s\"", key).c_str(), kSource,
               __LINE__);
  const char* close = std::strchr(open + 1, '"');
  if (!close)
    FatalError(ErrorFormat("Ending \" not found after phrase \"%s\"", key).c_str(), kSource,
               __LINE__);
  output.append(open + 1, size_t(close - open - 1));
}

void PhraseGetText(char* text, int size) {
  if (!text || size <= 0) return;
  std::string out;
  const char* p = text;
  while (*p) {
    const char* close = *p == '<' ? std::strchr(p, '>') : nullptr;
    if (!close) {
      // An unclosed bracket is kept as text.
      out.push_back(*p++);
      continue;
    }
    // The key keeps its brackets, so <SUN> cannot match inside <SUNDAY>. An unknown key is dropped
    // from the text.
    std::string key(p, size_t(close - p + 1));
    PhraseReadQuoted(out, key.c_str());
    // Inserted text is not scanned again, so a key inside it stays as written.
    p = close + 1;
  }
  size_t n = out.size() < size_t(size) - 1 ? out.size() : size_t(size) - 1;
  std::memcpy(text, out.data(), n);
  text[n] = '\0';
}
