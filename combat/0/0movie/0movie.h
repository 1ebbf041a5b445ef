// Full-screen movies: "movies\<name>.rpl", any file the platform's movie
// service opens (looked at by its content, never by its extension). MoviePlay
// is the one place in zfk that runs a loop of its own instead of a task: it
// closes the screen, shows the movie frame by frame on the 640 x 480 picture
// with its sound at the music volume, and returns with the screen closed; the
// caller opens a screen again. Main thread only.
#pragma once
#include <cstdint>

namespace platform {
struct Event;
}

constexpr int kMovieCount = 5;

// "intro", "program", "x32", "x35", "weapons"; null outside 0..4.
const char* MovieName(int32_t index);

// 1 when the movie was played to its end or interrupted (Escape or Space down,
// mouse button 0 or 1 released, the application's activation changed, a quit),
// 0 when it could not be played. A file that does not open as a movie costs
// one line on stderr; a missing one nothing. Without a sound device, or a
// sound track that does not decode, the picture plays silent.
int32_t MoviePlay(int32_t index);

// The loop hands each window event it takes (at most one a frame) to the main
// window's handler, as the message loop would. Null: the events are only read.
using MovieDispatch = void (*)(const platform::Event& event);
void MovieSetDispatch(MovieDispatch dispatch);

// Stretches a 16-bit picture over another (nearest pixel; exactly doubled when
// the target is twice the source). Pitches in pixels.
void MovieStretch(const uint16_t* source, int sourceWidth, int sourceHeight, int sourcePitch,
                  uint16_t* target, int targetWidth, int targetHeight, int targetPitch);
