#pragma once

// Process-level entry points of the browser bridge.
// chromiumExecuteSubprocess returns 0 or more when this process was started
// as a browser helper and has done its work; a negative value otherwise.
int chromiumExecuteSubprocess (int argc, char* argv[]);
void chromiumShutdown();
