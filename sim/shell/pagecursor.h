// The mouse cursor around the screen's pages: drawn into the off-screen page
// for its copy to the screen, saved and drawn on each page while flipping,
// made anew with each display mode.
#pragma once

// What the page control is doing when it calls the cursor hook.
enum : int {
  kPageCopyBefore = 0,   // the off-screen page is about to be copied to the screen
  kPageCopyAfter = 1,    // it has been
  kPageFlipHide = 2,     // page flipping starts: the toolkit's cursor stays off the screen
  kPageFlipShow = 3,     // page flipping has ended
  kPageFlipEnd = 4,      // a flipped page is finished: the cursor goes on it
  kPageModeSet = 5,      // a display mode was set
};

void PageCursorHook(int when);
