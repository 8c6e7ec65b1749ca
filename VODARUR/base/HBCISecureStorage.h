// The storage behind the kernel's secure byte blocks: memory that holds
// private keys, passwords, PINs and TANs is kept out of core files
// (MADV_DONTDUMP) and, as far as the process's RLIMIT_MEMLOCK allows, out
// of swap (mlock). Both work on whole pages, so storage comes from pages of
// its own: small requests from 64 KiB regions shared by requests of one
// size class (a power of two from 16 to 2048 bytes), each region marked
// and locked once; larger ones from mappings of their own. Without room to
// lock, storage is only marked; nothing fails for it.
//
// Storage given back goes to its class for reuse (a region is never
// unmapped), a large one back to the system. The caller wipes it first.
// Under AddressSanitizer the bytes outside what was asked for, and storage
// given back, are poisoned, so overruns and uses after release are still
// found.
#pragma once

#include <cstddef>

// `size` bytes (size > 0), not cleared; throws std::bad_alloc.
void* AllocateSecureStorage(std::size_t size);
// Gives back storage of AllocateSecureStorage(size); null does nothing.
void ReleaseSecureStorage(void* storage, std::size_t size) noexcept;

// Test seam: called with each storage just before it is given back (after
// the caller's wipe); null switches it off.
using SecureStorageObserver = void (*)(const void* storage, std::size_t size);
void SetSecureStorageReleaseObserver(SecureStorageObserver observer);
