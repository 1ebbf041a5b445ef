#include "aircraft/cockpit.h"

#include <gtest/gtest.h>
