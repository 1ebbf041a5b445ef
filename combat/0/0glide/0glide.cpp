/*
 * Carries out a set of Glide calls on an OpenGL framebuffer, or just counts and logs them when
 * opened as a recorder. All state sits in the one Card `C`. Setting calls check their values, draw
 * the triangles queued under the old setting and mark the GL state dirty; the next draw sends all
 * settings to the shader. Triangles are queued, while lines and points are drawn at once. A lock
 * hands out the frame as 5-6-5 pixels, and the unlock puts back what changed. GlideOpen comes
 * first, and grBufferSwap makes the finished frame available to GlideFrontBuffer.
 */
#include "0glide/0glide.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

#include "0error/0error.h"
#include "platform/gl.h"

int32_t GlideLfbLockState = -1;

namespace {

constexpr const char* kSource = "0glide";

// A texture as GL holds it; id 0 means that no GL name has been made yet. The size is in texels
// and the format is the card's number.
struct TexObject {
  GLuint id = 0;
  int w = 0, h = 0, format = 0;
};

// The settings the shader and the fragment stages read.
struct Settings {
  int cc[4] = {1, 0, 0, 0};  // colour combine: function, factor, local, other
  // Alpha combine, in the same order as `cc`.
  int ac[4] = {1, 0, 0, 0};
  int itrgb = 0;
  // Function 7 lets each pixel pass; 6 drops pixels whose alpha, on a scale of 0 to 255, is below
  // the reference.
  int alphaFunc = 7, alphaRef = 0;
  int fog = 0;
  uint32_t fogColour = 0, constant = 0;
  // Source and destination factor for colour, then for alpha. 4 and 0 are one and zero, which
  // means opaque.
  int blend[4] = {4, 0, 4, 0};
  int colourMask = 1, alphaMask = 0;
  // 0 keeps each triangle, 2 drops those with a positive area in Triangle.
  int cull = 0;
  // Mode 2 turns the depth test on, if the card was opened with a depth buffer.
  int depthFunc = 3, depthMode = 0, depthMask = 0;
  int bilinear = 1;
  uint32_t source = 0xFFFFFFFFu;  // bound address
  // Used at the unlock of a write lock that goes through the pixel pipeline.
  int lfbAlpha = 255;
};

struct Card {
  bool open = false, gl = false, depth = false;
  int w = 0, h = 0;
  uint32_t budget = 4u << 20;
  bool budgetSet = false;  // a test's figure stands over the platform's
  Settings s;
  GlideCounts counts{};
  bool logOn = false;
  std::vector<std::string> log;
  // The corners of what was drawn, kept while the log is on.
  std::vector<GlideVertex> vertices;
  // `front` is the last finished frame, `lfb` the pixels handed out by a lock, and `lfbBefore` the
  // copy they are compared with at the unlock.
  std::vector<uint16_t> front, lfb, lfbBefore;
  // Set by the first lock; a lock inside it does not change them.
  bool locked = false, lockWrite = false, lockPipeline = false;
  // GL objects.
  platform::GlContext* context = nullptr;
  GLuint fbo = 0, colour = 0, depthRb = 0, program = 0, palette = 0;
  // Keyed by the card address that the game downloaded to.
  std::map<uint32_t, TexObject> textures;
  // Each entry is stored as the bytes red, green, blue, alpha, the order GL_RGBA with
  // GL_UNSIGNED_BYTE reads.
  uint32_t paletteRgba[256] = {};
  std::vector<float> batch;  // pending triangles: x y z w r g b a s t per vertex
  bool dirty = true;         // GL settings changed since the last draw
  bool current = false;      // the context is current with the framebuffer bound
  bool drawn = true;         // GL drew since `shadow` was read
  std::vector<uint16_t> shadow;  // the frame as last read back
};

Card C;

// Ends the program. An unknown value is refused here, as the shader would otherwise draw something
// else without a word.
[[noreturn]] void Unsupported(const char* call, int line) {
  FatalError(ErrorFormat("%s: value not supported by the card", call).c_str(), kSource, line);
}
// A macro so that __LINE__ is the line of the failed check; the do-while makes it one statement,
// also after an `if`.
#define REQUIRE(cond, call) \
  do {                      \
    if (!(cond)) Unsupported(call, __LINE__); \
  } while (0)

// The attribute lets the compiler check the arguments against the format.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
  if (!C.logOn) return;
  // Longer lines are cut to 159 characters.
  char line[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  C.log.emplace_back(line);
}

// Level 0 is 256 texels on the longer side, 1 is 128 and 2 is 64.
int LodSize(int lod) { return 256 >> lod; }

// Width and height of a single-level texture.
void TexSize(int lod, int aspect, int* w, int* h) {
  const int l = LodSize(lod);
  // At level 1, aspect 0 gives 128 by 16, 3 gives 128 by 128, 4 gives 64 by 128 and 5 gives 32 by
  // 128. Any other aspect gives 0 by 0, which the partial download refuses.
  switch (aspect) {
    case 0: *w = l, *h = l / 8; break;
    case 3: *w = l, *h = l; break;
    case 4: *w = l / 2, *h = l; break;
    case 5: *w = l / 4, *h = l; break;
    default: *w = *h = 0; break;
  }
}

// Format 14 has an index and an alpha byte, 10 is a 5-6-5 colour; the rest take one byte.
int TexelBytes(int format) { return format == 14 || format == 10 ? 2 : 1; }

// Lets through single-level textures in the sizes and formats that TexSize and the shader's decode
// handle.
void CheckInfo(const GlideTexInfo* info, const char* call) {
  REQUIRE(info && info->smallLod == info->largeLod && info->largeLod >= 0 && info->largeLod <= 2,
          call);
  REQUIRE(info->aspect == 0 || info->aspect == 3 || info->aspect == 4 || info->aspect == 5, call);
  REQUIRE(info->format == 2 || info->format == 5 || info->format == 10 || info->format == 14,
          call);
}

// Allows what the fragment shader computes: function 1 is local, 3 is other times factor, 6 is
// that minus local. Factor 0 is zero, 1 is local and 8 is one.
bool CombineOk(const int* v, bool alpha) {
  const int f = v[0], factor = v[1], local = v[2], other = v[3];
  (void)alpha;
  return (f == 1 || f == 3 || f == 6) && (factor == 0 || factor == 1 || factor == 8) &&
         (local == 0 || local == 1) && (other >= 0 && other <= 2);
}

// The same values that BlendOf turns into GL factors, 5 by way of its default.
bool BlendOk(int f) { return f == 0 || f == 1 || f == 4 || f == 5; }

// ---- GL ----

const char* kVertexShader = R"(#version 120
uniform vec2 uScreen;
varying vec4 vColour;
varying vec2 vTex;
void main() {
  vec4 p = gl_Vertex;
  gl_Position = vec4(2.0 * p.x / uScreen.x - p.w, p.w - 2.0 * p.y / uScreen.y, p.z, p.w);
  vColour = gl_Color;
  vTex = gl_MultiTexCoord0.xy;
}
)";

