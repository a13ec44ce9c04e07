#pragma once
// SDL, loaded at run time when a device first needs it instead of being bound
// at start: the terminal played muted never maps it (nor the X11, Wayland and
// sound libraries it brings), and one with sound maps it on the speaker's
// own thread, off the way to the first picture. The functions the program
// calls are resolved once into one table.
#include <SDL.h>

#include <string>

struct SDL_SysWMinfo;  // SDL_syswm.h brings Xlib's macros, which clash with the rest

namespace platform {

// clang-format off
#define FLAMMIKORN_SDL_FUNCTIONS(X)                                                                      \
  X(Init) X(InitSubSystem) X(QuitSubSystem) X(Quit) X(GetError) X(getenv) X(SetHint) X(TLSCleanup)       \
  X(CreateWindow) X(DestroyWindow) X(ShowWindow) X(HideWindow) X(SetWindowTitle) X(SetWindowSize)       \
  X(SetWindowPosition) X(SetWindowIcon) X(SetWindowFullscreen) X(SetWindowBordered) X(GetWindowDisplayIndex)             \
  X(GetDisplayBounds) X(GetCurrentDisplayMode) X(ShowCursor) X(StartTextInput)                          \
  X(GetWindowSurface) X(UpdateWindowSurface) X(CreateRGBSurfaceWithFormat) X(CreateRGBSurfaceWithFormatFrom) X(FreeSurface)               \
  X(SetSurfaceBlendMode) X(LockSurface) X(UnlockSurface) X(MapRGB) X(FillRect) X(UpperBlit)             \
  X(GetTicks) X(WaitEvent) X(WaitEventTimeout) X(PollEvent) X(PushEvent) X(RegisterEvents) X(EventState)  \
  X(GetModState)                                                                                        \
  X(OpenAudioDevice) X(CloseAudioDevice) X(PauseAudioDevice) X(LockAudioDevice) X(UnlockAudioDevice)
// clang-format on

struct SdlLibrary {
#define FLAMMIKORN_SDL_POINTER(name) decltype(&::SDL_##name) name = nullptr;
  FLAMMIKORN_SDL_FUNCTIONS(FLAMMIKORN_SDL_POINTER)
#undef FLAMMIKORN_SDL_POINTER
  SDL_bool(SDLCALL* GetWindowWMInfo)(SDL_Window*, SDL_SysWMinfo*) = nullptr;
};

// The table, loaded on the first call from any thread; null when SDL is not
// installed (or too old), with the reason in `error`.
const SdlLibrary* load_sdl(std::string& error);

// The table once load_sdl has succeeded.
const SdlLibrary& sdl();

}  // namespace platform
