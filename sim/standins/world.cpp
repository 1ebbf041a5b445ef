/*
 * Takes two rendering calls and does nothing with them beyond a line on stderr. The display toggle
 * logs each call, while the detail factor logs its first call and drops the value it is given.
 */
#include "standins/world.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "aircraft/camera.h"
#include "arq/arq.h"
#include "comtools/comtools.h"
#include "config/config.h"
#include "gameshel/gameshel.h"
#include "g2/canvas.h"
#include "g2/flat.h"
#include "g2/palette.h"
#include "res/datapath.h"
#include "res/resacc.h"
#include "shell/loopmode.h"
#include "shell/screen.h"
#include "standins/standin.h"
#include "terrain/features.h"
#include "terrain/geotiles.h"
#include "world/objfact.h"
#include "terrain/lightpts.h"
#include "terrain/texcache.h"
#include "terrain/trender.h"
#include "scenery/drawlist.h"
#include "m3d/p3d.h"
#include "shell/dofly.h"
#include "world/objpos.h"
#include "terrain/worldterrain.h"
#include "world/shadtab.h"
#include "world/palfx.h"
#include "world/skylayers.h"

namespace {

const char* kArea = "world and scenery";

}  // namespace

// The weather layers until they are built: nothing is drawn.




void RenderToggleDisplayFlag() { StandinLog("RenderToggleDisplayFlag", kArea); }



// The parameter is unnamed because the factor is not kept, so nothing can read it back later.
void RenderSetDetailFactor(double) { StandinLogOnce("RenderSetDetailFactor", kArea); }

