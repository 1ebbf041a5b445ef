#include "standins/later.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/config.h"
#include "g2/canvas.h"
#include "gadget/gadget.h"
#include "shell/dofly.h"
#include "gadget/hotkey.h"
#include "qmd3d/qmd3d_hw.h"
#include "shell/loopmode.h"
#include "shell/screen.h"
#include "standins/audio.h"
#include "standins/standin.h"
#include "menus/mainmenu.h"