// One program for every combine: the texel is decoded by format (palette
// look-ups filtered by hand, as indices cannot be), then the colour and alpha
// combines, the light-texel switch, iterated-alpha fog and the alpha test.
const char* kFragmentShader = R"(#version 120
uniform sampler2D uTex;
uniform sampler2D uPal;
uniform int uFormat;
uniform vec2 uSize;
uniform float uScale;
uniform int uBilinear;
uniform ivec4 uCc;
uniform ivec4 uAc;
uniform int uItrgb;
uniform vec4 uConst;
uniform int uFog;
uniform vec3 uFogColour;
uniform int uAlphaFunc;
uniform float uAlphaRef;
varying vec4 vColour;
varying vec2 vTex;

vec4 decode(vec2 t) {
  vec4 raw = texture2D(uTex, (t + 0.5) / uSize);
  if (uFormat == 5) return vec4(texture2D(uPal, vec2((raw.r * 255.0 + 0.5) / 256.0, 0.5)).rgb, 1.0);
  if (uFormat == 14) return vec4(texture2D(uPal, vec2((raw.r * 255.0 + 0.5) / 256.0, 0.5)).rgb, raw.a);
  if (uFormat == 2) return vec4(1.0, 1.0, 1.0, raw.r);
  return vec4(raw.rgb, 1.0);
}

vec4 texel() {
  vec2 t = vTex * uScale;
  vec2 hi = uSize - 1.0;
  if (uBilinear == 0) return decode(clamp(floor(t), vec2(0.0), hi));
  vec2 b = t - 0.5;
  vec2 f = fract(b);
  vec2 i0 = clamp(floor(b), vec2(0.0), hi);
  vec2 i1 = clamp(floor(b) + 1.0, vec2(0.0), hi);
  vec4 a = mix(decode(i0), decode(vec2(i1.x, i0.y)), f.x);
  vec4 c = mix(decode(vec2(i0.x, i1.y)), decode(i1), f.x);
  return mix(a, c, f.y);
}

void main() {
  vec4 tex = uFormat != 0 ? texel() : vec4(1.0);
  vec3 local = uCc.z == 1 ? uConst.rgb : vColour.rgb;
  if (uItrgb == 1 && tex.a >= 0.5) local = uConst.rgb;
  vec3 other = uCc.w == 0 ? vColour.rgb : (uCc.w == 1 ? tex.rgb : uConst.rgb);
  vec3 factor = uCc.y == 0 ? vec3(0.0) : (uCc.y == 1 ? local : vec3(1.0));
  vec3 rgb = uCc.x == 1 ? local : (uCc.x == 3 ? other * factor : other * factor - local);
  float la = uAc.z == 1 ? uConst.a : vColour.a;
  float oa = uAc.w == 0 ? vColour.a : (uAc.w == 1 ? tex.a : uConst.a);
  float fa = uAc.y == 0 ? 0.0 : (uAc.y == 1 ? la : 1.0);
  float a = uAc.x == 1 ? la : (uAc.x == 3 ? oa * fa : oa * fa - la);
  rgb = clamp(rgb, 0.0, 1.0);
  a = clamp(a, 0.0, 1.0);
  if (uFog == 1) rgb = mix(rgb, uFogColour, vColour.a);
  if (uAlphaFunc == 6 && floor(a * 255.0 + 0.5) < uAlphaRef) discard;
  gl_FragColor = vec4(rgb, a);
}
)";

// Gives 0 on failure with the shader already deleted, so GlStart has just the good one to clean
// up.
GLuint Compile(GLenum type, const char* text) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    glDeleteShader(s);
    return 0;
  }
  return s;
}

GLenum BlendOf(int f) {
  switch (f) {
    case 0: return GL_ZERO;
    case 1: return GL_SRC_ALPHA;
    case 4: return GL_ONE;
    default: return GL_ONE_MINUS_SRC_ALPHA;
  }
}

// Red is in the top byte: 0xFF000080 gives 1, 0, 0 and about 0.5.
void Rgba(uint32_t v, float out[4]) {
  out[0] = float(v >> 24 & 0xFF) / 255.0f;
  out[1] = float(v >> 16 & 0xFF) / 255.0f;
  out[2] = float(v >> 8 & 0xFF) / 255.0f;
  out[3] = float(v & 0xFF) / 255.0f;
}

// GL ignores a value set at location -1, so a uniform that the linker dropped does no harm.
GLint U(const char* name) { return glGetUniformLocation(C.program, name); }

