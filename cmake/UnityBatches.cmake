# Batches: a few sources compiled as one translation unit. Every source of
# the program spends most of its compile time on the same headers (JUCE's,
# and for many the main component's), which a batch reads once for all of
# its sources; a batch is still small enough that an edit to one source
# recompiles only a handful of others.
#
# The batches are listed (cmake/CoreBatches.cmake, tests/Batches.cmake), so
# that a new file does not regroup the others; a source no list names (a new
# one) lands in a batch of its folder's unlisted sources (orvex_batch_rest).
# A source that must compile on its own is named by orvex_alone: one left
# out because a file-local name of it clashes with one of another source, or
# one with options of its own (a source compiled without the precompiled
# header is left out by itself). Sources in one batch share one scope
# from their first line to the end of the batch: two of them must not define
# the same file-local name (in an anonymous namespace or static), and a macro
# or a using-directive of one reaches those after it.
# scripts/check-batches checks the batches of a configured build for that.

option(ORVEX_BATCHES "Compile the listed sources in batches" ON)

# The test helpers' TestTools has a TempFolder of its own (a data folder
# always), beside the shared one of tests/support/TempFolder.h: a source that
# brings TestTools' names into its scope would make every later use of
# either ambiguous. Such sources are listed in batches of their own, and
# orvex_batch_rest batches new ones only with each other.
function(orvex_batch_apart source result)
    file(STRINGS ${source} apart REGEX "^using namespace TestTools;" LIMIT_COUNT 1)
    if(apart)
        set(${result} ON PARENT_SCOPE)
    else()
        set(${result} OFF PARENT_SCOPE)
    endif()
endfunction()

# orvex_batch(<target> <batch name> <source>...): sources relative to the
# folder whose CMakeLists.txt made the target.
function(orvex_batch target batch)
    if(NOT ORVEX_BATCHES)
        return()
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    get_target_property(folder ${target} SOURCE_DIR)
    foreach(source ${ARGN})
        if(NOT EXISTS ${folder}/${source})
            message(WARNING "Batch ${batch} of ${target}: ${source} does not exist")
            continue()
        endif()
        set_source_files_properties(${folder}/${source} TARGET_DIRECTORY ${target}
            PROPERTIES UNITY_GROUP ${batch})
    endforeach()
endfunction()

# orvex_alone(<target> <source>...): sources (relative as for orvex_batch)
# that compile on their own.
function(orvex_alone target)
    get_target_property(folder ${target} SOURCE_DIR)
    foreach(source ${ARGN})
        set_source_files_properties(${folder}/${source} TARGET_DIRECTORY ${target}
            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
endfunction()

# orvex_batch_rest(<target>): every C++ source of the target that no batch
# lists and orvex_alone does not name goes into a batch of at most six
# unlisted sources of its folder, those that include the main component's
# header apart from the rest (a batch pays for that header once, but a
# batch without it need not pay at all).
function(orvex_batch_rest target)
    if(NOT ORVEX_BATCHES)
        return()
    endif()
    get_target_property(folder ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    list(SORT sources)
    set(counts "")
    foreach(source ${sources})
        if(NOT source MATCHES "\\.cpp$")
            continue()
        endif()
        if(NOT IS_ABSOLUTE ${source})
            set(source ${folder}/${source})
        endif()
        get_source_file_property(group ${source} TARGET_DIRECTORY ${target} UNITY_GROUP)
        get_source_file_property(alone ${source} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
        get_source_file_property(own_header ${source} TARGET_DIRECTORY ${target} SKIP_PRECOMPILE_HEADERS)
        if(own_header)
            # Compiled without the precompiled header: it reads JUCE's with
            # settings of its own, which must not reach other sources.
            set_source_files_properties(${source} TARGET_DIRECTORY ${target}
                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
        if(group OR alone OR own_header)
            continue()
        endif()
        get_filename_component(dir ${source} DIRECTORY)
        get_filename_component(dir ${dir} NAME)
        file(STRINGS ${source} main_include REGEX "^#include \"app/MainComponent\\.h\"" LIMIT_COUNT 1)
        orvex_batch_apart(${source} apart)
        if(apart)
            set(dir testtools)
        endif()
        if(main_include)
            set(kind new_main_${dir})
        else()
            set(kind new_${dir})
        endif()
        if(NOT DEFINED count_${kind})
            set(count_${kind} 0)
        endif()
        math(EXPR index "${count_${kind}} / 6")
        math(EXPR count_${kind} "${count_${kind}} + 1")
        set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${kind}_${index})
    endforeach()
endfunction()
