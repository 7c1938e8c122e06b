#pragma once

#include "instruments/MegaSettings.h"

#include <cstdint>
#include <vector>

// TFI instrument files: one four-operator voice in 42 bytes (algorithm,
// feedback, then ten register values for operators 1, 3, 2 and 4).
constexpr int tfiImageSize = 42;

std::vector<uint8_t> writeTfi (const Mega::Settings& s);

// Fills s from a 42-byte image (settings the file does not carry stay as they
// are) and returns true; any other length returns false and leaves s alone.
bool readTfi (const std::vector<uint8_t>& image, Mega::Settings& s);
