/*
 * Logs the path it is given and does nothing else.
 */
#include "standins/adventures.h"

#include "standins/standin.h"

void AdventureSelect(const char* path) { StandinLog(path, "adventures: AdventureSelect"); }
