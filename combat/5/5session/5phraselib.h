// The phrase library "TEXT\ENGLISH\PLIB.FLP": texts for references of the form
// <KEY> inside other texts (day names, task definitions, menu items), expanded
// once when those texts are read.
#pragma once
#include <string>

struct Session;

// Reads the whole library into the session (freed at shutdown).
void PhraseLibLoad(Session* session);
// Appends the quoted text that follows the first occurrence of `key` in the
// library to `output`; nothing when the key is absent.
void PhraseReadQuoted(std::string& output, const char* key);
// Expands every <KEY> of the terminated `text` in place; the result is cut to
// `size` bytes, terminator included.
void PhraseGetText(char* text, int size);
