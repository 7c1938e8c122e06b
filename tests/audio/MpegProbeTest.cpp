#include "audio/MpegProbe.h"
#include "support/AudioTestTools.h"

#include <gtest/gtest.h>

using namespace TestTools;

// ffmpeg-made MP3s behind an ID3v2 tag that mutagen fills with a 300 KB
// cover, so the first frame lies far past the first 64 KiB: the frame size
// and the frame-count header are found after the tag's declared size.
TEST (MpegProbe, FirstFrameAfterALargeTag)
{
    TempFolder temp;
    struct Case { int rate; const char* options; int frame; bool counted; };
    const Case cases[] = {
        { 24000, "", 576, true },               // MPEG-2
        { 24000, "-write_xing 0", 576, false },
        { 44100, "", 1152, true },              // MPEG-1
    };

    juce::StringArray tagger { "/usr/bin/python3", "-c", R"PY(
import random, sys
from mutagen.id3 import ID3, APIC, TIT2
for path in sys.argv[1:]:
    tags = ID3(path)
    tags.add(APIC(encoding=3, mime='image/jpeg', type=3, desc='', data=random.Random(3).randbytes(300000)))
    tags.add(TIT2(encoding=3, text='Probe'))
    tags.save(path, v2_version=3)
)PY" };
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto f = temp / ("t" + juce::String ((int) i) + ".mp3");
        shell ("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=" + juce::String (cases[i].rate)
               + ":duration=1 -c:a libmp3lame -b:a 32k " + cases[i].options + " " + quoted (f));
        ASSERT_TRUE (f.existsAsFile());
        tagger.add (f.getFullPathName());
    }
    int code = 1;
    run (tagger, &code);
    ASSERT_EQ (code, 0) << "mutagen could not tag the fixtures";

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        const auto f = temp / ("t" + juce::String ((int) i) + ".mp3");
        SCOPED_TRACE (f.getFileName() + " " + c.options);
        const auto bytes = bytesOf (f);
        ASSERT_GT (bytes.getSize(), 300000u);
        ASSERT_EQ (shell ("ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate -of csv=p=0 " + quoted (f)).trim(),
                   juce::String (c.rate));

        EXPECT_EQ (MainHelpers::fileMp3FrameSamples (f), c.frame);
        EXPECT_EQ (MainHelpers::mp3FrameSamples (bytes.getData(), bytes.getSize()), c.frame);

        juce::FileInputStream in (f);
        ASSERT_TRUE (in.openedOk());
        in.setPosition (1234);
        EXPECT_EQ (MainHelpers::mp3HasFrameCount (&in), c.counted);
        EXPECT_EQ (in.getPosition(), 1234);
    }

    // A tag declaring more than the file holds: no frame, the defaults.
    juce::MemoryBlock cut (bytesOf (temp / "t0.mp3").getData(), 200000);
    juce::MemoryInputStream in (cut, false);
    EXPECT_EQ (MainHelpers::mp3FrameSamples (in), 1152);
    EXPECT_EQ (MainHelpers::mp3FrameSamples (cut.getData(), cut.getSize()), 1152);
    EXPECT_FALSE (MainHelpers::mp3HasFrameCount (&in));
}
