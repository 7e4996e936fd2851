#include "host/window/window_host.h"

#include <SDL2/SDL.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <iterator>

#include "host/deferred_signals.h"
#include "pc/machine.h"

namespace host::window {

namespace {

uint8_t Mods(uint16_t sdl) {
  uint8_t m = 0;
  if (sdl & KMOD_SHIFT) m |= mod::kShift;
  if (sdl & KMOD_ALT) m |= mod::kAlt;
  if (sdl & KMOD_CTRL) m |= mod::kCtrl;
  if (sdl & KMOD_GUI) m |= mod::kSuper;
  if (sdl & KMOD_CAPS) m |= mod::kCapsLock;
  if (sdl & KMOD_NUM) m |= mod::kNumLock;
  return m;
}

// The keys that type no text, by the numbers the terminal decoder gives them.
uint32_t KeyOf(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_RETURN:
      return key::kEnter;
    case SDLK_KP_ENTER:
      return key::kKeypadEnter;
    case SDLK_ESCAPE:
      return key::kEsc;
    case SDLK_TAB:
      return key::kTab;
    case SDLK_BACKSPACE:
      return key::kBackspace;
    case SDLK_UP:
      return key::kUp;
    case SDLK_DOWN:
      return key::kDown;
    case SDLK_LEFT:
      return key::kLeft;
    case SDLK_RIGHT:
      return key::kRight;
    case SDLK_PAGEUP:
      return key::kPageUp;
    case SDLK_PAGEDOWN:
      return key::kPageDown;
    case SDLK_HOME:
      return key::kHome;
    case SDLK_END:
      return key::kEnd;
    case SDLK_INSERT:
      return key::kInsert;
    case SDLK_DELETE:
      return key::kDelete;
    default:
      break;
  }
  if (sym >= SDLK_F1 && sym <= SDLK_F12) return key::kF1 + static_cast<uint32_t>(sym - SDLK_F1);
  return 0;
}

uint64_t Ticks() {
  return SDL_GetTicks64();
}

struct sigaction gOldActions[std::size(kDeferredSignals)];

void Defer(int sig) {
  if (HoldSignal(sig)) return;
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

std::string DisplayMissing() {
  if (SDL_getenv("SDL_VIDEODRIVER") != nullptr || SDL_getenv("DISPLAY") != nullptr ||
      SDL_getenv("WAYLAND_DISPLAY") != nullptr) {
    return {};
  }
  return "no display for a window (neither DISPLAY nor WAYLAND_DISPLAY is set)";
}

WindowHost::WindowHost(const std::string& title) {
  const bool named = SDL_getenv("SDL_VIDEODRIVER") != nullptr;
  if (const std::string missing = DisplayMissing(); !missing.empty()) {
    throw WindowUnavailable(missing);
  }
  // The program's own signal handling, not SDL's (which turns them into a quit event).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (!named) {
    // Only the desktops that are there are tried, so none speaks up about a missing one.
    SDL_SetHint(SDL_HINT_VIDEODRIVER,
                SDL_getenv("WAYLAND_DISPLAY") != nullptr ? "wayland,x11" : "x11");
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    throw WindowUnavailable(std::string("no display for a window: ") + SDL_GetError());
  }
  // Without a desktop SDL falls back to drivers that show nothing or take the console;
  // those only when asked for by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  const std::string name = driver != nullptr ? driver : "";
  if (name != "x11" && name != "wayland" && !named) {
    SDL_Quit();
    throw WindowUnavailable("no display for a window (no X11 or Wayland desktop answered)");
  }
  // The largest whole factor that fits the desktop's usable area.
  int scale = 1;
  SDL_Rect usable{0, 0, pixels::kWidth, pixels::kHeight};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    scale = std::max(1, std::min(usable.w / pixels::kWidth, usable.h / pixels::kHeight));
  }
  window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             pixels::kWidth * scale, pixels::kHeight * scale,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
  if (window_ != nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ == nullptr && window_ != nullptr) {
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  }
  if (renderer_ != nullptr) {
    // Whole factors only, centred, black around: pixels stay square and sharp.
    SDL_RenderSetLogicalSize(renderer_, pixels::kWidth, pixels::kHeight);
    SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                 pixels::kWidth, pixels::kHeight);
  }
  if (texture_ == nullptr) {
    const std::string why = std::string("cannot open a window: ") + SDL_GetError();
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_Quit();
    throw WindowUnavailable(why);
  }
  // Shown only now: making a renderer may replace the window it was made for (an OpenGL
  // renderer on X11 does), and a window shown before would come and go.
  x11_ = name == "x11";
  SDL_ShowWindow(window_);
  router_.SetKeyReleases(true);
  // The program draws its own pointer in the picture; the desktop's is not shown over it.
  SDL_ShowCursor(SDL_DISABLE);
  SDL_StartTextInput();
  ForgetHeldSignal();
  for (size_t i = 0; i < std::size(kDeferredSignals); ++i) {
    struct sigaction a {};
    a.sa_handler = Defer;
    sigemptyset(&a.sa_mask);
    sigaction(kDeferredSignals[i], &a, &gOldActions[i]);
  }
}

