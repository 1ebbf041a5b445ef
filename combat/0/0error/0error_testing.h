// For unit tests: turns FatalError into an exception the test can catch, so a
// fatal path is checked without ending the test program.
#pragma once
#include <string>

#include "0error/0error.h"

struct FatalCaught {
  std::string caption;
  std::string message;
};

class FatalCatcher {
 public:
  FatalCatcher() { SetFatalHook(&Throw); }
  ~FatalCatcher() { SetFatalHook(nullptr); }
  FatalCatcher(const FatalCatcher&) = delete;
  FatalCatcher& operator=(const FatalCatcher&) = delete;

 private:
  static void Throw(const std::string& caption, const std::string& message) {
    throw FatalCaught{caption, message};
  }
};
