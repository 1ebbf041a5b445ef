#include "standins/world.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "config/config.h"
#include "g2/canvas.h"
#include "res/datapath.h"
#include "res/resacc.h"
#include "shell/loopmode.h"
#include "shell/screen.h"
#include "standins/standin.h"

namespace {

const char* kPart = "0.4";
std::string g_region;
std::string g_airport;
WorldObject g_objects[3];
int32_t g_nextId = 1;
uint8_t g_palette[768];
bool g_havePalette = false;

// The region's directory: "regions\<name>".
std::string RegionDir() { return "regions\\" + g_region; }

int32_t FileLevel(const char*) { return 6; }

WorldObject* NewObject(const float pos[3]) {
  WorldObject* o = &g_objects[(g_nextId - 1) % 3];
  o->id = g_nextId++;
  for (int i = 0; i < 3; ++i) o->pos[i] = pos ? pos[i] : 0.0f;
  return o;
}

}  // namespace

void RegionsInit() {
  StandinLog("RegionsInit", kPart);
  char name[80] = "sanfran";
  config_get_raw("region", name, sizeof name);
  g_region = name;
  // The region's keys ("reg_...") share the store with everything else.
  config_read_file((RegionDir() + "\\region.cfg").c_str(), FileLevel);
  char airport[80] = "";
  if (config_get_raw("reg_home_airport", airport, sizeof airport) && airport[0]) AirportSelect(airport);
}

void RegionUnload() { StandinLog("RegionUnload", kPart); }

void RegionMakeDpath(Datapath* path, const char* name) {
  StandinLog("RegionMakeDpath", kPart);
  if (!path) return;
  std::string dir = RegionDir();
  if (name && *name) dir += "\\" + std::string(name);
  DatapathAddDir(path, dir.c_str());
  char parent[40] = "";
  if (config_get_raw("parent", parent, sizeof parent))
    DatapathAddDir(path, (std::string(parent) + "\\" + dir).c_str());
}

void RegionMapSetup() { StandinLog("RegionMapSetup", kPart); }
void RegionMapDisable() { StandinLog("RegionMapDisable", kPart); }

void AirportSelect(const char* ident) {
  StandinLog("AirportSelect", kPart);
  g_airport = ident ? ident : "";
  // The airport's keys ("fbo_...") go into the store as the region's do.
  config_read_file((RegionDir() + "\\" + g_airport + "\\fbo.cfg").c_str(), FileLevel);
}

const char* AirportCurrent() { return g_airport.c_str(); }

void WorldConditionsReset() { StandinLog("WorldConditionsReset", kPart); }
void WorldSkySetup() { StandinLog("WorldSkySetup", kPart); }
void WorldSkyTerm() { StandinLog("WorldSkyTerm", kPart); }

void ShadeInit() {
  StandinLog("ShadeInit", kPart);
  // Palette 1000: a start index and a count (16 bits each), then RGB triples.
  std::memset(g_palette, 0, sizeof g_palette);
  auto* p = static_cast<const uint8_t*>(ResLock(1000));
  uint32_t size = ResSize(1000);
  if (p && size >= 4) {
    unsigned first = p[0] | p[1] << 8, count = p[2] | p[3] << 8;
    if (first < 256 && count <= 256 - first && 4 + count * 3 <= size) {
      std::memcpy(g_palette + first * 3, p + 4, count * 3);
      g_havePalette = true;
    }
  }
  if (p) ResUnlockById(1000);
}

void ShadeApplyPalette() {
  StandinLog("ShadeApplyPalette", kPart);
  ScreenSetPalette(g_palette, 0, 256);
}

// The screen mode was set with a black palette: the flight's colours come back.
void ShadeReapply() {
  StandinLog("ShadeReapply", kPart);
  ScreenSetPalette(g_palette, 0, 256);
}
void ColorSetupUi() { StandinLogOnce("ColorSetupUi", kPart); }
void ColorConvertBitmap555(void*) { StandinLogOnce("ColorConvertBitmap555", kPart); }
void ObjGridCreate() { StandinLog("ObjGridCreate", kPart); }
void ObjGridFree() { StandinLog("ObjGridFree", kPart); }
void ObjectFlushDeleted() { StandinLogOnce("ObjectFlushDeleted", kPart); }
void ObjectUpdateAll() { StandinLogOnce("ObjectUpdateAll", kPart); }

