#include "audio/LargeSampleBuffer.h"

#include <gtest/gtest.h>

// Long buffers take the large-page block; short ones JUCE's own. Both must
// hold exactly the source's samples, with zeros wherever the source has none.
TEST (LargeSampleBuffer, CopiesRegionAndZerosTheRest)
{
    for (const int n : { 1000, 3 << 18 })
    {
        SCOPED_TRACE (n);
        juce::AudioBuffer<float> source (2, n);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                source.setSample (c, i, (float) (i % 9973) + 0.25f * (float) c);

        // A region near the end running past it, into three channels.
        const int start = n - n / 4, length = n / 2;
        auto out = MainHelpers::copyIntoLargeSampleBuffer (source, start, length, 3);
        ASSERT_EQ (out->getNumChannels(), 3);
        ASSERT_EQ (out->getNumSamples(), length);
        for (int i = 0; i < length; i += 997)
        {
            const bool inside = start + i < n;
            EXPECT_EQ (out->getSample (0, i), inside ? source.getSample (0, start + i) : 0.0f) << i;
            EXPECT_EQ (out->getSample (1, i), inside ? source.getSample (1, start + i) : 0.0f) << i;
            EXPECT_EQ (out->getSample (2, i), 0.0f) << i;
        }
        EXPECT_EQ (out->getSample (1, n / 4 - 1), source.getSample (1, n - 1));

        // A source marked silent gives silence, not whatever memory held.
        source.clear();
        auto silent = MainHelpers::copyIntoLargeSampleBuffer (source, 0, n, 2);
        EXPECT_EQ (silent->findMinMax (0, 0, n), juce::Range<float> (0.0f, 0.0f));
        EXPECT_EQ (silent->findMinMax (1, 0, n), juce::Range<float> (0.0f, 0.0f));

        // Growing keeps what was written (the buffer leaves the block).
        const float first = out->getSample (0, 0), last = out->getSample (1, length - 1);
        out->setSize (3, length + 10, true, true);
        EXPECT_EQ (out->getSample (0, 0), first);
        EXPECT_EQ (out->getSample (1, length - 1), last);
        EXPECT_EQ (out->getSample (1, length + 9), 0.0f);
    }
}
