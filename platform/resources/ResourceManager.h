// The Resource Manager: resource files (ResourceFileFormat.h) opened into a
// chain. The file opened last is the top of the chain and becomes the
// current file; look-ups that search the chain start at the current file and
// go on to the files opened before it. Look-ups in one file ("1" in the name)
// search only the current file.
//
// A resource is loaded into a handle owned by its file: asking again gives
// the same handle until it is released. DetachResource hands the handle to
// the caller (who disposes it); ReleaseResource disposes a resource handle;
// closing a file disposes the handles it still owns. Every call records its
// status for ResError(): 0, -192 (no such resource), -193 (no such resource
// file, or a reference number that names none), -199 (the file is damaged),
// -108 (out of memory).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "resources/MemoryManager.h"
#include "resources/ResourceFileFormat.h"

namespace res {

using mm::Handle;
using mm::OSErr;

inline constexpr OSErr resNotFound = -192;
inline constexpr OSErr resFNotFound = -193;
inline constexpr OSErr mapReadErr = -199;

// Opens the file at `path` on top of the chain and makes it current; -1 when
// it cannot be read (ResError -193) or is damaged (-199).
int16_t OpenResFile(const std::string& path);
// The same for a file image held in memory (copied).
int16_t OpenResImage(std::span<const uint8_t> image);
void CloseResFile(int16_t refNum);
void UseResFile(int16_t refNum);
int16_t CurResFile();
OSErr ResError();

Handle GetResource(ResType type, int16_t id);
Handle Get1Resource(ResType type, int16_t id);
Handle GetNamedResource(ResType type, std::string_view name);
Handle Get1NamedResource(ResType type, std::string_view name);
int16_t CountResources(ResType type);
int16_t Count1Resources(ResType type);
// The index-th (from 1) resource of the type, in the order of the files in
// the chain and of the entries in each file.
Handle GetIndResource(ResType type, int16_t index);
Handle Get1IndResource(ResType type, int16_t index);

void DetachResource(Handle h);
void ReleaseResource(Handle h);
// The type, id and name of a resource handle; ResError -192 for a handle
// that is not one.
void GetResInfo(Handle h, int16_t* id, ResType* type, std::string* name);

// Byte-order converters: resources of a type with a converter pass through
// it when they are loaded, with their bytes, length and whether they are
// already in host order (never here: files hold them big-endian). A
// converter that answers an error fails the loading with that code (the
// handle stays unloaded); nil removes the type's converter.
using ResourceFlipper = OSErr (*)(ResType type, int16_t id, uint8_t* data, int32_t length, bool inHostOrder);
void SetResourceFlipper(ResType type, ResourceFlipper flipper);

// Item `index` (from 1) of the 'STR#' list `id` searched through the chain;
// empty when the list or the item does not exist or the list is damaged.
std::string GetIndString(int16_t id, int16_t index);
// The text of the 'STR ' resource `id`; empty when absent.
std::string GetString(int16_t id);

} // namespace res