WindowHost::~WindowHost() {
  for (size_t i = 0; i < std::size(kDeferredSignals); ++i) {
    sigaction(kDeferredSignals[i], &gOldActions[i], nullptr);
  }
  SDL_DestroyTexture(texture_);
  SDL_DestroyRenderer(renderer_);
  // On X11 the window and SDL's connections are left to the process's end, where the
  // server drops them. SDL wakes its waits by a message to the window over a second
  // connection; the server may take the last one after the window's removal over the
  // first, and the BadWindow read as SDL_Quit closes that connection would end a clean
  // run with status 1 (Xlib's default handler, which SDL puts back just before).
  if (x11_) return;
  SDL_DestroyWindow(window_);
  SDL_Quit();
}

void WindowHost::Take(const InputEvent& event) {
  if (router_.Take(event, Ticks()) == Command::Interrupt) {
    ending_.Stop("interrupted", 128 + SIGINT, SIGINT);
  }
}

int WindowHost::EndingSignal() const {
  return ending_.Signal() != 0 ? ending_.Signal() : HeldSignal();
}

void WindowHost::StopIfAsked() {
  ending_.StopForHeldSignal();
  if (closed_) ending_.Stop("window closed", 0);
}

void WindowHost::ReadEvents() {
  StopIfAsked();
  SDL_Event e;
  while (!closed_ && SDL_PollEvent(&e) != 0) Handle(e);
  StopIfAsked();
}

void WindowHost::Handle(const SDL_Event& e) {
  InputEvent in;
  switch (e.type) {
    case SDL_QUIT:
      closed_ = true;
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
      // Shown again or resized: the next frame is drawn whether or not it changed.
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_RESIZED ||
          e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        shownValid_ = false;
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const SDL_Keysym& k = e.key.keysym;
      in.key.mods = Mods(k.mod);
      in.key.action = e.type == SDL_KEYUP ? KeyAction::Release
                      : e.key.repeat != 0 ? KeyAction::Repeat
                                          : KeyAction::Press;
      in.key.key = KeyOf(k.sym);
      if (in.key.key == 0) {
        // A key that types text arrives as text; here only its release and its chords.
        if (k.sym < 0x20 || k.sym >= 0x7F) return;
        const bool chord = (in.key.mods & (mod::kCtrl | mod::kAlt | mod::kSuper)) != 0;
        if (!chord && in.key.action != KeyAction::Release) return;
        in.key.key = static_cast<uint32_t>(std::tolower(static_cast<int>(k.sym)));
      }
      // A held Enter's auto-repeats reach the router, which keeps them one press.
      Take(in);
      break;
    }
    case SDL_TEXTINPUT:
      for (const char* c = e.text.text; *c != '\0'; ++c) {
        const auto ch = static_cast<unsigned char>(*c);
        if (ch < 0x20 || ch >= 0x7F) continue;  // the PC keyboard types ASCII only
        in.key = {};
        in.key.key = static_cast<uint32_t>(std::tolower(ch));
        in.key.text = ch;
        Take(in);
      }
      break;
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      in.kind = EventKind::Mouse;
      const int x = e.type == SDL_MOUSEMOTION ? e.motion.x : e.button.x;
      const int y = e.type == SDL_MOUSEMOTION ? e.motion.y : e.button.y;
      in.mouse.column = std::clamp(x, 0, pixels::kWidth - 1) / pixels::kCellWidth + 1;
      in.mouse.row = std::clamp(y, 0, pixels::kHeight - 1) / pixels::kCellHeight + 1;
      if (e.type == SDL_MOUSEMOTION) {
        in.mouse.action = MouseAction::Motion;
      } else {
        // Numbered as a terminal numbers them: left, middle, right.
        const uint8_t b = e.button.button;
        if (b != SDL_BUTTON_LEFT && b != SDL_BUTTON_MIDDLE && b != SDL_BUTTON_RIGHT) return;
        in.mouse.button = b == SDL_BUTTON_LEFT ? 0 : b == SDL_BUTTON_MIDDLE ? 1 : 2;
        in.mouse.action = e.type == SDL_MOUSEBUTTONDOWN ? MouseAction::Press : MouseAction::Release;
      }
      Take(in);
      break;
    }
    default:
      break;
  }
}

bool WindowHost::Present(pc::Machine& machine, uint64_t nowMs, bool force) {
  if (!force && !frames_.Due(nowMs)) return false;
  frames_.Looked(nowMs);
  if (shownValid_ && shown_.Matches(machine)) return false;
  shown_.Take(machine);
  pixels::RenderScreen(machine, picture_);
  SDL_UpdateTexture(texture_, nullptr, picture_.pixels.data(),
                    static_cast<int>(pixels::kWidth * sizeof(uint32_t)));
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
  shownValid_ = true;
  return true;
}

void WindowHost::Poll(pc::Machine& machine, pc::PollKind, uint32_t idleStreak) {
  ReadEvents();
  const uint64_t now = Ticks();
  const bool idle = idleStreak >= kIdlePolls;
  const bool applied = router_.Pump(machine, now, machine.activity().PollsSinceInput());
  const bool waiting = idle && !applied;
  const bool drew = Present(machine, now, waiting);
  if (!waiting) return;
  const uint64_t timeout = CutShort(idleWait_.Next(!applied && !drew), now, router_.NextDeadline());
  SDL_Event e;
  if (SDL_WaitEventTimeout(&e, static_cast<int>(timeout)) != 0) {
    idleWait_.Woken();
    Handle(e);
  }
}

void WindowHost::Busy(pc::Machine& machine) {
  ReadEvents();
  Present(machine, Ticks(), false);
}

void WindowHost::Flush(pc::Machine& machine) {
  Present(machine, Ticks(), true);
}

}  // namespace host::window
