// Callable entries through which the application reaches the kernel's random
// generator, key derivation, password digest and triple-DES encryption for
// its own data. Each answers 0 or an error code: -32516 before the kernel
// is started (no buffer is touched then), the code of a kernel failure
// (-32000 for one without a code), 100 for exhausted memory, -32523..-32529
// or -32766 for a failure of the cryptographic library, -32000 for anything
// else. Buffers belong to the caller.
#pragma once

#include <cstdint>

extern "C" {
// Adds the monotonic clock (8 bytes) and the wall-clock time in seconds (an
// 8-byte double) to the system generator.
int32_t HBCICryptAddTimeEntropy();
// Adds 2 bytes: the low 16 bits of the monotonic clock's advance since the
// previous call, least significant byte first.
int32_t HBCICryptAddEntropy();
int32_t HBCICryptAddEntropyBytes(const void* bytes, int32_t length);
int32_t HBCICryptRandomBytes(void* buffer, int32_t length);
// 16 bytes: a two-key triple-DES key (odd parity, no weak half, halves differ).
int32_t HBCICryptRandomKey(void* key16);
// 16 bytes that depend only on the bytes and the counter.
int32_t HBCICryptDeriveKey(const void* bytes, int32_t length, uint32_t counter, void* key16);
// 20 bytes: RIPEMD-160 of the bytes followed by the seed, big-endian.
int32_t HBCICryptHashPassword(const void* bytes, int32_t length, uint32_t seed, void* digest20);
// outputLength bytes that depend only on the seed bytes.
int32_t HBCICryptSeededRandom(const void* seed, int32_t seedLength, int32_t outputLength, void* output);
// Two-key triple DES, CBC with zero IV and count-byte padding. On entry
// *ioLength is the buffer's capacity, on return the result's length; when the
// result does not fit nothing is copied and the answer is -32001. A bad
// ciphertext length or padding gives -32527.
int32_t HBCICryptEncrypt(const void* bytes, int32_t length, const void* key16, int32_t* ioLength, void* output);
int32_t HBCICryptDecrypt(const void* bytes, int32_t length, const void* key16, int32_t* ioLength, void* output);
}
