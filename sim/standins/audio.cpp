#include "standins/audio.h"

#include "aircraft/marquee.h"
#include "audio/engsound.h"
#include "shell/loopmode.h"
#include "standins/standin.h"
#include "config/config.h"
#include "world/objects.h"


