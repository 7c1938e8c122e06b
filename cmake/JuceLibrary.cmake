# JUCE's modules are compiled once, into one static library that the logic
# library (and through it the app, tests and benchmarks) links. The module
# targets are linked privately so their sources are not compiled again by
# every consumer; their include folders and definitions are passed on.

add_library(orvex_juce STATIC)

# The events module is compiled from a copy whose timers run from the message
# loop's poll, and whose loop sees input already queued by a library
# (cmake/JuceTimerLoop.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/JuceTimerLoop.cmake)
set_property(TARGET juce_events PROPERTY INTERFACE_SOURCES
    "${ORVEX_JUCE_EVENTS_DIR}/juce_events.cpp")

# The window module is compiled from a copy whose frame timer sleeps while a
# window has nothing to paint, and whose X events already read into Xlib's
# queue are handled before the loop sleeps (cmake/JuceIdleFrames.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/JuceIdleFrames.cmake)
set_property(TARGET juce_gui_basics PROPERTY INTERFACE_SOURCES
    "${ORVEX_JUCE_GUI_BASICS_DIR}/juce_gui_basics.cpp")

set(ORVEX_JUCE_MODULES
    juce::juce_core juce::juce_events juce::juce_data_structures
    juce::juce_graphics juce::juce_gui_basics juce::juce_gui_extra
    juce::juce_audio_basics juce::juce_audio_devices juce::juce_audio_formats
    juce::juce_audio_processors juce::juce_audio_utils juce::juce_dsp
    juce::juce_cryptography)

# JUCE's recommended flags are only its optimisation level, which the build
# type gives every target already; kept private so a target may choose its own.
target_link_libraries(orvex_juce
    PRIVATE ${ORVEX_JUCE_MODULES} juce::juce_recommended_config_flags)

target_compile_definitions(orvex_juce PUBLIC
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_USE_DARK_SPLASH_SCREEN=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=1
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_ALSA=1
    JUCE_JACK=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_PLUGINHOST_VST3=0
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_LV2=0
    JUCE_PLUGINHOST_AU=0
    JUCE_USE_XRANDR=1
    JUCE_USE_XINERAMA=1
    JUCE_USE_XSHM=1
    JUCE_USE_XCURSOR=1
    $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1>)

target_include_directories(orvex_juce SYSTEM PUBLIC
    $<TARGET_PROPERTY:juce::juce_core,INTERFACE_INCLUDE_DIRECTORIES>
    /usr/include/freetype2)

# JUCE's web streams open libcurl themselves when first used ("libcurl.so",
# else the runtime's "libcurl.so.4"): only its headers are needed here.
target_link_libraries(orvex_juce PUBLIC PkgConfig::ORVEX_SYSLIBS orvex_curl_headers Threads::Threads rt dl)

# JACK lists the program under its own name ("Orvex"), not JUCE's default.
set_source_files_properties(${JUCE_MODULES_DIR}/juce_audio_devices/juce_audio_devices.cpp
    PROPERTIES COMPILE_DEFINITIONS "JUCE_JACK_CLIENT_NAME=\"Orvex\"")