// Sends the whole state, not just what changed. Setters therefore need no GL calls of their own;
// they set `dirty` through Changed.
void ApplySettings() {
  const Settings& s = C.s;
  glUseProgram(C.program);
  glUniform2f(U("uScreen"), float(C.w), float(C.h));
  const auto it = C.textures.find(s.source);
  // The light switch needs the texel's alpha even when neither combine takes the texture.
  const bool usesTex = s.cc[3] == 1 || s.ac[3] == 1 || s.itrgb;
  if (usesTex && it != C.textures.end()) {
    const TexObject& t = it->second;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, t.id);
    glUniform1i(U("uFormat"), t.format);
    glUniform2f(U("uSize"), float(t.w), float(t.h));
    // Vertex texture coordinates count 256 along the longer side whatever the texture's size. For
    // a 128 by 64 texture the scale is 0.5, so coordinate 100 is texel 50.
    glUniform1f(U("uScale"), float(std::max(t.w, t.h)) / 256.0f);
  } else {
    // Format 0 makes the shader use plain white for the texel, also when the bound address holds
    // no texture.
    glUniform1i(U("uFormat"), 0);
  }
  // Sampler uniforms take texture unit numbers: the texture is on unit 0, the palette on unit 1.
  glUniform1i(U("uTex"), 0);
  glUniform1i(U("uPal"), 1);
  glUniform1i(U("uBilinear"), s.bilinear);
  glUniform4i(U("uCc"), s.cc[0], s.cc[1], s.cc[2], s.cc[3]);
  glUniform4i(U("uAc"), s.ac[0], s.ac[1], s.ac[2], s.ac[3]);
  glUniform1i(U("uItrgb"), s.itrgb);
  float c[4];
  Rgba(s.constant, c);
  glUniform4f(U("uConst"), c[0], c[1], c[2], c[3]);
  glUniform1i(U("uFog"), s.fog);
  Rgba(s.fogColour, c);
  glUniform3f(U("uFogColour"), c[0], c[1], c[2]);
  glUniform1i(U("uAlphaFunc"), s.alphaFunc);
  glUniform1f(U("uAlphaRef"), float(s.alphaRef));
  // One and zero would blend to the source alone, so blending is switched off.
  const bool opaque = s.blend[0] == 4 && s.blend[1] == 0;
  if (opaque) {
    glDisable(GL_BLEND);
  } else {
    glEnable(GL_BLEND);
    glBlendFuncSeparate(BlendOf(s.blend[0]), BlendOf(s.blend[1]), BlendOf(s.blend[2]),
                        BlendOf(s.blend[3]));
  }
  glColorMask(s.colourMask, s.colourMask, s.colourMask, s.alphaMask);
  // The renderbuffer for depth is there on each GL card, but it stays unused unless the card was
  // opened with depth.
  if (C.depth && s.depthMode == 2) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  glDepthMask(C.depth && s.depthMask ? GL_TRUE : GL_FALSE);
  C.dirty = false;
}

// Clip-space position of a card vertex: (x q, y q, z, q) with q = depth makes
// GL interpolate colours and texels perspective-correctly; the depth value
// 1 - 2 oow is a w-buffer.
void PushVertex(std::vector<float>& out, const GlideVertex& v, float dx, float dy) {
  // Keeps the division below finite for a vertex with a zero or negative oow.
  const float oow = std::clamp(v.oow, 1e-7f, 1.0f);
  // An oow of 1 gives q = 1 and z / q = -1, the nearest depth; 0.5 gives q = 2 and z / q = 0;
  // towards 0 the depth nears 1.
  const float q = 1.0f / oow;
  // sow and tow come already multiplied by oow; dividing gives the plain texture coordinates,
  // which GL then interpolates with q.
  const float s = v.tmu[0].sow / oow, t = v.tmu[0].tow / oow;
  // Ten floats for each vertex. DrawArrays depends on this order and count.
  const float vals[10] = {(v.x + dx) * q, (v.y + dy) * q, q - 2.0f, q,
                          v.r / 255.0f,   v.g / 255.0f,   v.b / 255.0f, v.a / 255.0f,
                          s,              t};
  out.insert(out.end(), vals, vals + 10);
}

// The window's presenting may have made another context current since the
// last frame.
void EnsureCurrent() {
  // Does nothing on a recorder, which has no context.
  if (C.current || !C.context) return;
  platform::GlMakeCurrent(C.context);
  glBindFramebuffer(GL_FRAMEBUFFER, C.fbo);
  C.current = true;
  C.dirty = true;
}

// The pointers lead into `data` in our own memory, so the vector must stay unchanged until
// glDrawArrays returns.
void DrawArrays(GLenum mode, const std::vector<float>& data) {
  if (data.empty()) return;
  EnsureCurrent();
  // Comes after EnsureCurrent, which can set `dirty` itself.
  if (C.dirty) ApplySettings();
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  // The stride of 40 bytes is ten floats: position from float 0, colour from 4, texture
  // coordinates from 8.
  glVertexPointer(4, GL_FLOAT, 40, data.data());
  glColorPointer(4, GL_FLOAT, 40, data.data() + 4);
  glTexCoordPointer(2, GL_FLOAT, 40, data.data() + 8);
  glDrawArrays(mode, 0, GLsizei(data.size() / 10));
  C.drawn = true;
}

// Draws the queued triangles in the order they came. An empty queue costs no GL call, so it can be
// called freely.
void Flush() {
  if (!C.gl || C.batch.empty()) return;
  DrawArrays(GL_TRIANGLES, C.batch);
  C.batch.clear();
}

// Every change of a setting draws what was queued under the old one first.
void Changed() {
  // Must come before the caller stores the new value, or the queued triangles would be drawn with
  // it.
  Flush();
  // Callers go on with direct GL calls on textures, so the context has to be ready even if nothing
  // was queued.
  if (C.gl) EnsureCurrent();
  C.dirty = true;
}

