#include "browser/ChromiumBridge.h"

int chromiumExecuteSubprocess (int, char*[]) { return -1; }
void chromiumShutdown() {}
