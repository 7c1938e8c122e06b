// Browser message costs: one page chunk message (framing, two JSON levels,
// Base64) and one screencast picture, each beside a reference library
// doing the same work in the same run (nlohmann-json; libjpeg-turbo's
// tjDecompress2, loaded at run time).

#include "base/JsonRead.h"
#include "browser/ChromiumBridge.h"

#include <benchmark/benchmark.h>
#include <juce_graphics/juce_graphics.h>
#include <nlohmann/json.hpp>

#include <dlfcn.h>

namespace
{
    // A multiple of 3, so its Base64 text is exactly 32768 characters with no padding.
    constexpr size_t chunkBytes = 24576;
    // Stands in front of the page's JSON text. Both benchmarks have to step over these 32
    // characters before they can parse the inner message.
    const std::string nonce = "0123456789abcdef0123456789abcdef";

    // The bytes as they arrive on the pipe: one Runtime.bindingCalled event.
    std::string chunkMessage()
    {
        // The fixed seed makes every call produce the same bytes, so the two message benchmarks
        // parse identical input.
        juce::Random rng (1);
        juce::MemoryBlock data (chunkBytes);
        for (size_t i = 0; i < chunkBytes; ++i)
            data[i] = (char) rng.nextInt (256);
        const auto b64 = juce::Base64::toBase64 (data.getData(), data.getSize());

        auto* chunk = new juce::DynamicObject();
        chunk->setProperty ("op", "chunk");
        chunk->setProperty ("id", "take-1");
        chunk->setProperty ("seq", 17);
        chunk->setProperty ("data", b64);
        juce::Array<juce::var> params;
        // A juce::var made from the raw pointer takes shared ownership of the object, which is why
        // nothing here is deleted by hand.
        params.add (juce::var (chunk));
        auto* payload = new juce::DynamicObject();
        payload->setProperty ("name", "ovxPush");
        payload->setProperty ("params", params);
        payload->setProperty ("resultId", 3);
        auto* page = new juce::DynamicObject();
        page->setProperty ("eventId", "__juce__invoke");
        page->setProperty ("payload", juce::var (payload));
        // The page message becomes text here and is then stored as a plain string in the outer
        // event. Its quotes are therefore escaped when the event is written, and a reader has to
        // unescape and parse twice.
        const auto pageText = nonce + juce::JSON::toString (juce::var (page), true).toStdString();

        auto* p = new juce::DynamicObject();
        p->setProperty ("name", "__ovxbinding");
        p->setProperty ("payload", juce::String::fromUTF8 (pageText.c_str()));
        p->setProperty ("executionContextId", 5);
        auto* event = new juce::DynamicObject();
        event->setProperty ("method", "Runtime.bindingCalled");
        event->setProperty ("params", juce::var (p));
        event->setProperty ("sessionId", "B225715BE7BDBBF82F82FC9192B48CA7");
        auto text = juce::JSON::toString (juce::var (event), true).toStdString();
        // Messages on the browser's debugging pipe end with a NUL byte, which is what the splitter
        // needs to see that this one is complete.
        text.push_back ('\0');
        return text;
    }