// Makes the context, an off-screen frame with colour and depth, the shader program and the palette
// texture. On failure it takes down what it made and leaves no context behind.
bool GlStart(int width, int height, bool depth) {
  std::string why;
  C.context = platform::GlContextCreate(&why);
  if (!C.context) return false;
  glGenFramebuffers(1, &C.fbo);
  glGenRenderbuffers(1, &C.colour);
  glBindRenderbuffer(GL_RENDERBUFFER, C.colour);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glGenRenderbuffers(1, &C.depthRb);
  glBindRenderbuffer(GL_RENDERBUFFER, C.depthRb);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
  glBindFramebuffer(GL_FRAMEBUFFER, C.fbo);
  C.current = true;
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, C.colour);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, C.depthRb);
  GLuint vs = Compile(GL_VERTEX_SHADER, kVertexShader);
  GLuint fs = Compile(GL_FRAGMENT_SHADER, kFragmentShader);
  GLint linked = 0;
  if (vs && fs) {
    C.program = glCreateProgram();
    glAttachShader(C.program, vs);
    glAttachShader(C.program, fs);
    glLinkProgram(C.program);
    glGetProgramiv(C.program, GL_LINK_STATUS, &linked);
  }
  // A shader that is still attached lives on until its program is deleted.
  if (vs) glDeleteShader(vs);
  if (fs) glDeleteShader(fs);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE || !linked) {
    if (C.program) glDeleteProgram(C.program);
    glDeleteRenderbuffers(1, &C.colour);
    glDeleteRenderbuffers(1, &C.depthRb);
    glDeleteFramebuffers(1, &C.fbo);
    platform::GlContextDestroy(C.context);
    C.context = nullptr;
    // The ids die with the context; zero keeps a later test of `program` right.
    C.program = 0;
    return false;
  }
  glViewport(0, 0, width, height);
  glGenTextures(1, &C.palette);
  // The palette stays bound on unit 1; unit 0 is made active again for ordinary textures.
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, C.palette);
  // Nearest, as mixing neighbouring palette entries would give colours that no index stands for.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, C.paletteRgba);
  glActiveTexture(GL_TEXTURE0);
  // Rows of texels and pixels follow each other without padding.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glClearColor(0, 0, 0, 0);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  (void)depth;
  return true;
}

// The context is made current first, since the deletes work on whichever context is current. The
// texture map itself is emptied by GlideClose.
void GlStop() {
  if (!C.context) return;
  platform::GlMakeCurrent(C.context);
  for (auto& [address, t] : C.textures) glDeleteTextures(1, &t.id);
  glDeleteTextures(1, &C.palette);
  glDeleteProgram(C.program);
  glDeleteRenderbuffers(1, &C.colour);
  glDeleteRenderbuffers(1, &C.depthRb);
  glDeleteFramebuffers(1, &C.fbo);
  platform::GlContextDestroy(C.context);
  C.context = nullptr;
}

// Drops the low bits of each byte: 255, 128, 8 becomes 31, 32, 1, which is 0xFC01.
uint16_t To565(const uint8_t* p) {
  return uint16_t((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | (p[2] >> 3));
}

// The frame as 5-6-5, rows top to bottom.
void ReadFrame(std::vector<uint16_t>& out) {
  out.assign(size_t(C.w) * size_t(C.h), 0);
  // A recorder gives a black frame of the right size.
  if (!C.gl) return;
  // Queued triangles belong to the frame, and drawing them sets `drawn` before it is tested.
  Flush();
  // Locks come often (around every software-drawn object): a frame nothing
  // was drawn on since the last read is not read again.
  if (!C.drawn && C.shadow.size() == out.size()) {
    out = C.shadow;
    return;
  }
  EnsureCurrent();
  std::vector<uint8_t> rgba(size_t(C.w) * size_t(C.h) * 4);
  glReadPixels(0, 0, C.w, C.h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  for (int y = 0; y < C.h; ++y) {
    // GL gives the bottom row first, so row 0 of the result comes from the last row read.
    const uint8_t* src = &rgba[size_t(C.h - 1 - y) * size_t(C.w) * 4];
    uint16_t* dst = &out[size_t(y) * size_t(C.w)];
    for (int x = 0; x < C.w; ++x) dst[x] = To565(src + 4 * x);
  }
  C.shadow = out;
  // The next draw, clear or pixel write sets this again and makes the copy stale.
  C.drawn = false;
}

// The pixels a write lock changed go onto the frame: unchanged ones carry
// alpha 0 and fail the alpha test; changed ones carry the constant alpha
// through the pixel pipeline (blended as set) or replace the frame.
void WriteBackChanged() {
  // Start values turned inside out: the first changed pixel sets all four edges, and x1 stays -1
  // if there is none.
  int x0 = C.w, y0 = C.h, x1 = -1, y1 = -1;
  for (int y = 0; y < C.h; ++y)
    for (int x = 0; x < C.w; ++x) {
      const size_t i = size_t(y) * size_t(C.w) + size_t(x);
      if (C.lfb[i] == C.lfbBefore[i]) continue;
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  if (x1 < 0 || !C.gl) return;
  // What was queued before the unlock lies under the pixels.
  Flush();
  EnsureCurrent();
  // Just the box around the changes is sent, not the whole frame.
  const int w = x1 - x0 + 1, h = y1 - y0 + 1;
  // At least 1, so that a changed pixel passes the alpha test even with a constant alpha of 0.
  const uint8_t alpha = uint8_t(C.lockPipeline ? std::clamp(C.s.lfbAlpha, 1, 255) : 255);
  std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y + y0) * size_t(C.w) + size_t(x + x0);
      uint8_t* o = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
      const uint16_t p = C.lfb[i];
      // The top bits are repeated in the low ones, so 31 becomes 255 and not 248. To565 turns the
      // result back into the same pixel.
      o[0] = uint8_t((p >> 11) << 3 | (p >> 13));
      o[1] = uint8_t((p >> 5 & 63) << 2 | (p >> 9 & 3));
      o[2] = uint8_t((p & 31) << 3 | (p >> 2 & 7));
      o[3] = C.lfb[i] == C.lfbBefore[i] ? 0 : alpha;
    }
  // The fixed pipeline draws the pixels; the game's combines, fog and depth test must not touch
  // them.
  glUseProgram(0);
  glDisable(GL_DEPTH_TEST);
  glColorMask(1, 1, 1, 0);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.0f);
  if (C.lockPipeline && !(C.s.blend[0] == 4 && C.s.blend[1] == 0)) {
    glEnable(GL_BLEND);
    // Zero and one for alpha keep the alpha that the frame has.
    glBlendFuncSeparate(BlendOf(C.s.blend[0]), BlendOf(C.s.blend[1]), GL_ZERO, GL_ONE);
  } else {
    glDisable(GL_BLEND);
  }
  // Window rows count from the bottom. The start is the top edge of row y0, and the zoom of -1
  // draws the following rows downwards: at height 480, row 0 starts at 480.
  glWindowPos2i(x0, C.h - y0);
  glPixelZoom(1.0f, -1.0f);
  glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glPixelZoom(1.0f, 1.0f);
  C.drawn = true;
  glDisable(GL_ALPHA_TEST);
  // Program, blending, masks and depth test were changed behind the settings, so the next draw
  // must send them all again.
  C.dirty = true;
}

