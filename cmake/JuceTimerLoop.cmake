# JUCE 7 runs its timers from a thread of their own: each round of timers
# that falls due wakes that thread, which posts a message to the message
# thread and sleeps until the round has run, a handful of wake-ups of two
# threads per round. With a window's meters, frame timer and panels each on
# their own period that is several hundred wake-ups a second while sound
# plays. The events module is compiled from a copy in the build folder whose
# timers are driven from the message loop's own poll, through a timerfd armed
# for the first timer's due time; each round is still posted as a message, so
# timer callbacks keep their order among the other messages
# (cmake/JuceTimerLoop.cpp.in).
#
# The same copy's message loop also looks at input a library has already
# read from its descriptor into a queue of its own before it sleeps: Xlib
# reads every event that arrives while it waits for the answer to a request,
# and an event read that way (the Expose of what a closed dialog uncovered,
# the window manager's close) left nothing on the connection to wake poll, so
# it waited for the next event to arrive, a pointer move. A descriptor may
# name a test for such queued input (`orvexSetQueuedInputTest`, given by the
# window module for its X connection, cmake/JuceIdleFrames.cmake); before
# the loop sleeps, the callback of each descriptor whose test finds input
# runs, as if poll had woken for it.
#
# Sets ORVEX_JUCE_EVENTS_DIR to the folder of the module to compile (the
# copy, or JUCE's own folder when its text is not the one this expects), and
# ORVEX_JUCE_QUEUED_INPUT when the copy has the queued-input test.

set(_orvex_events_source "${JUCE_MODULES_DIR}/juce_events")
set(_orvex_events_copy "${CMAKE_BINARY_DIR}/juce-timer-loop/juce_events")
set(ORVEX_JUCE_EVENTS_DIR "${_orvex_events_source}")
set(ORVEX_JUCE_QUEUED_INPUT FALSE)

file(READ "${_orvex_events_source}/timers/juce_Timer.cpp" _orvex_timer)
file(READ "${_orvex_events_source}/juce_events.cpp" _orvex_events_module)
file(READ "${_orvex_events_source}/native/juce_linux_Messaging.cpp" _orvex_messaging)
file(READ "${CMAKE_CURRENT_LIST_DIR}/JuceTimerLoop.cpp.in" _orvex_timer_loop)
file(READ "${CMAKE_CURRENT_LIST_DIR}/JuceQueuedInput.cpp.in" _orvex_queued_input)

set(_orvex_timer_begin "class Timer::TimerThread  : private Thread,")
set(_orvex_timer_end "Timer::TimerThread* Timer::TimerThread::instance = nullptr;")
set(_orvex_linux_includes "#elif JUCE_LINUX || JUCE_BSD
 #include <unistd.h>
#endif")
string(FIND "${_orvex_timer}" "${_orvex_timer_begin}" _orvex_begin_at)
string(FIND "${_orvex_timer}" "${_orvex_timer_end}" _orvex_end_at)
string(FIND "${_orvex_events_module}" "${_orvex_linux_includes}" _orvex_includes_at)
set(_orvex_loop_begin "// this function expects that it will NEVER be called simultaneously for two concurrent threads")
set(_orvex_loop_sleep "            if (runLoop->dispatchPendingEvents())
                break;

            if (returnIfNoPendingMessages)")
string(FIND "${_orvex_messaging}" "${_orvex_loop_begin}" _orvex_loop_at)
string(FIND "${_orvex_messaging}" "${_orvex_loop_sleep}" _orvex_sleep_at)

if(_orvex_begin_at EQUAL -1 OR _orvex_end_at LESS _orvex_begin_at OR _orvex_includes_at EQUAL -1
   OR _orvex_loop_at EQUAL -1 OR _orvex_sleep_at EQUAL -1 OR NOT UNIX OR APPLE)
    message(WARNING "JUCE's events module is not the text this build expects: it is compiled unchanged, "
                    "and its timers keep their own thread.")
else()
    string(SUBSTRING "${_orvex_timer}" 0 ${_orvex_begin_at} _orvex_head)
    string(SUBSTRING "${_orvex_timer}" ${_orvex_end_at} -1 _orvex_tail)
    set(_orvex_timer "${_orvex_head}${_orvex_timer_loop}${_orvex_tail}")
    string(REPLACE "${_orvex_linux_includes}" "#elif JUCE_LINUX || JUCE_BSD
 #include <unistd.h>
 #include <sys/timerfd.h>
 #include <time.h>
#endif" _orvex_events_module "${_orvex_events_module}")

    string(REPLACE "${_orvex_loop_begin}" "${_orvex_queued_input}${_orvex_loop_begin}" _orvex_messaging "${_orvex_messaging}")
    string(REPLACE "${_orvex_loop_sleep}" "            if (runLoop->dispatchPendingEvents() || orvexDispatchQueuedInput())
                break;

            if (returnIfNoPendingMessages)" _orvex_messaging "${_orvex_messaging}")

    file(COPY "${_orvex_events_source}" DESTINATION "${CMAKE_BINARY_DIR}/juce-timer-loop"
         PATTERN "juce_Timer.cpp" EXCLUDE PATTERN "juce_events.cpp" EXCLUDE PATTERN "juce_linux_Messaging.cpp" EXCLUDE)
    # Written only when changed, so a new configure does not rebuild JUCE.
    foreach(_orvex_patched timers/juce_Timer.cpp:_orvex_timer juce_events.cpp:_orvex_events_module
                           native/juce_linux_Messaging.cpp:_orvex_messaging)
        string(REPLACE ":" ";" _orvex_pair "${_orvex_patched}")
        list(GET _orvex_pair 0 _orvex_file)
        list(GET _orvex_pair 1 _orvex_text)
        file(WRITE "${_orvex_events_copy}/${_orvex_file}.new" "${${_orvex_text}}")
        file(COPY_FILE "${_orvex_events_copy}/${_orvex_file}.new" "${_orvex_events_copy}/${_orvex_file}" ONLY_IF_DIFFERENT)
        file(REMOVE "${_orvex_events_copy}/${_orvex_file}.new")
    endforeach()
    set(ORVEX_JUCE_EVENTS_DIR "${_orvex_events_copy}")
    set(ORVEX_JUCE_QUEUED_INPUT TRUE)
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/JuceTimerLoop.cpp.in"
                                                              "${CMAKE_CURRENT_LIST_DIR}/JuceQueuedInput.cpp.in")
