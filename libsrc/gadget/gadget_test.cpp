#include "gadget/test_fixture.h"
