/*
 * Builds the factory patches from packed number tables and looks up their names and categories.
 * One index runs through everything: 0 is the default record, 1 to 40 come from the first table,
 * 41 to 45 from the second, and the name and category arrays are read at the same index. The two
 * tables differ in column order and in units, so each has its own unpacking branch. Nothing here
 * keeps state; a call returns a fresh record, a number or a pointer to a constant string. The last
 * function stands apart and prepares the starting record of the Mega settings.
 */
#include "instruments/SynthPatchFactory.h"

namespace
{
// Factory table rows 1..40: lfoRate lfoWave vcoMod range pulseWidth pwmSource pulseLevel sawLevel subLevel subMode
// noiseLevel cutoff resonance envAmount lfoAmount keyTrack vcaMode trigger attack decay sustain release portaMode
// portaTime; integer columns as they stand, the others in tenths.
constexpr float tableRows[40][24] = {
    { 4.4f, 0, 0, 1, 0, 1, 0, 9.5f, 0, 0, 0, 1, 0, 4.3f, 2.6f, 8, 0, 1, 1.2f, 3, 9.2f, 1.2f, 0, 0 },
    { 4.5f, 0, 1, 1, 0, 1, 9.6f, 0, 0, 0, 0, 3.5f, 0, 3.5f, 0, 7.3f, 0, 1, 1.4f, 3, 9.6f, 0.7f, 0, 0 },
    { 5, 0, 0.7f, 1, 8.2f, 1, 10, 0, 0, 0, 0, 5.6f, 5.3f, 0, 0, 3.4f, 0, 1, 1, 3, 9.4f, 1.4f, 0, 0 },
    { 4, 0, 0, 1, 0, 1, 0, 9.6f, 0, 0, 0, 3.5f, 1.7f, 5.4f, 0, 7.3f, 1, 1, 1.5f, 2.4f, 3.4f, 1.3f, 0, 0 },
    { 4, 0, 0, 0, 0, 1, 0, 8.9f, 0, 0, 0, 2.4f, 0, 5.7f, 0, 5.7f, 1, 1, 3, 3.8f, 5.7f, 1.9f, 0, 0 },
    { 4, 0, 0, 0, 0, 1, 0, 5, 8, 0, 0, 4, 0, 6.5f, 0, 4.2f, 0, 1, 1.3f, 1.3f, 4.7f, 1.3f, 0, 0 },
    { 4.3f, 0, 1.1f, 1, 4.5f, 0, 0.2f, 9, 0, 0, 0, 7.7f, 0, 0, 0, 7.3f, 0, 1, 4.3f, 3, 10, 2.4f, 2, 3 },
    { 5, 0, 0, 0, 4.7f, 1, 10, 8.7f, 0.3f, 0, 0, 3.7f, 2.2f, 6, 0.8f, 5, 0, 1, 0.3f, 5.5f, 3.7f, 4.7f, 0, 0 },
    { 5, 0, 0, 1, 6.7f, 1, 9.5f, 0, 0, 0, 0, 5.5f, 0, 9.3f, 0, 9.5f, 0, 0, 0, 2.4f, 0.7f, 2.4f, 0, 0 },
    { 5, 0, 0, 1, 4.5f, 1, 9.5f, 4.5f, 0, 0, 0, 3.7f, 0, 4.7f, 0, 0, 0, 0, 0, 3.7f, 2.8f, 2.4f, 0, 0 },
    { 3.8f, 0, 0, 3, 5.5f, 1, 7.9f, 0, 7.9f, 1, 0, 3.8f, 0, 4.8f, 3.8f, 4.8f, 0, 0, 0, 3.8f, 3.8f, 2.9f, 0, 0 },
    { 4.3f, 0, 0, 2, 5.4f, 1, 9.7f, 0, 9.7f, 1, 0, 6.3f, 0, 0, 0, 8.3f, 0, 1, 1.6f, 3, 9.2f, 0, 0, 0 },
    { 6.4f, 0, 0, 2, 1.1f, 1, 9.3f, 0, 0, 0, 0, 5.2f, 5.2f, 6.2f, 0, 5.2f, 0, 1, 0, 3.8f, 0, 3.1f, 0, 0 },
    { 3.2f, 0, 0, 3, 0, 1, 8, 0, 8, 2, 0, 1.7f, 0, 5.8f, 3.4f, 6.3f, 0, 1, 0, 2.4f, 2.4f, 5.8f, 0, 0 },
    { 5, 0, 0, 3, 0, 1, 9, 0, 0, 0, 0, 5.4f, 1, 8, 0, 6.7f, 0, 0, 0, 2.9f, 2.9f, 4.8f, 0, 0 },
    { 5, 0, 0, 1, 0, 1, 0.7f, 0.7f, 0.7f, 0, 0.9f, 5.4f, 9.2f, 0.9f, 0.9f, 9.2f, 0, 0, 0.7f, 2.6f, 0.7f, 2.6f, 0, 0 },
    { 5, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0.2f, 0.5f, 9, 6, 0, 9, 0, 0, 0, 3.8f, 0, 3.5f, 0, 0 },
    { 5, 0, 0, 1, 7.6f, 2, 8.7f, 5.9f, 0, 0, 0, 3.9f, 0, 8.7f, 0, 3.5f, 0, 1, 0, 3.2f, 0.3f, 0, 0, 0 },
    { 5, 0, 0, 1, 7.3f, 1, 9.3f, 2.3f, 0, 0, 0, 3.2f, 4.2f, 5.9f, 0, 9, 0, 0, 0, 1, 0, 0.7f, 0, 0 },
    { 5, 0, 0, 1, 4.8f, 1, 10, 0, 9.6f, 1, 0, 6, 4.8f, 5.2f, 0, 9, 1, 1, 0, 0, 0, 0, 0, 0 },
    { 5, 0, 0, 1, 4.3f, 1, 9.2f, 0, 9.2f, 1, 0, 4.3f, 9.7f, 4.3f, 0, 9.2f, 1, 0, 0, 0, 0, 0, 0, 0 },
    { 5, 0, 0, 0, 7.6f, 2, 9.5f, 0, 9, 1, 0, 4, 8.3f, 6, 0, 8.6f, 1, 0, 0, 4.8f, 0, 4, 0, 0 },
    { 5, 3, 4.8f, 1, 5.2f, 2, 10, 0, 0, 0, 0, 5.2f, 2.9f, 6.7f, 0, 6.7f, 1, 0, 0, 4.3f, 0, 3.3f, 0, 0 },
    { 5, 0, 0, 1, 0, 1, 0, 9.5f, 0, 0, 0, 1.4f, 5, 5.7f, 0, 9, 0, 0, 2, 3, 10, 2, 1, 3 },
    { 4.6f, 2, 0, 1, 7.4f, 0, 9.3f, 0, 0, 0, 0, 3.8f, 4.8f, 5.7f, 5.7f, 9.5f, 0, 1, 0, 4.8f, 0, 2.7f, 0, 0 },
    { 5, 0, 0, 1, 0, 1, 10, 0, 4.8f, 1, 0, 4.8f, 9.5f, 0, 0, 10, 0, 0, 0, 7.6f, 0, 6.7f, 0, 0 },
    { 5, 0, 0, 0, 4.3f, 2, 7.4f, 0, 9.3f, 1, 0, 3.6f, 0, 5.4f, 0, 4.5f, 0, 0, 0, 3.5f, 2.4f, 2.4f, 0, 0 },
    { 5.1f, 0, 1.1f, 1, 7, 1, 9.7f, 0, 0, 0, 0, 5.4f, 5.4f, 0, 2.1f, 4.8f, 0, 1, 3, 3, 9.5f, 2.1f, 1, 2 },
    { 3.8f, 0, 0, 1, 0, 1, 0, 0, 0, 0, 2.4f, 5.2f, 8.6f, 1.1f, 1.1f, 9.5f, 0, 1, 2.4f, 3, 9.5f, 2.4f, 0, 0 },
    { 5, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0.3f, 1.8f, 8.3f, 4.5f, 0, 9.4f, 0, 1, 1.3f, 3, 0.7f, 0.7f, 0, 0 },
    { 5.5f, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0.2f, 6, 9.3f, 4, 3, 9, 0, 2, 4, 4, 2.3f, 3.2f, 0, 0 },
    { 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 9, 3.3f, 5.7f, 1, 5.7f, 9.2f, 1, 1, 0, 3, 10, 3, 0, 0 },
    { 0.5f, 0, 0, 1, 0, 1, 0, 0, 0, 0, 9.2f, 3, 0, 3, 5, 9.2f, 1, 1, 6, 5, 5, 5, 0, 0 },
    { 4.5f, 0, 0, 1, 0, 1, 0, 0, 0, 0, 10, 0, 0, 9.5f, 0, 9.3f, 1, 2, 2, 2, 0, 2.6f, 0, 0 },
    { 6.7f, 0, 0, 1, 0, 1, 0, 0, 0, 0, 9.2f, 0, 9.2f, 9.2f, 4.3f, 9.2f, 0, 2, 0, 2, 0, 2.4f, 0, 0 },
    { 4.8f, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0.2f, 0, 9.2f, 9.2f, 4, 9.2f, 0, 1, 0, 9.2f, 0, 9.2f, 0, 0 },
    { 5.4f, 2, 9, 1, 0, 1, 0.7f, 0.7f, 0.7f, 0, 0.7f, 6.3f, 0, 0, 9.3f, 0, 1, 1, 0, 3, 10, 3, 0, 0 },
    { 5.7f, 0, 0, 0, 0, 1, 0, 0, 8, 2, 5.2f, 3.8f, 5.2f, 0.5f, 5.2f, 8.6f, 0, 1, 8, 3, 8.6f, 8, 0, 0 },
    { 5, 3, 0, 1, 0, 1, 0, 0, 0, 0, 7.6f, 0, 7.6f, 7.6f, 7.6f, 7.6f, 0, 0, 0, 8, 0, 8, 0, 0 },
    { 4, 2, 9.5f, 1, 6.9f, 1, 8, 1.6f, 1.6f, 0, 1, 5.4f, 7, 2, 6.9f, 8.3f, 1, 1, 0, 3, 10, 3, 0, 0 },
};
// Rows 41..45: lfoRate range pulseWidth pwmSource pulseLevel sawLevel subLevel cutoff resonance envAmount lfoAmount
// keyTrack attack decay sustain release portaMode portaTime voiceMode voices unison detune spread drift.
constexpr float extraRows[5][24] = {
    { 0.45f, 1, 0, 1, 0, 1, 0, 0.4f, 0.7f, 0.9f, 0, 0.3f, 0, 0.33f, 0, 0.2f, 2, 0.15f, 0, 1, 1, 0, 0, 0.08f },
    { 0.45f, 0, 0, 1, 0, 1, 0.5f, 0.62f, 0.15f, 0.35f, 0, 0.5f, 0, 0.35f, 0.6f, 0.3f, 0, 0.25f, 0, 1, 1, 0, 0, 0.08f },
    { 0.25f, 1, 0.35f, 0, 0.4f, 0.75f, 0, 0.46f, 0.15f, 0.25f, 0, 0.5f, 0.55f, 0.6f, 0.7f, 0.62f, 0, 0.25f, 1, 8, 2, 0.25f, 0.75f, 0.4f },
    { 0.45f, 1, 0, 1, 0, 1, 0, 0.7f, 0.15f, 0.2f, 0, 0.5f, 0.05f, 0.35f, 0.6f, 0.4f, 0, 0.25f, 1, 6, 6, 0.35f, 0.9f, 0.25f },
    { 0.3f, 1, 0, 1, 0, 0.8f, 0.4f, 0.3f, 0.65f, 0.15f, 0.45f, 0.5f, 0, 0.35f, 0.6f, 0.3f, 0, 0.25f, 1, 4, 3, 0.3f, 0.5f, 0.25f },
};
// The position is the patch index, so the order must follow the tables: names[1] belongs to
// tableRows[0] and names[41] to extraRows[0]. A list that is too short still compiles and leaves
// null pointers at the end, so a new patch needs its entry here as well as a larger array size.
constexpr const char* names[46] = { "Init", "Flute", "Clarinet", "Oboe", "Trumpet", "Horn", "Tuba", "Violin", "Electric Bass", "Harpsichord", "E.Piano I", "E.Piano II", "Accordion", "Xylophone", "Vibraphone", "Glockenspiel", "Claves", "Synthe Drum", "Fuzz Guitar", "Funky", "Jazz Organ I", "Jazz Organ II", "Effect Sound I", "Effect Sound II", "Funny Cat", "Pulsar", "Gong", "Funky Bass", "Synthe Voice", "Whistle", "Barking", "Chirping", "Wind", "Surf", "Steam Locomotive", "Machine Gun", "Space Sound I", "Space Sound II", "Boat", "Thunder", "Random Notes", "Acid Bass", "Saw + Sub Bass", "Poly Pad", "Super Saw", "Sweep" };
// Parallel to names: entry 8, "Electric Bass", has category 1, as do 41 and 42. Here a missing
// entry would silently become 0, which is a category in use.
constexpr int categories[46] = { -1, 0, 0, 0, 3, 3, 3, 0, 1, 5, 2, 2, 2, 5, 5, 5, 6, 6, 0, 5, 2, 2, 7, 7, 7, 7, 6, 1, 0, 0, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 1, 1, 4, 4, 4 };
} // namespace

