// The few parts of JUCE's larger modules the program needs, built alone
// instead of whole modules: vector operations and IIR filters for the
// readings, and the colour constants the panel's header defines.
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#if JUCE_USE_SSE_INTRINSICS
 #include <emmintrin.h>
#endif

#include <juce_audio_basics/buffers/juce_FloatVectorOperations.cpp>
#include <juce_audio_basics/utilities/juce_IIRFilter.cpp>
#include <juce_graphics/colour/juce_Colour.cpp>
