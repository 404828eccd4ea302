#pragma once

// Marks the symbols that the toolkit library exports; everything else stays
// hidden. The same sources build libTesselKit and, with TESSEL_SECOND_BUILD,
// libTesselLib.
#define TESSELKIT_API __attribute__((visibility("default")))