// Both branches assign the same set of fields, either from a row or as a constant. A field added
// to the settings keeps its default in every patch until it is assigned in both.
Sh101::Settings factoryPatch101 (int index)
{
    Sh101::Settings s;
    if (index >= 1 && index <= 40)
    {
        // Patch 1 sits in row 0. The row is read by position only, so the column order in the
        // table's comment and the subscripts below must change together.
        const float* r = tableRows[index - 1];
        // Brings the table's 0 to 10 scale down to 0 to 1: a lfoRate of 4.4 becomes 0.44 and a
        // sustain of 10 becomes 1.
        auto tenth = [] (float v) { return v / 10.0f; };
        s.lfoRate = tenth (r[0]);
        // Mode columns skip the division and are only cast. They hold small whole numbers, which a
        // float stores exactly, so the cast loses nothing.
        s.lfoWave = (int) r[1];
        s.vcoMod = tenth (r[2]);
        s.range = (int) r[3];
        s.pulseWidth = tenth (r[4]);
        s.pwmSource = (int) r[5];
        s.pulseLevel = tenth (r[6]);
        s.sawLevel = tenth (r[7]);
        s.subLevel = tenth (r[8]);
        s.subMode = (int) r[9];
        s.noiseLevel = tenth (r[10]);
        s.cutoff = tenth (r[11]);
        s.resonance = tenth (r[12]);
        s.envAmount = tenth (r[13]);
        s.lfoAmount = tenth (r[14]);
        s.keyTrack = tenth (r[15]);
        s.vcaMode = (int) r[16];
        s.trigger = (int) r[17];
        s.attack = tenth (r[18]);
        s.decay = tenth (r[19]);
        s.sustain = tenth (r[20]);
        s.release = tenth (r[21]);
        // The last two columns show both treatments side by side: patch 7 holds 2 and 3, giving a
        // portaMode of 2 but a portaTime of 0.3.
        s.portaMode = (int) r[22];
        s.portaTime = tenth (r[23]);
        // From here on the first table has no columns, so all forty patches share these values:
        // one voice, no detune or spread, and a small drift.
        s.voiceMode = 0;
        s.voices = 1;
        s.unison = 1;
        s.detune = 0.0f;
        s.spread = 0.0f;
        s.drift = 0.08f;
        // The filter envelope is switched off in these patches, yet its four values are still set,
        // so they are the same whichever patch is loaded.
        s.filterEnv = false;
        s.fAttack = 0.0f;
        s.fDecay = 0.35f;
        s.fSustain = 0.4f;
        s.fRelease = 0.3f;
        s.level = 0.8f;
        s.bendVco = 0.17f;
        s.bendVcf = 0.0f;
        s.lfoMod = 0.35f;
        // The sanitized record is the return value; s itself is not what the caller receives.
        return Sh101::sanitizeSettings (s);
    }
    if (index >= 41 && index <= 45)
    {
        // Patch 41 sits in row 0. These rows are already in final units, so nothing is divided by
        // ten: 0.45 stays 0.45.
        const float* r = extraRows[index - 41];
        s.lfoRate = r[0];
        // The columns do not line up with the first table: range is column 1 here and column 3
        // there, so subscripts cannot be copied between the branches.
        s.range = (int) r[1];
        s.pulseWidth = r[2];
        s.pwmSource = (int) r[3];
        s.pulseLevel = r[4];
        s.sawLevel = r[5];
        s.subLevel = r[6];
        s.cutoff = r[7];
        s.resonance = r[8];
        s.envAmount = r[9];
        s.lfoAmount = r[10];
        s.keyTrack = r[11];
        s.attack = r[12];
        s.decay = r[13];
        s.sustain = r[14];
        s.release = r[15];
        s.portaMode = (int) r[16];
        s.portaTime = r[17];
        // Unlike the first table, this one stores the voice setup per patch. Patch 43 reads
        // voiceMode 1, voices 8, unison 2, detune 0.25, spread 0.75 and drift 0.4.
        s.voiceMode = (int) r[18];
        s.voices = (int) r[19];
        s.unison = (int) r[20];
        s.detune = r[21];
        s.spread = r[22];
        s.drift = r[23];
        // Fields without a column in this table get zero here, so a patch that needs noise or
        // vcoMod would need a new column.
        s.lfoWave = 0;
        s.vcoMod = 0.0f;
        s.subMode = 0;
        s.noiseLevel = 0.0f;
        s.vcaMode = 0;
        s.trigger = 0;
        // The same constants as in the first branch, written out twice; a change to one set has to
        // be repeated in the other for the patches to stay consistent.
        s.filterEnv = false;
        s.fAttack = 0.0f;
        s.fDecay = 0.35f;
        s.fSustain = 0.4f;
        s.fRelease = 0.3f;
        s.level = 0.8f;
        s.bendVco = 0.17f;
        s.bendVcf = 0.0f;
        s.lfoMod = 0.35f;
        // Returned as read, without the sanitizing step of the first branch, so a row must hold
        // values that are valid as they stand.
        return s;
    }
    // Reached by index 0, by negative numbers and by anything above 45.
    return Sh101::Settings {};
}

// An index outside the range yields "Init", so the result is never null as long as
// factoryPatchCount101 does not exceed the array's 46 entries. The text is a string literal: it
// lives as long as the program and must not be freed.
const char* factoryPatchName101 (int index)
{
    return (index >= 0 && index < factoryPatchCount101) ? names[index] : names[0];
}

// The range starts at 1, so index 0 gives -1 through the fallback, the same value its table entry
// holds.
int factoryPatchCategory101 (int index)
{
    return (index >= 1 && index < factoryPatchCount101) ? categories[index] : -1;
}

Mega::Settings megaInitSettings()
{
    Mega::Settings s;
    // Cleared before the call, so that deriveFromSimple receives a default record with simple
    // already off. The caller gets the derived record, not s.
    s.simple = false;
    return Mega::deriveFromSimple (s);
}
