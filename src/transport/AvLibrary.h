#pragma once

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include <string>

// The ffmpeg functions the MP4/WebM reader calls, as pointers typed from
// ffmpeg's own headers.
struct AvFunctions
{
    decltype (&::av_malloc) av_malloc = nullptr;
    decltype (&::av_free) av_free = nullptr;
    decltype (&::av_freep) av_freep = nullptr;
    decltype (&::av_frame_alloc) av_frame_alloc = nullptr;
    decltype (&::av_frame_free) av_frame_free = nullptr;
    decltype (&::av_frame_unref) av_frame_unref = nullptr;
    decltype (&::av_channel_layout_copy) av_channel_layout_copy = nullptr;
    decltype (&::av_channel_layout_uninit) av_channel_layout_uninit = nullptr;

    decltype (&::swr_alloc_set_opts2) swr_alloc_set_opts2 = nullptr;
    decltype (&::swr_init) swr_init = nullptr;
    decltype (&::swr_free) swr_free = nullptr;
    decltype (&::swr_get_out_samples) swr_get_out_samples = nullptr;
    decltype (&::swr_convert) swr_convert = nullptr;

    decltype (&::avcodec_alloc_context3) avcodec_alloc_context3 = nullptr;
    decltype (&::avcodec_free_context) avcodec_free_context = nullptr;
    decltype (&::avcodec_parameters_to_context) avcodec_parameters_to_context = nullptr;
    decltype (&::avcodec_open2) avcodec_open2 = nullptr;
    decltype (&::avcodec_send_packet) avcodec_send_packet = nullptr;
    decltype (&::avcodec_receive_frame) avcodec_receive_frame = nullptr;
    decltype (&::av_packet_alloc) av_packet_alloc = nullptr;
    decltype (&::av_packet_free) av_packet_free = nullptr;
    decltype (&::av_packet_unref) av_packet_unref = nullptr;

    decltype (&::avio_alloc_context) avio_alloc_context = nullptr;
    decltype (&::avio_context_free) avio_context_free = nullptr;
    decltype (&::avformat_alloc_context) avformat_alloc_context = nullptr;
    decltype (&::avformat_open_input) avformat_open_input = nullptr;
    decltype (&::avformat_find_stream_info) avformat_find_stream_info = nullptr;
    decltype (&::avformat_close_input) avformat_close_input = nullptr;
    decltype (&::av_find_best_stream) av_find_best_stream = nullptr;
    decltype (&::av_read_frame) av_read_frame = nullptr;
};

// ffmpeg's libraries (libavutil, libswresample, libavcodec, libavformat),
// opened when a sound first needs them rather than mapped at every launch.
// They are asked for by the sonames of the major versions ffmpeg's headers
// carry, so they match what the program was compiled against.
class AvLibrary : public AvFunctions
{
public:
    struct Sonames
    {
        std::string util, resample, codec, format;
    };

    // "libavutil.so.57", "libswresample.so.4", ... for the headers built with.
    static Sonames builtSonames();

    // Opens the four libraries (each RTLD_NOW | RTLD_LOCAL) and resolves
    // every function. Usable only when all of them are there; otherwise
    // failure() holds the loader's one-line reason, whatever was opened is
    // closed again and every function is null.
    explicit AvLibrary (const Sonames& sonames);
    ~AvLibrary();

    AvLibrary (const AvLibrary&) = delete;
    AvLibrary& operator= (const AvLibrary&) = delete;

    bool usable() const noexcept { return isUsable; }
    const std::string& failure() const noexcept { return reason; }

    // The process's own, opened with builtSonames() by the first caller
    // (others calling meanwhile wait for it) and kept for the whole run.
    // When it cannot be opened the reason is logged, once. Never call it
    // on the audio thread: the first call opens files.
    static const AvLibrary& shared();

private:
    void* util = nullptr;
    void* resample = nullptr;
    void* codec = nullptr;
    void* format = nullptr;
    bool isUsable = false;
    std::string reason;

    bool open (const Sonames& sonames);
    void close() noexcept;
};
