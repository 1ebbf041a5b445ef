#include "standins/aircraft.h"

#include "shell/loopmode.h"
#include "world/objfact.h"
#include "aircraft/camclient.h"
#include "aircraft/camera.h"
#include "aircraft/statusbox.h"
#include "standins/standin.h"


