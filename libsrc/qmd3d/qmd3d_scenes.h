// The renderers' test scenes: the demo aircraft from fixed cameras and a
// textured floor, drawn by the software path (8- or 16-bit canvas) or inside
// a hardware scene, with one palette, shading table, colour table and
// texture set-up.  Used by the renderers' tests, the scene-dump tool and the
// benchmark, so that every path draws exactly the same input.
#pragma once

#include <cstdint>
#include <string>

#include "g2/canvas.h"
#include "m3d/p3d_model.h"

enum qmd3d_scene_id : int {
  QMD3D_SCENE_FRONT = 0,   // aircraft from ahead, left and above, elevator level
  QMD3D_SCENE_REAR = 1,    // from behind and right, elevator raised by its joint
  QMD3D_SCENE_FLOOR = 2,   // a receding textured floor of large polygons
  QMD3D_SCENE_COUNT = 3,
};
const char* qmd3d_scene_name(int scene);

// Installs the scenes' palette (16 hues of 16 levels), shading table and 16-bit
// colour table into the 2D library.
void qmd3d_scene_colours();
// The scenes' textures (64 x 64 fuselage, 16 x 16 floor tile).
gr_bitmap* qmd3d_scene_texture(int which);

// Draws the scene on the current canvas through the primitive table installed
// now (software or hardware).  `native16`: colours are 16-bit values (the
// software path on a 16-bit canvas), else palette indices.  The canvas is
// cleared to the sky colour first (through qmd3d_clear inside a hardware
// scene).  Needs p3d_init.
void qmd3d_draw_scene(int scene, const p3d_model* aircraft, bool native16, bool hardware);

// The demo aircraft's block built from its description (data/demo/models);
// false with a message.
bool qmd3d_scene_aircraft(const std::string& description_path, std::string* block, p3d_model* model, std::string* why);
