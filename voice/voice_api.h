// The voice conversion functions exported from libriverrun.so with plain C symbol names, for
// native code outside the library. Their output buffers carry no capacity: the caller provides
// room for 6 + 32 bytes per whole PCM frame when encoding into a separate buffer, 320 bytes per
// AMR frame when decoding, and 44 more for a WAV file. Code inside the system uses the bounded
// forms of voice/amr_conversion.h instead.
//
// Results are int byte counts; a negative length counts as 0. Decoding stops before its result
// would pass INT_MAX.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Encodes PCM (16-bit little-endian, 8 kHz, mono) into an AMR file. `amr` may be `pcm` itself
// (the buffer must then hold at least 6 bytes).
// Returns the AMR bytes written, header included (6 when there is no whole frame).
int pcmToAmrEndode(const unsigned char* pcm, int pcmLength, unsigned char* amr);

// Converts the raw PCM file `inputPath` into the AMR file `outputPath`: 0 on success, 1 on
// failure.
int changePcmToAmrAndSave(const char* inputPath, const char* outputPath);

// Decodes an AMR file held in memory into PCM. Returns the PCM bytes written; 0 when the
// "#!AMR\n" magic is missing.
int AmrToPcmDecode(const unsigned char* amr, int amrLength, unsigned char* pcm);

// Decodes an AMR file held in memory into a WAV file. Returns 44 + the PCM bytes.
int AmrToWav(const unsigned char* amr, int amrLength, unsigned char* wav);

#ifdef __cplusplus
}
#endif