void DrawPrimitive(GLenum mode, std::initializer_list<const GlideVertex*> vs) {
  if (!C.gl) return;
  // Triangles queued earlier must lie under this line or point.
  Flush();
  std::vector<float> data;
  // Half a pixel moves the vertex to the pixel's centre; triangles are queued without it.
  for (const GlideVertex* v : vs) PushVertex(data, *v, 0.5f, 0.5f);
  DrawArrays(mode, data);
}

void Triangle(const char* call, const GlideVertex* a, const GlideVertex* b,
              const GlideVertex* c) {
  // The log takes each triangle, culled ones too; counts and vertices take those that are left.
  REQUIRE(a && b && c, call);
  Log("%s %.1f,%.1f %.1f,%.1f %.1f,%.1f", call, double(a->x), double(a->y), double(b->x),
      double(b->y), double(c->x), double(c->y));
  if (C.s.cull != 0) {
    // Twice the signed area, with y pointing down. The corners (0,0), (10,0), (0,10) give 100,
    // which mode 2 drops.
    const float area = (b->x - a->x) * (c->y - a->y) - (c->x - a->x) * (b->y - a->y);
    if ((C.s.cull == 1 && area < 0) || (C.s.cull == 2 && area > 0)) return;
  }
  ++C.counts.triangles;
  if (C.logOn) C.vertices.push_back(*a), C.vertices.push_back(*b), C.vertices.push_back(*c);
  if (!C.gl) return;
  // Nothing is drawn yet: the batch grows until a setting changes, the frame is read or something
  // else is drawn.
  PushVertex(C.batch, *a, 0, 0);
  PushVertex(C.batch, *b, 0, 0);
  PushVertex(C.batch, *c, 0, 0);
}

// Setting the same value again leaves the batch whole. `apply` runs after Changed, so queued
// triangles still get the old value.
template <typename F>
void SetIfChanged(bool changed, F apply) {
  if (!changed) return;
  Changed();
  apply();
}

}  // namespace

// Makes a context just to see whether GL 2.0 or later is there; epoxy gives the version as 20 for
// 2.0.
bool GlideProbe() {
  std::string why;
  platform::GlContext* c = platform::GlContextCreate(&why);
  if (!c) return false;
  const bool ok = epoxy_gl_version() >= 20;
  platform::GlContextDestroy(c);
  // The probe does not clear `C.current`, so an open card needs its own context back before it
  // draws on.
  if (C.context) platform::GlMakeCurrent(C.context);
  return ok;
}

// Closes what was open and starts from fresh settings, counts and log. With `recorder` set no GL
// is touched. On false the card stays closed.
bool GlideOpen(int width, int height, bool depthBuffer, bool recorder) {
  GlideClose();
  // The log switch and a test's budget are set before opening, so they are carried over the reset
  // below.
  const bool logOn = C.logOn;
  const uint32_t budget = C.budgetSet ? C.budget : uint32_t(platform::GlTextureMemory(4l << 20));
  const bool budgetSet = C.budgetSet;
  C = Card{};
  C.logOn = logOn;
  C.budget = budget;
  C.budgetSet = budgetSet;
  if (width <= 0 || height <= 0) return false;
  if (!recorder && !GlStart(width, height, depthBuffer)) return false;
  C.open = true;
  C.gl = !recorder;
  C.depth = depthBuffer;
  C.w = width;
  C.h = height;
  // Black until the first swap, or the first write lock of a recorder.
  C.front.assign(size_t(width) * size_t(height), 0);
  C.dirty = true;
  return true;
}

// May be called on a closed card. The size and the last front buffer stay readable until the next
// GlideOpen.
void GlideClose() {
  if (C.gl) GlStop();
  C.open = false;
  C.gl = false;
  C.textures.clear();
  C.batch.clear();
}

bool GlideIsOpen() { return C.open; }
bool GlideOnGl() { return C.gl; }
bool GlideHasDepthBuffer() { return C.open && C.depth; }
int GlideScreenWidth() { return C.w; }
int GlideScreenHeight() { return C.h; }
void grGlideShutdown() { GlideClose(); }
// Holds over later openings too, until another figure is set.
void GlideSetTextureBudget(uint32_t bytes) {
  C.budget = bytes;
  C.budgetSet = true;
}

// Card addresses run from here to grTexMaxAddress. They are plain numbers that serve as keys for
// the textures.
uint32_t grTexMinAddress(int tmu) {
  REQUIRE(tmu == 0, "grTexMinAddress");
  return 0;
}
uint32_t grTexMaxAddress(int tmu) {
  REQUIRE(tmu == 0, "grTexMaxAddress");
  return C.budget;
}

