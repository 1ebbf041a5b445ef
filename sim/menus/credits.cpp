#include "menus/credits.h"

void CreditsEnterMode() {}
