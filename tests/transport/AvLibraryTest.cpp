// ffmpeg opened on first use: a library or function that is not there
// leaves the loader unusable with the loader's reason, and an MP4 read
// through it is refused cleanly while the process's own reads it.

#include "support/AudioTestTools.h"
#include "transport/AvAudioReader.h"
#include "transport/AvLibrary.h"

#include <gtest/gtest.h>

TEST (AvLibrary, MissingLibraryOrFunctionLeavesItUnusableAndItsReaderReadsNothing)
{
    if (! TestTools::haveTool ("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is missing";
    TestTools::TempFolder temp;
    const auto m4a = temp / "tone.m4a";
    int code = 1;
    TestTools::shell ("ffmpeg -nostdin -loglevel error -y -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=1' "
                      "-c:a aac " + TestTools::quoted (m4a), &code);
    ASSERT_EQ (code, 0);
    const auto bytes = TestTools::bytesOf (m4a);

    // The process's own libraries read the file.
    ASSERT_TRUE (AvLibrary::shared().usable()) << AvLibrary::shared().failure();
    {
        std::unique_ptr<juce::AudioFormatReader> reader (
            AvAudioFormat().createReaderFor (new juce::MemoryInputStream (bytes, false), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_TRUE (reader->getFormatName().startsWith ("AAC")) << reader->getFormatName();
    }

    const auto built = AvLibrary::builtSonames();
    auto noFormat = built;
    noFormat.format = "libavformat.so.0-not-installed";
    auto utilForResample = built;
    utilForResample.resample = built.util;   // opens, but has no swr_* functions
    const struct { const char* label; AvLibrary::Sonames sonames; std::string reasonNames; } cases[] = {
        { "a library that is not there", noFormat, noFormat.format },
        { "a library without the functions", utilForResample, "swr_alloc_set_opts2" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const AvLibrary library (c.sonames);
        EXPECT_FALSE (library.usable());
        EXPECT_NE (library.failure().find (c.reasonNames), std::string::npos) << library.failure();
        EXPECT_EQ (library.failure().find ('\n'), std::string::npos);
        EXPECT_EQ (library.av_malloc, nullptr);
        EXPECT_EQ (library.avformat_open_input, nullptr);

        // Refused like an unreadable file, and the stream handled as asked.
        AvAudioFormat format (library);
        EXPECT_EQ (format.createReaderFor (new juce::MemoryInputStream (bytes, false), true), nullptr);
        juce::MemoryInputStream kept (bytes, false);
        EXPECT_EQ (format.createReaderFor (&kept, false), nullptr);
        EXPECT_EQ (kept.getPosition(), 0);
    }
}
