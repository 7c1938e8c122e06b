#include "app/MainComponent.h"

// Least forms of neighbours the clip list calls. Each moves to its owner's
// sources (and leaves this file) when that part is built.



