// The drag handling the synth editors' knobs and faders share, where the
// two faders' presses and the value rules meet their edge cases.

#include "instruments/DragValueControl.h"
#include "instruments/MegaPanel.h"
#include "instruments/Sh101Panel.h"
#include "support/UiTestSupport.h"

#include <cmath>
#include <limits>

namespace
{
    using UiTest::mouseAt;

    struct Probe : DragValueControl<juce::Component>
    {
        int dragRange() const override { return 100; }
    };

    // Runs the check on a bare Sh101 fader and a bare Mega fader, each 200 high.
    template <typename Check>
    void forBothFaders (Check&& check)
    {
        Sh101Panel::Fader sh101;
        MegaPanel::Slider mega;
        for (DragValue* f : { static_cast<DragValue*> (&sh101), static_cast<DragValue*> (&mega) })
        {
            auto& c = dynamic_cast<juce::Component&> (*f);
            c.setSize (34, 200);
            check (*f, c);
        }
    }
}

TEST (DragValue, QuantiseRoundsTheExactProductAndDropsNonFiniteValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Row { int steps; float in, out; };
    const Row rows[] = {
        { 7, 0.9166666269302368f, 5.0f / 6.0f }, // just below a half step; in float the product rounds up to it
        { 2, 0.5f, 1.0f },                        // a half step rounds away from zero
        { 0, 0.3f, 0.3f },                        { 16, -1.0f, 0.0f },
        { 16, 2.0f, 1.0f },                       { 16, nan, 0.0f },
        { 16, inf, 0.0f },                        { 0, -inf, 0.0f },
    };
    Probe p;
    for (const auto& r : rows)
    {
        p.steps = r.steps;
        EXPECT_FLOAT_EQ (p.quantise (r.in), r.out) << r.steps << " steps, " << r.in;
    }
}

TEST (DragValue, AValueThatIsNotANumberStartsADragAtZero)
{
    Probe p;
    p.setSize (40, 40);
    float written = -1.0f;
    p.getValue = [] { return std::numeric_limits<float>::quiet_NaN(); };
    p.setValue = [&written] (float x) { written = x; };
    p.mouseDown (mouseAt (p, { 5, 80 }, { 5, 80 }));
    p.mouseDrag (mouseAt (p, { 5, 30 }, { 5, 80 }));
    EXPECT_FLOAT_EQ (written, 0.5f);
    EXPECT_EQ (p.shownValue(), 0.0f);
}

TEST (DragValue, FaderPressesWithoutASetterOrInsideADrag)
{
    // Without a setter a press opens no edit.
    forBothFaders ([] (DragValue& f, juce::Component& c)
    {
        int starts = 0;
        f.onDragStart = [&starts] { ++starts; };
        for (int clicks : { 1, 2 })
            c.mouseDown (mouseAt (c, { 17, 20 }, { 17, 20 }, clicks));
        EXPECT_EQ (starts, 0);
        EXPECT_FALSE (f.dragging);
    });

    // A double-click while a drag is still open restores the default and
    // does not jump to the pressed height.
    forBothFaders ([] (DragValue& f, juce::Component& c)
    {
        float value = 0.0f;
        f.getValue = [&value] { return value; };
        f.setValue = [&value] (float x) { value = x; };
        f.defaultValue = 0.25f;
        const auto bottom = juce::Point<float> (17, 165);
        c.mouseDown (mouseAt (c, bottom, bottom));
        ASSERT_TRUE (f.dragging);
        c.mouseDown (mouseAt (c, { 17, 20 }, { 17, 20 }, 2));
        EXPECT_EQ (value, 0.25f);
    });
}
