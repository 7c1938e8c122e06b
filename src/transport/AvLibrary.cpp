/*
 * Loads ffmpeg at run time instead of linking to it. Construction opens four shared libraries in
 * dependency order and fills the inherited function pointers from them; one failure undoes all of
 * it, so an instance is either complete or empty. The failure text survives that cleanup, which
 * lets shared() log it afterwards. Callers go through the pointers only once usable() has said
 * yes.
 */
#include "transport/AvLibrary.h"

#include "base/LibraryLoading.h"
#include "base/Log.h"

#include <dlfcn.h>

#include <mutex>

namespace
{
    std::string soname (const char* name, int major)
    {
        return std::string (name) + ".so." + std::to_string (major);
    }
}

AvLibrary::Sonames AvLibrary::builtSonames()
{
    // Filled by position, so the order must stay that of the Sonames members: util, resample,
    // codec, format.
    return { soname ("libavutil", LIBAVUTIL_VERSION_MAJOR), soname ("libswresample", LIBSWRESAMPLE_VERSION_MAJOR),
             soname ("libavcodec", LIBAVCODEC_VERSION_MAJOR), soname ("libavformat", LIBAVFORMAT_VERSION_MAJOR) };
}

AvLibrary::AvLibrary (const Sonames& sonames)
{
    // Closing at once on failure also nulls the pointers already resolved. The destructor calls
    // close() again later, which then finds nothing to do.
    isUsable = open (sonames);
    if (! isUsable)
        close();
}

AvLibrary::~AvLibrary()
{
    close();
}

// Returns at the first failure with handles and pointers partly filled; the constructor cleans up
// after it.
bool AvLibrary::open (const Sonames& sonames)
{
    // Each library after those it depends on.
    const std::pair<void**, const std::string*> libraries[] = {
        { &util, &sonames.util }, { &resample, &sonames.resample }, { &codec, &sonames.codec }, { &format, &sonames.format }
    };
    // The handle is stored in its member before the test, so close() can find every library opened
    // before a failure.
    for (auto [handle, name] : libraries)
        if ((*handle = LibraryLoading::open (*name, reason)) == nullptr)
            return false;

// One token gives both the symbol looked up and the member filled, so the two cannot differ. The
// return leaves open() itself.
#define ORVEX_AV_RESOLVE(library, function) \
    if (! LibraryLoading::resolve (library, #function, function, reason)) \
        return false;

    ORVEX_AV_RESOLVE (util, av_malloc)
    ORVEX_AV_RESOLVE (util, av_free)
    ORVEX_AV_RESOLVE (util, av_freep)
    ORVEX_AV_RESOLVE (util, av_frame_alloc)
    ORVEX_AV_RESOLVE (util, av_frame_free)
    ORVEX_AV_RESOLVE (util, av_frame_unref)
    ORVEX_AV_RESOLVE (util, av_channel_layout_copy)
    ORVEX_AV_RESOLVE (util, av_channel_layout_uninit)

    ORVEX_AV_RESOLVE (resample, swr_alloc_set_opts2)
    ORVEX_AV_RESOLVE (resample, swr_init)
    ORVEX_AV_RESOLVE (resample, swr_free)
    ORVEX_AV_RESOLVE (resample, swr_get_out_samples)
    ORVEX_AV_RESOLVE (resample, swr_convert)

    ORVEX_AV_RESOLVE (codec, avcodec_alloc_context3)
    ORVEX_AV_RESOLVE (codec, avcodec_free_context)
    ORVEX_AV_RESOLVE (codec, avcodec_parameters_to_context)
    ORVEX_AV_RESOLVE (codec, avcodec_open2)
    ORVEX_AV_RESOLVE (codec, avcodec_send_packet)
    ORVEX_AV_RESOLVE (codec, avcodec_receive_frame)
    ORVEX_AV_RESOLVE (codec, av_packet_alloc)
    ORVEX_AV_RESOLVE (codec, av_packet_free)
    ORVEX_AV_RESOLVE (codec, av_packet_unref)

    ORVEX_AV_RESOLVE (format, avio_alloc_context)
    ORVEX_AV_RESOLVE (format, avio_context_free)
    ORVEX_AV_RESOLVE (format, avformat_alloc_context)
    ORVEX_AV_RESOLVE (format, avformat_open_input)
    ORVEX_AV_RESOLVE (format, avformat_find_stream_info)
    ORVEX_AV_RESOLVE (format, avformat_close_input)
    ORVEX_AV_RESOLVE (format, av_find_best_stream)
    ORVEX_AV_RESOLVE (format, av_read_frame)

#undef ORVEX_AV_RESOLVE
    return true;
}

void AvLibrary::close() noexcept
{
    // Replacing the whole base part nulls every pointer, including that of a function added to
    // AvFunctions later.
    static_cast<AvFunctions&> (*this) = AvFunctions();
    // Reverse of the opening order, so a library goes before those it depends on.
    for (void** handle : { &format, &codec, &resample, &util })
    {
        if (*handle != nullptr)
            dlclose (*handle);
        *handle = nullptr;
    }
}

const AvLibrary& AvLibrary::shared()
{
    static std::once_flag opened;
    static const AvLibrary* library = nullptr;
    // call_once makes the finished write visible to each caller that returns from it, so the plain
    // pointer needs no atomic.
    std::call_once (opened, []
    {
        // Kept open until the process ends: decoders may still be running
        // on other threads while it winds down.
        library = new AvLibrary (builtSonames());
        // A failed instance is kept and returned too, so loading is not tried again.
        if (! library->usable())
            writeLogLine ("ERROR", "MP4, M4A, AAC and WebM sounds cannot be read: ffmpeg could not be loaded ("
                                       + juce::String (library->failure()) + ")");
    });
    return *library;
}
