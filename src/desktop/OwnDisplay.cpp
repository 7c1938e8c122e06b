/*
 * Opens the connection once; a failed open stays nullptr and is not retried.
 */
#include "desktop/OwnDisplay.h"

#include <mutex>

namespace OwnDisplay
{

::Display* get()
{
    static ::Display* display = nullptr;
    static std::once_flag once;
    std::call_once (once, [] { display = ::XOpenDisplay (nullptr); });
    return display;
}

}