uint32_t grTexTextureMemRequired(int evenOdd, const GlideTexInfo* info) {
  REQUIRE(evenOdd == 3, "grTexTextureMemRequired");
  CheckInfo(info, "grTexTextureMemRequired");
  int w = 0, h = 0;
  TexSize(info->largeLod, info->aspect, &w, &h);
  // A 256 by 256 texture in format 14 takes 131072 bytes.
  return uint32_t(w * h * TexelBytes(info->format));
}

void grTexDownloadMipMap(int tmu, uint32_t address, int evenOdd, const GlideTexInfo* info) {
  REQUIRE(tmu == 0 && evenOdd == 3, "grTexDownloadMipMap");
  CheckInfo(info, "grTexDownloadMipMap");
  REQUIRE(info->data != nullptr, "grTexDownloadMipMap");
  int w = 0, h = 0;
  TexSize(info->largeLod, info->aspect, &w, &h);
  Log("grTexDownloadMipMap 0 %u 3 lod%d aspect%d fmt%d", address, info->largeLod, info->aspect,
      info->format);
  // Counted before the GL test, so a recorder gives the same figures.
  ++C.counts.texturesSent;
  C.counts.arenaBytes += w * h * TexelBytes(info->format);
  if (!C.gl) return;
  // Queued triangles may use the texture that this address held until now.
  Changed();
  // The first download to an address makes the entry; later ones reuse its GL name with the new
  // size and format.
  TexObject& t = C.textures[address];
  if (!t.id) glGenTextures(1, &t.id);
  t.w = w, t.h = h, t.format = info->format;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, t.id);
  // The shader filters by hand after the palette look-up, so GL must hand out single texels.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // The index goes into luminance, which the shader reads as red, and the alpha byte into alpha.
  // The one-byte formats use luminance alone.
  if (info->format == 14)
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE8_ALPHA8, w, h, 0, GL_LUMINANCE_ALPHA,
                 GL_UNSIGNED_BYTE, info->data);
  else if (info->format == 10)
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, w, h, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, info->data);
  else
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE8, w, h, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                 info->data);
}

void grTexDownloadMipMapLevelPartial(int tmu, uint32_t address, int thisLod, int largeLod,
                                     int aspect, int format, int evenOdd, const void* data,
                                     int first, int last) {
  // Needs a single-level texture; rows `first` to `last` are both sent, and `data` points at row
  // `first`.
  REQUIRE(tmu == 0 && evenOdd == 3 && thisLod == largeLod && data, "grTexDownloadMipMapLevelPartial");
  int w = 0, h = 0;
  TexSize(largeLod, aspect, &w, &h);
  REQUIRE(w > 0 && first >= 0 && last < h && first <= last, "grTexDownloadMipMapLevelPartial");
  Log("grTexDownloadMipMapLevelPartial 0 %u rows %d-%d fmt%d", address, first, last, format);
  C.counts.arenaBytes += int64_t(w) * (last - first + 1) * TexelBytes(format);
  if (!C.gl) return;
  const auto it = C.textures.find(address);
  // Rows for an address with no texture, or one of another format, are passed over without an
  // error.
  if (it == C.textures.end() || it->second.format != format) return;
  Changed();
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, it->second.id);
  if (format == 10)
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, first, w, last - first + 1, GL_RGB,
                    GL_UNSIGNED_SHORT_5_6_5, data);
  else if (format == 14)
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, first, w, last - first + 1, GL_LUMINANCE_ALPHA,
                    GL_UNSIGNED_BYTE, data);
  else
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, first, w, last - first + 1, GL_LUMINANCE,
                    GL_UNSIGNED_BYTE, data);
}

// Replaces the entries `start` to `end`, both included; data[0] is the colour for entry `start`.
void grTexDownloadTablePartial(int tmu, int type, const uint32_t* data, int start, int end) {
  REQUIRE(tmu == 0 && type == 2 && data && start >= 0 && end <= 255 && start <= end,
          "grTexDownloadTablePartial");
  Log("grTexDownloadTablePartial 0 2 %d %d first=%06X", start, end, data[0] & 0xFFFFFFu);
  ++C.counts.paletteSends;
  for (int i = start; i <= end; ++i) {
    const uint32_t v = data[i - start];
    uint8_t* o = reinterpret_cast<uint8_t*>(&C.paletteRgba[i]);
    // 0x112233 becomes the bytes 11, 22, 33, FF. The top byte is dropped, as texels bring their
    // own alpha.
    o[0] = uint8_t(v >> 16), o[1] = uint8_t(v >> 8), o[2] = uint8_t(v), o[3] = 255;
  }
  if (!C.gl) return;
  // Queued triangles still need the old colours.
  Changed();
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, C.palette);
  glTexSubImage2D(GL_TEXTURE_2D, 0, start, 0, end - start + 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                  &C.paletteRgba[start]);
  // Other code here expects unit 0 to be the active one.
  glActiveTexture(GL_TEXTURE0);
}

void grTexSource(int tmu, uint32_t address, int evenOdd, const GlideTexInfo* info) {
  REQUIRE(tmu == 0 && evenOdd == 3, "grTexSource");
  CheckInfo(info, "grTexSource");
  Log("grTexSource 0 %u 3 fmt%d", address, info->format);
  ++C.counts.binds;
  // Done even for the address already bound, since the size may change below.
  Changed();
  C.s.source = address;
  // A source of another shape at the same address (a panel page bound with
  // its own format) reads the texture as that format.
  auto it = C.textures.find(address);
  if (it != C.textures.end()) {
    int w = 0, h = 0;
    TexSize(info->largeLod, info->aspect, &w, &h);
    // With another format the entry stays as it was downloaded.
    if (it->second.format == info->format) it->second.w = w, it->second.h = h;
  }
}

