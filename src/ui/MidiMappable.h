#pragma once

// A control that a MIDI link can drive. The MIDI-learn overlay calls these
// on the message thread: a gesture begins, values 0..1 arrive, the gesture
// ends some time after the last value.
class MidiMappable
{
public:
    virtual ~MidiMappable() = default;
    virtual float getNormalisedValue() const = 0;
    virtual void beginGesture() = 0;
    virtual void setNormalisedValue (float value) = 0;
    virtual void endGesture() = 0;
};
