// The SDL2 backend: a real window, a streaming texture scaled to it with the
// aspect kept, SDL's keyboard and mouse, SDL message boxes.
#include <SDL.h>

#include <string>
#include <utility>
#include <cstring>
#include <vector>

#include "core.h"
#include "platform/clock.h"
#include "sdl2_keymap.h"

namespace platform::internal {
namespace {

uint32_t ToArgb(uint8_t r, uint8_t g, uint8_t b) {
  return 0xFF000000u | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}

// The texture format a surface is uploaded in. 16-bit pictures go as they
// are (the renderer converts, on the card where there is one); 8-bit ones go
// through the palette as a 256-entry lookup, since SDL's renderers take no
// palettised textures.
Uint32 TextureFormat(PixelFormat format) {
  switch (format) {
    case PixelFormat::Rgb565: return SDL_PIXELFORMAT_RGB565;
    case PixelFormat::Rgb555: return SDL_PIXELFORMAT_RGB555;
    case PixelFormat::Indexed8: break;
  }
  return SDL_PIXELFORMAT_ARGB8888;
}

struct GlWindow {
  SDL_Window* window;
  SDL_GLContext context;
};

class Sdl2Backend final : public Backend {
 public:
  ~Sdl2Backend() override {
    WindowClose();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  std::string_view Name() const override { return "sdl2"; }
  bool Headless() const override { return false; }

  bool WindowOpen(const WindowDesc& desc) override {
    if (window_) return false;
    Uint32 flags = SDL_WINDOW_RESIZABLE | (desc.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
    if (desc.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow(desc.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               desc.width > 0 ? desc.width : 640, desc.height > 0 ? desc.height : 480,
                               flags);
    if (!window_) {
      SDL_Log("platform: cannot create the window: %s", SDL_GetError());
      return false;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // A window presents at the display's refresh instead of spinning a whole
    // core on frames nobody sees; runs on the harness's virtual clock (tests
    // under a virtual display) stay unpaced.
    Uint32 vsync = VirtualClockActive() ? 0 : SDL_RENDERER_PRESENTVSYNC;
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | vsync);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE | vsync);
    if (!renderer_) {
      SDL_Log("platform: cannot create a renderer: %s", SDL_GetError());
      SDL_DestroyWindow(window_);
      window_ = nullptr;
      return false;
    }
    active_ = desc.visible;
    SDL_StartTextInput();
    return true;
  }

  void WindowClose() override {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) {
      SDL_StopTextInput();
      SDL_DestroyWindow(window_);
    }
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    active_ = false;
  }

  void WindowSetTitle(std::string_view title) override {
    if (window_) SDL_SetWindowTitle(window_, std::string(title).c_str());
  }

  void WindowShow(bool show) override {
    shownValid_ = false;
    if (!window_) return;
    if (show) SDL_ShowWindow(window_);
    else SDL_HideWindow(window_);
  }

  bool WindowSetFullscreen(bool fullscreen) override {
    shownValid_ = false;
    return window_ && SDL_SetWindowFullscreen(window_, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
  }

  void WindowSetCursorVisible(bool visible) override { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

  // Kept from the focus events: without a window manager (xvfb) focus may
  // never arrive, and a shown window counts as active until it loses it.
  bool WindowIsActive() override { return window_ && active_; }

  void Pump(std::vector<Event>& out, uint32_t waitMs) override {
    SDL_Event e;
    size_t before = out.size();
    while (SDL_PollEvent(&e)) Translate(e, out);
    if (out.size() == before && waitMs > 0 &&
        SDL_WaitEventTimeout(&e, static_cast<int>(waitMs > 0x7FFFFFFF ? 0x7FFFFFFF : waitMs))) {
      Translate(e, out);
      while (SDL_PollEvent(&e)) Translate(e, out);
    }
  }

  void Present(const Surface& s, const Rect& r) override {
    if (!renderer_) return;
    Uint32 format = TextureFormat(s.format);
    // A whole picture the same as the one on the window, with nothing
    // happened to the window since, is not drawn again: an idle screen that
    // presents every frame would otherwise have the renderer (software GL on
    // many machines) redraw the window 60 times a second.
    const bool whole = r.left == 0 && r.top == 0 && r.right == s.width && r.bottom == s.height;
    if (whole && shownValid_ && texture_ && textureW_ == s.width && textureH_ == s.height &&
        textureFormat_ == format && shownPixels_ == s.pixels &&
        std::memcmp(shownPalette_, s.palette, sizeof shownPalette_) == 0)
      return;
    shownValid_ = whole;
    if (whole) {
      shownPixels_ = s.pixels;
      std::memcpy(shownPalette_, s.palette, sizeof shownPalette_);
    }
    if (!texture_ || textureW_ != s.width || textureH_ != s.height || textureFormat_ != format) {
      if (texture_) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_STREAMING, s.width, s.height);
      if (!texture_) return;
      textureW_ = s.width;
      textureH_ = s.height;
      textureFormat_ = format;
      // Scales with the aspect kept, and maps mouse positions back into the picture.
      SDL_RenderSetLogicalSize(renderer_, s.width, s.height);
      // A new texture is undefined outside the rectangle: fill it all once.
      Upload(s, Rect{0, 0, s.width, s.height});
    } else {
      Upload(s, r);
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
  }

  std::vector<DisplayMode> Modes() override { return StandardModes(); }

  void WindowMinimize() override {
    if (window_) SDL_MinimizeWindow(window_);
  }

  void WindowSetIcon(const uint32_t* argb, int width, int height) override {
    if (!window_ || !argb || width <= 0 || height <= 0) return;
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(argb), width, height, 32,
                                                           width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!icon) return;
    SDL_SetWindowIcon(window_, icon);
    SDL_FreeSurface(icon);
  }

  bool WindowSetSize(int width, int height) override {
    shownValid_ = false;
    if (!window_) return false;
    SDL_SetWindowSize(window_, width, height);
    return true;
  }

  void WarpMouse(int x, int y) override {
    if (!window_ || !renderer_) return;
    int wx = x, wy = y;
    if (texture_) SDL_RenderLogicalToWindow(renderer_, static_cast<float>(x), static_cast<float>(y), &wx, &wy);
    SDL_WarpMouseInWindow(window_, wx, wy);
  }

  // A context on a hidden window of its own, so that the presenting renderer's
  // context and window stay as they are; drawing goes to framebuffer objects.
  void* GlCreate(std::string* why) override {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_Window* w = SDL_CreateWindow("gl", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 16, 16,
                                     SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!w) {
      *why = std::string("no GL window: ") + SDL_GetError();
      return nullptr;
    }
    SDL_GLContext c = SDL_GL_CreateContext(w);
    if (!c) {
      *why = std::string("no GL context: ") + SDL_GetError();
      SDL_DestroyWindow(w);
      return nullptr;
    }
    auto* g = new GlWindow{w, c};
    SDL_GL_MakeCurrent(w, c);
    return g;
  }
  void GlDestroy(void* context) override {
    auto* g = static_cast<GlWindow*>(context);
    if (!g) return;
    SDL_GL_DeleteContext(g->context);
    SDL_DestroyWindow(g->window);
    delete g;
  }
  bool GlMakeCurrent(void* context) override {
    auto* g = static_cast<GlWindow*>(context);
    return g && SDL_GL_MakeCurrent(g->window, g->context) == 0;
  }

  DisplayMode Desktop() override {
    SDL_DisplayMode mode;
    int index = window_ ? SDL_GetWindowDisplayIndex(window_) : 0;
    if (SDL_GetDesktopDisplayMode(index < 0 ? 0 : index, &mode) != 0) return Backend::Desktop();
    int bits = static_cast<int>(SDL_BITSPERPIXEL(mode.format));
    return DisplayMode{mode.w, mode.h, bits};
  }

  MsgBoxResult ShowMessageBox(std::string_view caption, std::string_view text, MsgBoxKind kind) override {
    std::vector<SDL_MessageBoxButtonData> buttons;
    auto add = [&](MsgBoxResult r, const char* label, Uint32 flags) {
      buttons.push_back({flags, static_cast<int>(r), label});
    };
    const Uint32 ret = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, esc = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    MsgBoxResult closed = MsgBoxResult::Ok;  // the answer when the box is closed without a button
    switch (kind) {
      case MsgBoxKind::Ok: add(MsgBoxResult::Ok, "OK", ret | esc); break;
      case MsgBoxKind::OkCancel:
        add(MsgBoxResult::Ok, "OK", ret);
        add(MsgBoxResult::Cancel, "Cancel", esc);
        closed = MsgBoxResult::Cancel;
        break;
      case MsgBoxKind::YesNo:
        add(MsgBoxResult::Yes, "Yes", ret);
        add(MsgBoxResult::No, "No", esc);
        closed = MsgBoxResult::No;
        break;
      case MsgBoxKind::RetryCancel:
        add(MsgBoxResult::Retry, "Retry", ret);
        add(MsgBoxResult::Cancel, "Cancel", esc);
        closed = MsgBoxResult::Cancel;
        break;
    }
    std::string c(caption), t(text);
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_ERROR | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    data.window = window_;
    data.title = c.c_str();
    data.message = t.c_str();
    data.numbuttons = static_cast<int>(buttons.size());
    data.buttons = buttons.data();
    int hit = -1;
    if (SDL_ShowMessageBox(&data, &hit) != 0) return HeadlessMessageBox(caption, text, kind);
    return hit < 0 ? closed : static_cast<MsgBoxResult>(hit);
  }

  // The check box is a second row of buttons: each button again, ticking it.
  MsgBoxResult ShowMessageBoxCheck(std::string_view caption, std::string_view text, MsgBoxKind kind,
                                   std::string_view checkText, bool* checked) override {
    std::vector<std::pair<MsgBoxResult, std::string>> plain;
    switch (kind) {
      case MsgBoxKind::Ok: plain = {{MsgBoxResult::Ok, "OK"}}; break;
      case MsgBoxKind::OkCancel: plain = {{MsgBoxResult::Ok, "OK"}, {MsgBoxResult::Cancel, "Cancel"}}; break;
      case MsgBoxKind::YesNo: plain = {{MsgBoxResult::Yes, "Yes"}, {MsgBoxResult::No, "No"}}; break;
      case MsgBoxKind::RetryCancel: plain = {{MsgBoxResult::Retry, "Retry"}, {MsgBoxResult::Cancel, "Cancel"}}; break;
    }
    std::vector<std::string> labels;
    for (const auto& b : plain) labels.push_back(b.second);
    for (const auto& b : plain) labels.push_back(b.second + " + " + std::string(checkText));
    std::vector<SDL_MessageBoxButtonData> buttons;
    for (size_t i = 0; i < labels.size(); ++i) {
      Uint32 flags = i == 0 ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0;
      if (i == plain.size() - 1) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
      buttons.push_back({flags, static_cast<int>(i), labels[i].c_str()});
    }
    std::string c(caption), t(text);
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    data.window = window_;
    data.title = c.c_str();
    data.message = t.c_str();
    data.numbuttons = static_cast<int>(buttons.size());
    data.buttons = buttons.data();
    int hit = -1;
    if (SDL_ShowMessageBox(&data, &hit) != 0) return HeadlessMessageBoxCheck(caption, text, kind, checkText, checked);
    if (hit < 0) hit = static_cast<int>(plain.size()) - 1;  // closed: the escape button
    if (checked) *checked = hit >= static_cast<int>(plain.size());
    return plain[static_cast<size_t>(hit) % plain.size()].first;
  }

  LockKeys GetLockKeys() override {
    SDL_Keymod m = SDL_GetModState();
    LockKeys k;
    k.caps = (m & KMOD_CAPS) != 0;
    k.num = (m & KMOD_NUM) != 0;
    k.scroll = (m & KMOD_SCROLL) != 0;
    return k;
  }

  // SDL keeps its own idea of the lock keys; the keyboard's lights stay as they are.
  void SetLockKeys(const LockKeys& keys) override {
    int m = SDL_GetModState() & ~(KMOD_CAPS | KMOD_NUM | KMOD_SCROLL);
    if (keys.caps) m |= KMOD_CAPS;
    if (keys.num) m |= KMOD_NUM;
    if (keys.scroll) m |= KMOD_SCROLL;
    SDL_SetModState(static_cast<SDL_Keymod>(m));
  }

 private:
  void Upload(const Surface& s, const Rect& r) {
    SDL_Rect area{r.left, r.top, r.right - r.left, r.bottom - r.top};
    const uint8_t* first = s.pixels.data() + static_cast<size_t>(r.top) * static_cast<size_t>(s.pitch);
    if (s.format != PixelFormat::Indexed8) {
      SDL_UpdateTexture(texture_, &area, first + 2 * static_cast<size_t>(r.left), s.pitch);
      return;
    }
    uint32_t lookup[256];
    for (int i = 0; i < 256; ++i) lookup[i] = ToArgb(s.palette[i].r, s.palette[i].g, s.palette[i].b);
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, &area, &pixels, &pitch) != 0) return;
    for (int y = 0; y < area.h; ++y) {
      const uint8_t* src = first + static_cast<size_t>(y) * static_cast<size_t>(s.pitch) + r.left;
      auto* dst = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * static_cast<size_t>(pitch));
      for (int x = 0; x < area.w; ++x) dst[x] = lookup[src[x]];
    }
    SDL_UnlockTexture(texture_);
  }