void grTexFilterMode(int tmu, int minFilter, int magFilter) {
  // One filter serves both directions: 0 takes the nearest texel, 1 mixes four in the shader.
  REQUIRE(tmu == 0 && (minFilter == 0 || minFilter == 1) && minFilter == magFilter,
          "grTexFilterMode");
  Log("grTexFilterMode 0 %d %d", minFilter, magFilter);
  SetIfChanged(C.s.bilinear != minFilter, [&] { C.s.bilinear = minFilter; });
}

void grTexClampMode(int tmu, int sClamp, int tClamp) {
  // Textures are clamped when they are downloaded, so there is nothing to store.
  REQUIRE(tmu == 0 && sClamp == 1 && tClamp == 1, "grTexClampMode");
  Log("grTexClampMode 0 1 1");
}

void grTexCombine(int tmu, int rgbFunction, int rgbFactor, int alphaFunction, int alphaFactor,
                  int rgbInvert, int alphaInvert) {
  // The one setting that hands the texel on unchanged, which is what the shader does.
  REQUIRE(tmu == 0 && rgbFunction == 1 && rgbFactor == 0 && alphaFunction == 1 &&
              alphaFactor == 0 && rgbInvert == 0 && alphaInvert == 0,
          "grTexCombine");
  Log("grTexCombine 0 1 0 1 0 0 0");
}

void grAlphaBlendFunction(int rgbSrc, int rgbDst, int alphaSrc, int alphaDst) {
  // The alpha factors are held at one and zero; just the colour factors vary.
  REQUIRE(BlendOk(rgbSrc) && BlendOk(rgbDst) && alphaSrc == 4 && alphaDst == 0,
          "grAlphaBlendFunction");
  Log("grAlphaBlendFunction %d %d %d %d", rgbSrc, rgbDst, alphaSrc, alphaDst);
  const int v[4] = {rgbSrc, rgbDst, alphaSrc, alphaDst};
  SetIfChanged(!std::equal(v, v + 4, C.s.blend), [&] { std::copy(v, v + 4, C.s.blend); });
}

void grAlphaCombine(int function, int factor, int local, int other, int invert) {
  const int v[4] = {function, factor, local, other};
  REQUIRE(CombineOk(v, true) && invert == 0, "grAlphaCombine");
  Log("grAlphaCombine %d %d %d %d %d", function, factor, local, other, invert);
  SetIfChanged(!std::equal(v, v + 4, C.s.ac), [&] { std::copy(v, v + 4, C.s.ac); });
}

void grColorCombine(int function, int factor, int local, int other, int invert) {
  // In the order the shader reads them from uCc: function, factor, local, other.
  const int v[4] = {function, factor, local, other};
  REQUIRE(CombineOk(v, false) && invert == 0, "grColorCombine");
  Log("grColorCombine %d %d %d %d %d", function, factor, local, other, invert);
  SetIfChanged(!std::equal(v, v + 4, C.s.cc), [&] { std::copy(v, v + 4, C.s.cc); });
}

void grAlphaControlsITRGBLighting(int enable) {
  // When on, a texel alpha of at least 0.5 makes the constant colour the local colour.
  REQUIRE(enable == 0 || enable == 1, "grAlphaControlsITRGBLighting");
  Log("grAlphaControlsITRGBLighting %d", enable);
  SetIfChanged(C.s.itrgb != enable, [&] { C.s.itrgb = enable; });
}

void grAlphaTestFunction(int function) {
  REQUIRE(function == 6 || function == 7, "grAlphaTestFunction");
  Log("grAlphaTestFunction %d", function);
  SetIfChanged(C.s.alphaFunc != function, [&] { C.s.alphaFunc = function; });
}

void grAlphaTestReferenceValue(int value) {
  // Kept as 0 to 255; the shader scales its alpha up to compare.
  REQUIRE(value >= 0 && value <= 255, "grAlphaTestReferenceValue");
  Log("grAlphaTestReferenceValue %d", value);
  SetIfChanged(C.s.alphaRef != value, [&] { C.s.alphaRef = value; });
}

void grChromakeyMode(int mode) {
  REQUIRE(mode == 0, "grChromakeyMode");
  Log("grChromakeyMode 0");
}

void grColorMask(int rgb, int alpha) {
  // Alpha writes are refused, so the mask for alpha stays 0.
  REQUIRE((rgb == 0 || rgb == 1) && alpha == 0, "grColorMask");
  Log("grColorMask %d %d", rgb, alpha);
  SetIfChanged(C.s.colourMask != rgb, [&] { C.s.colourMask = rgb; });
}

void grConstantColorValue(uint32_t rgba) {
  Log("grConstantColorValue %08X", rgba);
  SetIfChanged(C.s.constant != rgba, [&] { C.s.constant = rgba; });
}

void grCullMode(int mode) {
  REQUIRE(mode == 0 || mode == 2, "grCullMode");
  Log("grCullMode %d", mode);
  // No flush is needed: Triangle culls as each one arrives, so queued triangles have been through
  // the old mode.
  C.s.cull = mode;
}

void grDepthBufferFunction(int function) {
  // The fixed less-or-equal test in ApplySettings is the one function on offer.
  REQUIRE(function == 3, "grDepthBufferFunction");
  Log("grDepthBufferFunction 3");
}

void grDepthBufferMode(int mode) {
  REQUIRE(mode == 0 || mode == 2, "grDepthBufferMode");
  Log("grDepthBufferMode %d", mode);
  SetIfChanged(C.s.depthMode != mode, [&] { C.s.depthMode = mode; });
}

void grDepthMask(int enable) {
  REQUIRE(enable == 0 || enable == 1, "grDepthMask");
  Log("grDepthMask %d", enable);
  SetIfChanged(C.s.depthMask != enable, [&] { C.s.depthMask = enable; });
}

