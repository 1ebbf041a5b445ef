// GL contexts: the backend makes them; PLATFORM_GL=none refuses them, once
// refuses all but the first.
#include "platform/gl.h"

#include <cstdlib>
#include <cstring>

#include "core.h"

namespace platform {

struct GlContext {
  void* handle = nullptr;
};

GlContext* GlContextCreate(std::string* why) {
  std::string dummy;
  if (!why) why = &dummy;
  if (const char* v = internal::Env("PLATFORM_GL"); v && std::strcmp(v, "none") == 0) {
    *why = "GL is switched off (PLATFORM_GL=none)";
    return nullptr;
  }
  // PLATFORM_GL=once: the first context is made, later ones are refused, as
  // on a machine whose GL fails after detection.
  static int made = 0;
  if (const char* v = internal::Env("PLATFORM_GL"); v && std::strcmp(v, "once") == 0 && made > 0) {
    *why = "GL refuses further contexts (PLATFORM_GL=once)";
    return nullptr;
  }
  void* h = internal::CurrentBackend().GlCreate(why);
  if (h) ++made;
  if (!h) return nullptr;
  return new GlContext{h};
}

void GlContextDestroy(GlContext* context) {
  if (!context) return;
  internal::CurrentBackend().GlDestroy(context->handle);
  delete context;
}

bool GlMakeCurrent(GlContext* context) { return context && internal::CurrentBackend().GlMakeCurrent(context->handle); }

long GlTextureMemory(long fallback) {
  const char* v = internal::Env("PLATFORM_GL_TEXTURE_MEMORY");
  if (!v || !*v) return fallback;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  return end && *end == 0 && n > 0 ? n : fallback;
}

}  // namespace platform
