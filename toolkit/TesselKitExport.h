#pragma once

// Marks the symbols that the toolkit library exports; everything else stays
// hidden. The same sources build libTesselKit and, with TESSEL_SECOND_BUILD,
// libTesselLib.
#define TESSELKIT_API __attribute__((visibility("default")))

// The small accessors of the public headers keep their bodies in .inl files.
// libTesselKit has them inline (the header includes the .inl); libTesselLib
// exports them as functions (the class's own source includes the .inl).
#ifdef TESSEL_SECOND_BUILD
#define TESSEL_INLINE
#else
#define TESSEL_INLINE inline
#endif