WorldObject* ObjectCreatePoint(const float pos[3]) {
  StandinLog("ObjectCreatePoint", kPart);
  return NewObject(pos);
}

WorldObject* ObjectCreatePlayerPlane(const void*) {
  StandinLog("ObjectCreatePlayerPlane", kPart);
  return NewObject(nullptr);
}

WorldObject* ObjectCreateCamera(float, WorldObject*, WorldObject*, int) {
  StandinLog("ObjectCreateCamera", kPart);
  return NewObject(nullptr);
}

void ObjectDelete(int32_t) { StandinLog("ObjectDelete", kPart); }
void DebrisDeleteAll() { StandinLog("DebrisDeleteAll", kPart); }

float TerrainSampleHeight(const float*, int* surfaceKind) {
  StandinLog("TerrainSampleHeight", kPart);
  if (surfaceKind) *surfaceKind = 0;
  return 0.0f;
}

void ModelLightsSetup() { StandinLog("ModelLightsSetup", kPart); }
void RenderReadZoarOptions() { StandinLog("RenderReadZoarOptions", kPart); }
void RenderReadOptions() { StandinLog("RenderReadOptions", kPart); }

int ObjRenderShowLabels(int how) {
  StandinLog("ObjRenderShowLabels", kPart);
  static int shown = 0;
  int old = shown;
  shown = how < 0 ? !shown : how;
  return old;
}

bool RenderKeyHandler(uint16_t) { return false; }
void RenderToggleDisplayFlag() { StandinLog("RenderToggleDisplayFlag", kPart); }

int16_t WorldClientEnter(LoopClient* client) {
  if (client->keep && *client->keep) {
    *client->keep -= 1;
    return 0;
  }
  StandinLog("World enter", kPart);
  return 0;
}

int16_t WorldClientFrame(LoopClient*) {
  StandinLogOnce("World frame", kPart);
  return 0;
}

int16_t WorldClientExit(LoopClient* client) {
  if (client->keep && *client->keep) {
    *client->keep += 1;
    return 0;
  }
  StandinLog("World exit", kPart);
  return 0;
}

int16_t RenderClientEnter(LoopClient*) {
  StandinLog("Render enter", kPart);
  return 0;
}

// A flight is seen: the page in two colours of palette 1000, one above and
// one below mid-height (the sky and the ground).
int16_t RenderClientFrame(LoopClient*) {
  StandinLogOnce("Render frame", kPart);
  gr_canvas* c = gr_get_canvas();
  if (!c || !c->bm.bits) return 0;
  int w = c->bm.w, h = c->bm.h;
  bool wide = c->bm.type == BMT_FLAT16;
  auto pixel = [&](int index) -> uint32_t {
    if (!wide) return static_cast<uint32_t>(index);
    const uint8_t* rgb = g_palette + index * 3;
    return static_cast<uint32_t>((rgb[0] >> 3) << 11 | (rgb[1] >> 2) << 5 | rgb[2] >> 3);
  };
  uint32_t colours[2] = {pixel(1), pixel(2)};
  for (int y = 0; y < h; ++y) {
    uint32_t colour = colours[y < h / 2 ? 0 : 1];
    uint8_t* row = c->bm.bits + static_cast<size_t>(y) * c->bm.row;
    if (wide) {
      auto* p = reinterpret_cast<uint16_t*>(row);
      for (int x = 0; x < w; ++x) p[x] = static_cast<uint16_t>(colour);
    } else {
      std::memset(row, static_cast<int>(colour), static_cast<size_t>(w));
    }
  }
  return 0;
}

int16_t RenderClientExit(LoopClient*) {
  StandinLog("Render exit", kPart);
  return 0;
}

int16_t ObjectClientFrame(LoopClient*) {
  ObjectUpdateAll();
  return 0;
}
