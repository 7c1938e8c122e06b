# Build speed: a faster linker where one is installed, and precompiled
# headers for JUCE, GoogleTest and the standard library. Nothing here changes
# what is built, only how fast: every lever falls back to the plain tool
# chain when its tool is missing.

# mold, then lld, then the system default. Chosen only when the compiler
# accepts the flag, so a machine without either links as before.
include(CheckCXXSourceCompiles)
if(NOT DEFINED ORVEX_LINKER_FLAG)
    set(ORVEX_LINKER_FLAG "")
    foreach(linker mold lld)
        find_program(ORVEX_LINKER_${linker} NAMES ${linker} ld.${linker})
        if(ORVEX_LINKER_${linker})
            set(CMAKE_REQUIRED_LINK_OPTIONS "-fuse-ld=${linker}")
            check_cxx_source_compiles("int main() { return 0; }" ORVEX_LINKER_WORKS_${linker})
            unset(CMAKE_REQUIRED_LINK_OPTIONS)
            if(ORVEX_LINKER_WORKS_${linker})
                set(ORVEX_LINKER_FLAG "-fuse-ld=${linker}")
                break()
            endif()
        endif()
    endforeach()
    set(ORVEX_LINKER_FLAG "${ORVEX_LINKER_FLAG}" CACHE STRING "Linker choice flag")
endif()
if(ORVEX_LINKER_FLAG)
    message(STATUS "Linking with ${ORVEX_LINKER_FLAG}")
    add_link_options(${ORVEX_LINKER_FLAG})
endif()

option(ORVEX_PCH "Precompile the JUCE, GoogleTest and standard headers" ON)

# The headers nearly every source of the program includes.
set(ORVEX_PCH_HEADERS
    <algorithm> <array> <atomic> <cmath> <cstdint> <cstring> <functional>
    <limits> <map> <memory> <mutex> <string> <thread> <vector>
    <juce_core/juce_core.h> <juce_events/juce_events.h>
    <juce_data_structures/juce_data_structures.h>
    <juce_audio_basics/juce_audio_basics.h> <juce_audio_formats/juce_audio_formats.h>
    <juce_audio_devices/juce_audio_devices.h> <juce_graphics/juce_graphics.h>
    <juce_gui_basics/juce_gui_basics.h>)

function(orvex_precompile target)
    if(ORVEX_PCH)
        target_precompile_headers(${target} PRIVATE ${ORVEX_PCH_HEADERS} ${ARGN})
    endif()
endfunction()

# Programs whose flags match one that already has the precompiled header
# share it instead of building their own.
function(orvex_reuse_precompiled target from)
    if(ORVEX_PCH)
        target_precompile_headers(${target} REUSE_FROM ${from})
    endif()
endfunction()
