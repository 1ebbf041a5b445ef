// OpenGL contexts for the 3D renderers: a context of its own (on a hidden
// window of the SDL2 backend) whose drawing goes to framebuffers the caller
// makes; the GL entry points are loaded through libepoxy by the caller.  The
// null backend has none.  PLATFORM_GL=none refuses every context, as a machine
// without usable GL would; PLATFORM_GL=once refuses all but the first.
#pragma once
#include <string>

namespace platform {

struct GlContext;  // opaque

// A new context, current on return; null (and `why` set) when none can be made.
GlContext* GlContextCreate(std::string* why);
void GlContextDestroy(GlContext* context);
// Makes the context current on the calling thread (other GL users, such as the
// window's own presenting, may have changed it).
bool GlMakeCurrent(GlContext* context);
// GL reports no texture memory: the bytes a renderer may keep on the card,
// PLATFORM_GL_TEXTURE_MEMORY when set to a positive number, else `fallback`.
long GlTextureMemory(long fallback);

}  // namespace platform
