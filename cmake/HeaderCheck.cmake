# Every panel, widget and window header under src/ compiles on its own,
# without the main component: one generated source per header holds only its
# #include and then asserts that MainComponent is still an incomplete type.
# The sources form an object library (no batches, so each header really is
# alone) that the test Build.PanelHeadersCompileAlone checks; it reuses the
# program's precompiled header, which holds only the standard and JUCE
# headers.
#
# A header is checked when it names a JUCE component, button, editor or window
# class, or includes app/MainComponent.h. The main component's own header
# and its MainComponent*Members.h parts are not headers of their own.

# Headers that still include the main component, directly or through another
# header: skipped until they stand on their own.
set(ORVEX_HEADER_CHECK_TODO
)

set(orvex_check_pattern
    "juce::(Component|TextEditor|Label|[A-Za-z]*Button|DocumentWindow|DialogWindow|Slider|ComboBox|Viewport|TableHeaderComponent|TableListBox|ListBox)([^A-Za-z]|$)|#include \"app/MainComponent.h\"")

file(GLOB_RECURSE orvex_all_headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/src/*.h)
set(orvex_header_check_sources "")
foreach(header ${orvex_all_headers})
    if(header STREQUAL "app/MainComponent.h" OR header MATCHES "(^|/)MainComponent[A-Za-z]*Members\\.h$")
        continue()
    endif()
    if(header IN_LIST ORVEX_HEADER_CHECK_TODO)
        continue()
    endif()
    file(STRINGS ${CMAKE_SOURCE_DIR}/src/${header} panel_lines REGEX "${orvex_check_pattern}" LIMIT_COUNT 1)
    if(NOT panel_lines)
        continue()
    endif()
    string(REGEX REPLACE "\\.h$" ".cpp" check_source "${CMAKE_BINARY_DIR}/header_check/${header}")
    file(CONFIGURE OUTPUT ${check_source} CONTENT [[
#include "@header@"
#include <type_traits>

class MainComponent;
template <typename T, typename = void> struct OrvexHeaderCheckComplete : std::false_type {};
template <typename T> struct OrvexHeaderCheckComplete<T, std::void_t<decltype (sizeof (T))>> : std::true_type {};
static_assert (! OrvexHeaderCheckComplete<MainComponent>::value, "@header@ includes the main component");
]] @ONLY)
    list(APPEND orvex_header_check_sources ${check_source})
endforeach()

add_library(orvex_header_check OBJECT EXCLUDE_FROM_ALL ${orvex_header_check_sources})
target_link_libraries(orvex_header_check PRIVATE orvex_core)
# The program's own flags, so that its precompiled header can be reused.
target_compile_options(orvex_header_check PRIVATE -Wall -Wextra -Wno-unused-parameter -ffp-contract=off -fno-fast-math
                       -Wno-subobject-linkage)
set_target_properties(orvex_header_check PROPERTIES UNITY_BUILD OFF)
orvex_reuse_precompiled(orvex_header_check orvex_core)

# scripts/check-headers checks the sources with clang where it is installed
# and builds this object library otherwise.
add_test(NAME Build.PanelHeadersCompileAlone
         COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-headers ${CMAKE_BINARY_DIR})
set_tests_properties(Build.PanelHeadersCompileAlone PROPERTIES COST 2000 TIMEOUT 1800)