void grDitherMode(int mode) {
  REQUIRE(mode == 2, "grDitherMode");
  Log("grDitherMode 2");
}

void grFogColorValue(uint32_t rgba) {
  Log("grFogColorValue %08X", rgba);
  SetIfChanged(C.s.fogColour != rgba, [&] { C.s.fogColour = rgba; });
}

void grFogMode(int mode) {
  // Mode 1 mixes towards the fog colour by the vertex's own alpha.
  REQUIRE(mode == 0 || mode == 1, "grFogMode");
  Log("grFogMode %d", mode);
  SetIfChanged(C.s.fog != mode, [&] { C.s.fog = mode; });
}

void grBufferClear(uint32_t rgba, int alpha, int depth) {
  Log("grBufferClear %08X %d %d", rgba, alpha, depth);
  if (!C.gl) return;
  // What was queued has to be drawn before the clear, or it would appear on top of the cleared
  // frame.
  Flush();
  float c[4];
  Rgba(rgba, c);
  glClearColor(c[0], c[1], c[2], float(alpha) / 255.0f);
  // glClear obeys the masks, and the last settings may not have been sent yet.
  glColorMask(C.s.colourMask, C.s.colourMask, C.s.colourMask, C.s.alphaMask);
  glDepthMask(C.depth && C.s.depthMask ? GL_TRUE : GL_FALSE);
  // The card's depth runs from 0 to 65535, GL's from 0 to 1.
  glClearDepth(double(depth) / 65535.0);
  glClear(GL_COLOR_BUFFER_BIT | (C.depth ? GL_DEPTH_BUFFER_BIT : 0));
  if (C.s.colourMask) C.drawn = true;
}

void grDrawTriangle(const GlideVertex* a, const GlideVertex* b, const GlideVertex* c) {
  Triangle("grDrawTriangle", a, b, c);
}

// GL clips to the framebuffer itself.
void guDrawTriangleWithClip(const GlideVertex* a, const GlideVertex* b, const GlideVertex* c) {
  Triangle("guDrawTriangleWithClip", a, b, c);
}

void grDrawLine(const GlideVertex* a, const GlideVertex* b) {
  REQUIRE(a && b, "grDrawLine");
  Log("grDrawLine %.1f,%.1f %.1f,%.1f", double(a->x), double(a->y), double(b->x), double(b->y));
  ++C.counts.lines;
  if (C.logOn) C.vertices.push_back(*a), C.vertices.push_back(*b);
  DrawPrimitive(GL_LINES, {a, b});
}

void grDrawPoint(const GlideVertex* a) {
  REQUIRE(a, "grDrawPoint");
  Log("grDrawPoint %.1f,%.1f", double(a->x), double(a->y));
  ++C.counts.points;
  if (C.logOn) C.vertices.push_back(*a);
  DrawPrimitive(GL_POINTS, {a});
}

// Gives a copy of the frame in our memory, not the frame itself; writes to it count when the lock
// ends. A second lock before the unlock gets the same pixels and is not counted.
int grLfbLock(int type, int buffer, int writeMode, int origin, int pixelPipeline,
              GlideLfbInfo* info) {
  REQUIRE((type == 0 || type == 1) && buffer == 1 && writeMode == 0 && origin == 0 &&
              (pixelPipeline == 0 || pixelPipeline == 1) && info,
          "grLfbLock");
  Log("grLfbLock %d 1 0 0 %d", type, pixelPipeline);
  if (!C.locked) {
    ++C.counts.locks;
    if (C.gl)
      ReadFrame(C.lfb);
    else
      C.lfb = C.front;  // the recorder's frame is what locks wrote last
    // A write lock needs the frame as it was, to find the changed pixels later.
    if (type == 1) C.lfbBefore = C.lfb;
    C.locked = true;
    C.lockWrite = type == 1;
    C.lockPipeline = pixelPipeline == 1;
  }
  info->ptr = C.lfb.data();
  // Two bytes for each pixel: a width of 640 gives 1280.
  info->strideInBytes = C.w * 2;
  return 1;
}

int grLfbUnlock(int type, int buffer) {
  REQUIRE((type == 0 || type == 1) && buffer == 1, "grLfbUnlock");
  Log("grLfbUnlock %d 1", type);
  // An unlock without a lock succeeds and changes nothing.
  if (!C.locked) return 1;
  // What was written under a read lock is dropped.
  if (C.lockWrite) {
    if (C.gl)
      WriteBackChanged();
    else
      C.front = C.lfb;
  }
  C.locked = false;
  return 1;
}

void grLfbConstantAlpha(int alpha) {
  REQUIRE(alpha >= 0 && alpha <= 255, "grLfbConstantAlpha");
  Log("grLfbConstantAlpha %d", alpha);
  // No flush is needed, as triangles do not use this value; WriteBackChanged reads it at the
  // unlock.
  C.s.lfbAlpha = alpha;
}

// Copies the finished frame to `front` for the window to show. The interval is logged and has no
// other effect.
void grBufferSwap(int interval) {
  Log("grBufferSwap %d", interval);
  if (!C.gl) return;
  ReadFrame(C.front);
  // Makes the next draw take the context again and send all settings.
  C.current = false;
}

// Null until a card has been opened.
const uint16_t* GlideFrontBuffer() { return C.front.empty() ? nullptr : C.front.data(); }

const GlideCounts& GlideCountsGet() { return C.counts; }
void GlideCountsReset() { C.counts = GlideCounts{}; }
// Lines already in the log stay when it is switched.
void GlideLogEnable(bool on) { C.logOn = on; }
const std::vector<std::string>& GlideLog() { return C.log; }
// The logged vertices go too, so that they keep matching the lines.
void GlideLogClear() {
  C.log.clear();
  C.vertices.clear();
}
const std::vector<GlideVertex>& GlideLoggedVertices() { return C.vertices; }
