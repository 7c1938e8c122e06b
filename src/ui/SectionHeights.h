#pragma once

// Height rules of sections whose panels feed them plain inputs.
namespace SectionHeights
{
    // The MIDI section: the stored height (148 below 72, at most 1600),
    // raised for the open tab of the MIDI tools (3: 360; 1, 2, 4: 150) or,
    // with no tab open (0), 182 taller while the arpeggiator shows its
    // controls; plus the 32 px tab row.
    int midiSection (int stored, int openTab, bool arpControls);
}