    void BM_PageChunkMessage (benchmark::State& state)
    {
        const auto wire = chunkMessage();
        // Lives across iterations as it would on a real pipe. Each pass feeds one whole message
        // including its NUL.
        cdp::MessageSplitter splitter;
        std::vector<std::uint8_t> bytes;
        for (auto _ : state)
        {
            // Stays 0 unless the splitter delivers the message, the nonce matches, both JSON
            // levels parse and the Base64 decodes. The size check after the feed therefore catches
            // a failure at any step.
            size_t decoded = 0;
            splitter.feed (wire.data(), wire.size(), [&] (std::string&& m)
                           {
                               // The program's own readers: the bridge's, then the page browser's.
                               const auto event = cdp::parseMessage (m.data(), m.size());
                               const auto text = event["params"]["payload"].toString();
                               // Leaves only the lambda. decoded is still 0 then, so the iteration
                               // ends in the error below.
                               if (! text.startsWith (nonce))
                                   return;
                               const auto page = JsonRead::parse (text.substring ((int) nonce.size()));
                               const auto data = page["payload"]["params"][0]["data"].toString();
                               const char* utf8 = data.toRawUTF8();
                               if (cdp::decodeBase64 (utf8, std::strlen (utf8), bytes))
                                   decoded = bytes.size();
                           },
                           {});
            if (decoded != chunkBytes)
                state.SkipWithError ("chunk not decoded");
            benchmark::DoNotOptimize (decoded);
        }
        // Counts the bytes on the wire, with Base64 growth, JSON and NUL, not the 24576 decoded
        // bytes.
        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) wire.size());
    }
    BENCHMARK (BM_PageChunkMessage)->Unit (benchmark::kMicrosecond);

    void BM_PageChunkMessage_Nlohmann (benchmark::State& state)
    {
        const auto wire = chunkMessage();
        std::vector<std::uint8_t> bytes;
        for (auto _ : state)
        {
            // Copies the message without its final NUL, the counterpart of the splitter's framing
            // work.
            const std::string m (wire.data(), wire.size() - 1);
            const auto event = nlohmann::json::parse (m);
            // A reference into event, not a copy, so event has to stay alive until the inner text
            // is parsed. The same holds for data and page below.
            const auto& text = event["params"]["payload"].get_ref<const std::string&>();
            const auto page = nlohmann::json::parse (text.begin() + (long) nonce.size(), text.end());
            const auto& data = page["payload"]["params"][0]["data"].get_ref<const std::string&>();
            // The same decoder as in BM_PageChunkMessage, so the two results differ by framing and
            // JSON work and not by Base64.
            cdp::decodeBase64 (data.data(), data.size(), bytes);
            if (bytes.size() != chunkBytes)
                state.SkipWithError ("chunk not decoded");
        }
        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) wire.size());
    }
    BENCHMARK (BM_PageChunkMessage_Nlohmann)->Unit (benchmark::kMicrosecond);

    // A 1280x800 picture with gradients and detail, as JPEG quality 85.
    juce::MemoryBlock screencastJpeg()
    {
        juce::Image image (juce::Image::RGB, 1280, 800, true);
        {
            // The inner block ends the drawing context before the image is read by the encoder.
            juce::Graphics g (image);
            g.setGradientFill (juce::ColourGradient (juce::Colours::darkblue, 0, 0, juce::Colours::orange, 1280, 800, false));
            g.fillAll();
            g.setColour (juce::Colours::white);
            g.setFont (18.0f);
            // Draws 34 rows, from y = 0 to y = 792. The left edge shifts with y % 60: 10, 34, 58,
            // then 22 for y = 72, so the rows do not line up.
            for (int y = 0; y < 800; y += 24)
                g.drawText ("The quick brown fox jumps over the lazy dog 0123456789", 10 + (y % 60), y, 1200, 24,
                            juce::Justification::left);
        }
        juce::MemoryOutputStream out;
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (0.85f);
        jpeg.writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    void BM_ScreencastFrame (benchmark::State& state)
    {
        const auto jpeg = screencastJpeg();
        for (auto _ : state)
        {
            auto image = cdp::decodeJpeg (jpeg.getData(), jpeg.getSize());
            // The width shows that a picture came out at all; an invalid juce::Image has width 0.
            if (image.getWidth() != 1280)
                state.SkipWithError ("not decoded");
            benchmark::DoNotOptimize (image);
        }
    }
    BENCHMARK (BM_ScreencastFrame)->Unit (benchmark::kMicrosecond);

    void BM_ScreencastFrame_TurboJpeg (benchmark::State& state)
    {
        using InitFn = void* (*) ();
        using DecodeFn = int (*) (void*, const unsigned char*, unsigned long, unsigned char*, int, int, int, int, int);
        using DestroyFn = int (*) (void*);
        // Loading at run time keeps the library out of the link step. Where it is missing, this
        // benchmark reports an error and the others still run.
        void* lib = dlopen ("libturbojpeg.so.0", RTLD_NOW);
        if (lib == nullptr)
        {
            state.SkipWithError ("libturbojpeg.so.0 is not installed");
            return;
        }
        // dlsym returns untyped addresses, so the function types declared above have to match the
        // library's C interface argument by argument.
        auto init = (InitFn) dlsym (lib, "tjInitDecompress");
        auto decode = (DecodeFn) dlsym (lib, "tjDecompress2");
        auto destroy = (DestroyFn) dlsym (lib, "tjDestroy");
        const auto jpeg = screencastJpeg();
        void* handle = init();
        std::vector<unsigned char> pixels (1280 * 800 * 4);
        constexpr int pixelFormatBGRA = 8; // TJPF_BGRA
        for (auto _ : state)
        {
            // The same output as the bridge: a fresh 32-bit picture per frame.
            juce::Image image (juce::Image::ARGB, 1280, 800, false, juce::SoftwareImageType());
            // Gives the raw pixel pointer and the row stride. The stride is passed as the pitch,
            // so rows land correctly even if the image pads them. JUCE stores ARGB pixels as B, G,
            // R, A in memory on little-endian machines, hence the BGRA format.
            juce::Image::BitmapData bits (image, juce::Image::BitmapData::writeOnly);
            if (decode (handle, (const unsigned char*) jpeg.getData(), (unsigned long) jpeg.getSize(), bits.data, 1280,
                        bits.lineStride, 800, pixelFormatBGRA, 0) != 0)
                state.SkipWithError ("not decoded");
            benchmark::DoNotOptimize (bits.data);
        }
        // The decompressor is made once and shared by all iterations, so its setup is outside the
        // measured time.
        destroy (handle);
    }
    BENCHMARK (BM_ScreencastFrame_TurboJpeg)->Unit (benchmark::kMicrosecond);
}
BENCHMARK_MAIN();