  static uint8_t Buttons(Uint32 state) {
    uint8_t b = 0;
    if (state & SDL_BUTTON_LMASK) b |= 1;
    if (state & SDL_BUTTON_RMASK) b |= 2;
    if (state & SDL_BUTTON_MMASK) b |= 4;
    return b;
  }

  static void PushChars(const char* utf8, std::vector<Event>& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p) {
      uint32_t c = *p;
      int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
      ++p;
      if (more < 0) continue;  // a stray continuation byte
      if (more > 0) c &= 0x3Fu >> more;
      bool ok = true;
      for (int i = 0; i < more; ++i, ++p) {
        if ((*p & 0xC0) != 0x80) { ok = false; break; }
        c = (c << 6) | (*p & 0x3F);
      }
      if (!ok) continue;
      Event e;
      e.type = EventType::Char;
      e.ch = c;
      out.push_back(e);
    }
  }

  void Translate(const SDL_Event& s, std::vector<Event>& out) {
    Event e;
    switch (s.type) {
      case SDL_QUIT:
        e.type = EventType::Quit;
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        if (!Sdl2ScancodeToSet1(s.key.keysym.scancode, e.scanCode, e.extended)) return;
        e.type = s.type == SDL_KEYDOWN ? EventType::KeyDown : EventType::KeyUp;
        e.repeat = s.key.repeat != 0;
        e.vk = VirtualKeyFromScan(e.scanCode, e.extended, (s.key.keysym.mod & KMOD_NUM) != 0);
        out.push_back(e);
        // Text input gives no characters for these keys; Windows does.
        if (s.type == SDL_KEYDOWN && (e.vk == 0x0D || e.vk == 0x08 || e.vk == 0x09 || e.vk == 0x1B)) {
          Event c;
          c.type = EventType::Char;
          c.ch = e.vk;
          out.push_back(c);
        }
        return;
      }
      case SDL_TEXTINPUT:
        PushChars(s.text.text, out);
        return;
      case SDL_MOUSEMOTION:
        e.type = EventType::MouseMove;
        e.x = s.motion.x;
        e.y = s.motion.y;
        e.buttons = Buttons(s.motion.state);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (s.button.button == SDL_BUTTON_LEFT) e.button = 0;
        else if (s.button.button == SDL_BUTTON_RIGHT) e.button = 1;
        else if (s.button.button == SDL_BUTTON_MIDDLE) e.button = 2;
        else return;
        e.type = s.type == SDL_MOUSEBUTTONDOWN ? EventType::MouseDown : EventType::MouseUp;
        e.x = s.button.x;
        e.y = s.button.y;
        e.buttons = Buttons(SDL_GetMouseState(nullptr, nullptr));
        break;
      case SDL_MOUSEWHEEL:
        e.type = EventType::MouseWheel;
        e.wheel = s.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -s.wheel.y : s.wheel.y;
        break;
      case SDL_WINDOWEVENT:
        shownValid_ = false;  // shown, moved, resized, uncovered: draw the next picture
        switch (s.window.event) {
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            active_ = true;
            e.type = EventType::Activate;
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            active_ = false;
            e.type = EventType::Deactivate;
            break;
          case SDL_WINDOWEVENT_ENTER: {
            // The pointer's real position as it comes over the window, so
            // that a program measuring motion starts from where it is.
            int wx = 0, wy = 0;
            const Uint32 held = SDL_GetMouseState(&wx, &wy);
            float lx = float(wx), ly = float(wy);
            if (texture_) SDL_RenderWindowToLogical(renderer_, wx, wy, &lx, &ly);
            e.type = EventType::MouseMove;
            e.x = int(lx);
            e.y = int(ly);
            e.buttons = Buttons(held);
            break;
          }
          case SDL_WINDOWEVENT_CLOSE: e.type = EventType::CloseRequest; break;
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_RESTORED: e.type = EventType::PictureLost; break;
          default: return;
        }
        break;
      case SDL_RENDER_DEVICE_RESET:
        // The textures went with the device; the next Present makes a new one.
        texture_ = nullptr;
        e.type = EventType::PictureLost;
        break;
      case SDL_RENDER_TARGETS_RESET:
        e.type = EventType::PictureLost;
        break;
      default:
        return;
    }
    out.push_back(e);
  }

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int textureW_ = 0, textureH_ = 0;
  Uint32 textureFormat_ = 0;
  // The whole picture last drawn to the window; valid until the window changes
  // or a part of a picture is drawn.
  bool shownValid_ = false;
  std::vector<uint8_t> shownPixels_;
  PaletteEntry shownPalette_[256] = {};
  bool active_ = false;
};

}  // namespace

std::unique_ptr<Backend> CreateSdl2Backend() {
  // Closing the window is a request to the program, not a quit.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // Ctrl+C in a terminal still ends the program through its Quit event.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
  return std::make_unique<Sdl2Backend>();
}

}  // namespace platform::internal
