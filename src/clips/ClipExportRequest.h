#pragma once

#include "clips/Clip.h"
#include "effects/RackSettings.h"
#include "effects/dsp/GlitchProcessor.h"
#include "mixer/MasterSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <memory>

// The file formats a clip can be saved as (the format box's order).
enum ExportFormat
{
    exportWav = 0,
    exportAiff = 1,
    exportFlac = 2,
    exportOgg = 3,
    exportOpus = 5   // 4 was MP3, which is not written
};

// Everything the exporter needs to render and write one clip, frozen on the
// message thread so the worker never touches the clip list. A value type:
// copies share the audio, which nobody writes once the request is built.
struct ClipExportRequest
{
    // The crop region with the Edit section applied (pitch, length, fades,
    // envelope, volume, width, balance).
    std::shared_ptr<juce::AudioBuffer<float>> audio;
    double sampleRate = 0.0;
    juce::String name, description, pageUrl;

    int format = exportWav;
    int bitDepth = 24;            // 16, 24 or 32 (32 = float where the format has it)
    double targetRate = 0.0;      // 0 keeps the clip's rate
    bool normalize = false;
    bool mono = false;
    MasterSettings master;        // defaults: chain off
    bool spread = false;
    int dither = 0;               // 0..3

    // Cut filters: applied from 20 Hz (low) or 1000 Hz (high); never set by
    // a clip save.
    float lowCut = 0.0f;
    float highCut = 0.0f;
    int cutRolloff = 1;

    bool eqActive = false;
    EqPointArray eqPoints = defaultEqPoints();

    // Drive (driveOn only when the drive counts as active) and the colour
    // chain; all off when the device is taken by a bus.
    bool driveActive = false;
    ColorDeviceSettings color;

    LimiterSettings limiter;      // limitOn only when the device is free

    // The clip's FX device read whole (extras already parsed) and its extra
    // text as stored.
    bool fxActive = false;
    FxSettings fx;
    juce::String fxExtra;

    bool glitchActive = false;    // glitch on, device free, a kind above 0
    GlitchSettings glitch;

    // The clip's own sample arpeggiator (on only when on and sample).
    bool arpOn = false;
    ArpSettings arp;

    double tempo = 120.0;
    CompressorSettings compressor;   // compOn / deEssOn only when the device is free
    double tail = 0.0;               // seconds of room for effect tails
    juce::String folder;             // the save folder
};

// Device codes of the insert table's "is this device free for the clip" question.
enum ClipDeviceCode
{
    clipDeviceEq = 1,
    clipDeviceFx = 2,
    clipDeviceDynamics = 3,
    clipDeviceColor = 4,
    clipDeviceGlitch = 5
};

// The offline clip operations behind the request.
namespace MainHelpers
{
    // The clip's audio between the resolved crop start and end (at least one
    // channel and one sample; cleared when the buffer is marked silent). The
    // clip must have audio.
    juce::AudioBuffer<float> copyCropRegion (const Clip& clip);

    // The same region in a new shared buffer, written once (large pages for a
    // long clip).
    Clip::SharedAudio shareCropRegion (const Clip& clip);

    // Linear-interpolation resampling: round(n / ratio) samples (at least 1);
    // a copy when there is nothing to do.
    juce::AudioBuffer<float> resampleByRatio (const juce::AudioBuffer<float>& buffer, double ratio);

    // Balance -1..1: left x min(1 - pan, 1), right x min(1 + pan, 1); a mono
    // buffer becomes stereo first.
    void panBuffer (juce::AudioBuffer<float>& buffer, float pan);

    // Width over the whole buffer with a fresh state; a mono buffer becomes
    // stereo first.
    void spreadBuffer (juce::AudioBuffer<float>& buffer, double sampleRate, float width);

    // The clip's FX device as one record: the stored fields, then the extras.
    FxSettings clipFxSettings (const Clip& clip);

    // The clip's eight EQ points as the EQ device takes them, stored values
    // as they stand.
    EqPointArray clipEqPoints (const Clip& clip);

    // The clip's Color device (drive and colour parts) and its compressor
    // with the de-esser, as stored on the clip.
    ColorDeviceSettings clipColorSettings (const Clip& clip);
    CompressorSettings clipCompressorSettings (const Clip& clip);

    // The request for a clip without the main window's choices: export
    // boxes, device table, arp, tempo and folder are the caller's (see
    // ClipExportChoices). The clip must have audio.
    struct ClipExportChoices
    {
        int format = exportWav;
        int bitDepthId = 24;         // the bit-depth box's id
        int rateId = 0;              // the rate box's id
        bool deviceFree[6] { true, true, true, true, true, true };   // by device code
        ArpSettings arp;             // the clip's own arp entry
        double tempo = 120.0;
        juce::String folder;
        bool withAudio = true;       // false: the settings only, `audio` stays null
    };
    ClipExportRequest buildExportRequest (const Clip& clip, const ClipExportChoices& choices);
}
