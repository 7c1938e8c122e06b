#pragma once

// Asks a top-level X window to close the way a window manager's close
// button does (a WM_DELETE_WINDOW client message). True when it was sent.
bool requestWindowClose (unsigned long windowId);
