// The card renderer's state shared by its two sources (primitives and the
// world pass). Not for other modules.
#pragma once
#include <cstdint>
#include <vector>

#include "3dfx/3dfx.h"

namespace glide {

struct Renderer {
  int32_t stateSet = kGlideStateNone;
  int32_t boundTexture = -1;  // descriptor index; -1 none, -2 the ramp
  int32_t paletteOwner = kGlideOwnerNone;
  int32_t fireFrame = -1;
  bool texturesLoaded = false, paletteSent = false;
  bool nightVision = false, nightVisionSent = false;
  bool depthBuffer = false;
  int32_t stateSetChanges = 0;
  uint32_t nextAddress = 0;
  std::vector<TextureDescriptor> descriptors;
  int32_t descriptorCount = 0;
  int32_t setFirst[3] = {}, setCount[3] = {};
  const uint8_t* setPages[3] = {};
  uint32_t palNormal[3][128] = {}, palNight[3][128] = {};
  uint32_t skyPalette[128] = {};
  uint32_t firePalette[128] = {};
  float terrainLight[256][4] = {}, objectLight[256][4] = {}, nightLight[256][4] = {};
  std::vector<uint8_t> ramp, smoke, sun;
  std::vector<uint16_t> fire;
  GlideTexInfo rampInfo{}, smokeInfo{}, fireInfo{}, sunInfo{};
  int32_t rampAddress = 0, smokeAddress = 0, fireAddress = 0, sunAddress = 0;
  uint16_t lineColour565 = 0;
  uint32_t fogColour = 0, baseColour = 0;
  float fogScale = 0;
  uint16_t* lfb = nullptr;
  int32_t lfbPitch = 0;
};
extern Renderer R;

void SetStateSet(int32_t set);
uint32_t LightTexelConstant();
// Locks with the shared lock state checked (fatal lines as given).
void LfbLockWith(int type, int pipeline, int line);
void LfbUnlockWith(int type, int line);

}  // namespace glide
