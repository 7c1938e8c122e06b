/*
 * Converts between Mega settings and the 42-byte TFI image. Writing and reading share one
 * block-to-operator table, so a voice that is written and read back lands on the same operators.
 * The reader works on a copy of the caller's settings and stores it back at the end.
 */
#include "instruments/SynthPatchTfi.h"

#include <algorithm>

namespace
{
constexpr int operatorOfBlock[4] = { 0, 2, 1, 3 };
}

std::vector<uint8_t> writeTfi (const Mega::Settings& s)
{
    std::vector<uint8_t> image ((size_t) tfiImageSize, 0);
    image[0] = (uint8_t) s.algorithm;
    image[1] = (uint8_t) s.feedback;
    for (int block = 0; block < 4; ++block)
    {
        const auto& op = s.operators[(size_t) operatorOfBlock[block]];
        uint8_t* b = image.data() + 2 + block * 10;
        b[0] = (uint8_t) op.mul;
        b[1] = (uint8_t) (op.dt + 3);
        b[2] = (uint8_t) op.tl;
        b[3] = (uint8_t) op.rs;
        b[4] = (uint8_t) op.ar;
        b[5] = (uint8_t) op.d1r;
        b[6] = (uint8_t) op.d2r;
        b[7] = (uint8_t) op.rr;
        b[8] = (uint8_t) op.sl;
        // Settings 1 to 8 are stored as 8 to 15, so bit 3 tells them from off: 3 is written as 10
        // and read back as (10 & 7) + 1 = 3.
        b[9] = (uint8_t) (op.ssg <= 0 ? 0 : op.ssg + 7);
    }
    return image;
}

bool readTfi (const std::vector<uint8_t>& image, Mega::Settings& s)
{
    if (image.size() != (size_t) tfiImageSize)
        return false;
    Mega::Settings r = s;
    r.algorithm = image[0] & 7;
    r.feedback = image[1] & 7;
    for (int block = 0; block < 4; ++block)
    {
        const int opIndex = operatorOfBlock[block];
        auto& op = r.operators[(size_t) opIndex];
        const uint8_t* b = image.data() + 2 + block * 10;
        op.mul = b[0] & 15;
        // The cap keeps the result within -3 to 3: a byte of 200 counts as 6 and reads as 3.
        op.dt = std::min<int> (b[1], 6) - 3;
        op.tl = b[2] & 127;
        op.rs = b[3] & 3;
        op.ar = b[4] & 31;
        op.d1r = b[5] & 31;
        op.d2r = b[6] & 31;
        op.rr = b[7] & 15;
        op.sl = b[8] & 15;
        op.ssg = (b[9] & 8) ? (b[9] & 7) + 1 : 0;
        op.am = 0;
        op.ksl = 0;
        // Needs the algorithm read above, because that decides which operators are carriers.
        op.vel = Mega::isCarrier (r.algorithm, opIndex) ? 6 : 0;
    }
    s = Mega::sanitizeSettings (r);
    return true;
}
