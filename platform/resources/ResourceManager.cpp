/*
 * Keeps a chain of open resource files and hands out their entries as memory handles. Opening
 * parses a whole image into entries and makes that file current; lookups go from the current file
 * towards older ones, and the first match is copied into a handle only when asked for. A map from
 * handle to entry lets later calls identify a handle without searching. Handles belong to their
 * file until they are detached, and closing the file frees those still attached. Nearly every call
 * leaves its status in a per-thread result that ResError returns.
 */
#include "resources/ResourceManager.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace res {
namespace {

// The handle is null until the first lookup, and again after a release or detach; `entry` keeps
// the bytes as stored, so each later load starts from them.
struct LoadedEntry {
    ResourceEntry entry;
    Handle handle = nullptr; // owned by the file while it is a resource handle
};

// `entries` must not grow or be reordered once a handle is loaded, because Chain::owners points at
// its elements.
struct OpenFile {
    int16_t refNum;
    std::vector<LoadedEntry> entries;
};

struct Chain {
    // Held by pointer, so adding or removing a file does not move the others.
    std::vector<std::unique_ptr<OpenFile>> files; // oldest first, top last
    // 0 means no file is current; real numbers start at 2.
    int16_t current = 0;
    int16_t nextRefNum = 2;
    // Which entry holds each loaded handle: releasing or asking about a
    // handle must not walk every entry of every open file.
    std::unordered_map<Handle, LoadedEntry*> owners;
    // Detached handles are no longer recorded in any entry, so they are left to whoever detached
    // them.
    ~Chain() {
        for (auto& file : files)
            for (auto& loaded : file->entries)
                if (loaded.handle)
                    mm::DisposeHandle(loaded.handle);
    }
};

Chain& TheChain() {
    static Chain chain;
    return chain;
}

thread_local OSErr gResError = 0;

OSErr SetResult(OSErr err) { return gResError = err; }

// Position of the current file in the chain; files.size() when none.
size_t CurrentIndex() {
    const Chain& chain = TheChain();
    for (size_t i = 0; i < chain.files.size(); ++i)
        if (chain.files[i]->refNum == chain.current)
            return i;
    return chain.files.size();
}

// The files searched, top-down from the current one; only the current one
// when `oneFile`.
std::vector<OpenFile*> SearchOrder(bool oneFile) {
    // With files 2, 3 and 4 open and 3 current, the order is 3, 2; file 4 is newer than the
    // current one and is skipped. It is empty when no file is current.
    std::vector<OpenFile*> order;
    const size_t at = CurrentIndex();
    auto& files = TheChain().files;
    if (at == files.size())
        return order;
    // The test comes before the decrement, so the unsigned index reaches 0 and stops without
    // wrapping.
    for (size_t i = at + 1; i-- > 0;) {
        order.push_back(files[i].get());
        if (oneFile)
            break;
    }
    return order;
}

std::map<ResType, ResourceFlipper>& Flippers() {
    static std::map<ResType, ResourceFlipper> flippers;
    return flippers;
}

// Makes the handle on first use and returns the same one until it is released or detached. It is
// recorded only after the copy and the flipper have both succeeded, so a failed load leaves the
// entry as it was and can be tried again.
Handle Load(LoadedEntry& loaded) {
    if (!loaded.handle) {
        Handle handle = mm::NewHandleFromBytes(loaded.entry.data.data(), static_cast<int32_t>(loaded.entry.data.size()));
        if (!handle) {
            SetResult(mm::memFullErr);
            return nullptr;
        }
        // The flipper changes the handle's copy in place, never the stored bytes, so a reload does
        // not convert twice.
        if (auto it = Flippers().find(loaded.entry.type); it != Flippers().end()) {
            const OSErr err = it->second(loaded.entry.type, loaded.entry.id, reinterpret_cast<uint8_t*>(*handle),
                                         mm::GetHandleSize(handle), false);
            if (err != 0) {
                mm::DisposeHandle(handle);
                SetResult(err);
                return nullptr;
            }
        }
        mm::HSetState(handle, mm::kHandleResource);
        loaded.handle = handle;
        TheChain().owners[handle] = &loaded;
    }
    SetResult(0);
    return loaded.handle;
}

// Stops at the first match even if loading it fails; that error is reported and older files are
// not tried.
template <class Match>
Handle Find(bool oneFile, Match match) {
    for (OpenFile* file : SearchOrder(oneFile))
        for (LoadedEntry& loaded : file->entries)
            if (match(loaded.entry))
                return Load(loaded);
    SetResult(resNotFound);
    return nullptr;
}

// The counter runs on across files: if the current file has 2 entries of the type, index 3 is the
// first one in the next older file. This depends on Find testing each entry once and in order.
Handle FindIndexed(bool oneFile, ResType type, int16_t index) {
    int16_t seen = 0;
    return index < 1 ? (SetResult(resNotFound), nullptr)
                     : Find(oneFile, [&](const ResourceEntry& e) { return e.type == type && ++seen == index; });
}

int16_t Count(bool oneFile, ResType type) {
    size_t n = 0;
    for (OpenFile* file : SearchOrder(oneFile))
        n += static_cast<size_t>(std::count_if(file->entries.begin(), file->entries.end(),
                                               [&](const LoadedEntry& l) { return l.entry.type == type; }));
    SetResult(0);
    return static_cast<int16_t>(std::min<size_t>(n, INT16_MAX));
}

// Looks the address up without dereferencing it, so callers can use it to screen a handle before
// touching its memory. Null for nil handles and for those not attached to a file.
LoadedEntry* OwnerOf(Handle h) {
    if (!h)
        return nullptr;
    const auto& owners = TheChain().owners;
    const auto it = owners.find(h);
    return it == owners.end() ? nullptr : it->second;
}

// The image is parsed before the chain is touched, so a malformed one changes neither the open
// files nor the current one.
int16_t Open(std::span<const uint8_t> image) {
    auto entries = ReadResourceImage(image);
    if (!entries) {
        SetResult(mapReadErr);
        return -1;
    }
    Chain& chain = TheChain();
    auto file = std::make_unique<OpenFile>();
    // Numbers are not reused while the chain has a file under them.
    do {
        // After 32767 the counter goes back to 2, so a number is never negative or 0, and the loop
        // passes over those still open.
        file->refNum = chain.nextRefNum;
        chain.nextRefNum = static_cast<int16_t>(chain.nextRefNum == INT16_MAX ? 2 : chain.nextRefNum + 1);
    } while (std::any_of(chain.files.begin(), chain.files.end(), [&](auto& f) { return f->refNum == file->refNum; }));
    for (ResourceEntry& entry : *entries)
        file->entries.push_back(LoadedEntry{std::move(entry), nullptr});
    chain.current = file->refNum;
    chain.files.push_back(std::move(file));
    SetResult(0);
    return chain.current;
}

} // namespace

OSErr ResError() { return gResError; }

// Affects later loads only; handles already loaded keep their bytes. An empty flipper removes the
// entry, so Load never calls an empty function.
void SetResourceFlipper(ResType type, ResourceFlipper flipper) {
    if (flipper)
        Flippers()[type] = flipper;
    else
        Flippers().erase(type);
}

int16_t OpenResFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        SetResult(resFNotFound);
        return -1;
    }
    // One read of the whole file: a byte-wise copy costs a program's start
    // (and every test that opens the application's resources) far more.
    std::vector<uint8_t> image;
    // A stream that cannot seek takes the other branch and is read to its end.
    if (in.seekg(0, std::ios::end); in) {
        const std::streamoff size = in.tellg();
        in.seekg(0, std::ios::beg);
        if (size > 0) {
            image.resize(static_cast<size_t>(size));
            in.read(reinterpret_cast<char*>(image.data()), size);
            // Trimmed to what was really read, so a short read leaves no zero bytes that would
            // pass as file content.
            image.resize(static_cast<size_t>(in.gcount()));
        }
    } else {
        // The failed seek left the stream in an error state, in which nothing more could be read.
        in.clear();
        image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (in.bad()) {
        SetResult(resFNotFound);
        return -1;
    }
    return Open(image);
}

int16_t OpenResImage(std::span<const uint8_t> image) { return Open(image); }

void CloseResFile(int16_t refNum) {
    Chain& chain = TheChain();
    auto it = std::find_if(chain.files.begin(), chain.files.end(), [&](auto& f) { return f->refNum == refNum; });
    if (it == chain.files.end()) {
        SetResult(resFNotFound);
        return;
    }
    // The map entries must go before the file does, since they point into its entries.
    for (LoadedEntry& loaded : (*it)->entries)
        if (loaded.handle) {
            chain.owners.erase(loaded.handle);
            mm::DisposeHandle(loaded.handle);
        }
    const bool wasCurrent = chain.current == refNum;
    chain.files.erase(it);
    // Closing the current file makes the top of the chain current.
    if (wasCurrent)
        chain.current = chain.files.empty() ? 0 : chain.files.back()->refNum;
    SetResult(0);
}

void UseResFile(int16_t refNum) {
    Chain& chain = TheChain();
    if (std::none_of(chain.files.begin(), chain.files.end(), [&](auto& f) { return f->refNum == refNum; })) {
        SetResult(resFNotFound);
        return;
    }
    chain.current = refNum;
    SetResult(0);
}

int16_t CurResFile() {
    SetResult(0);
    return TheChain().current;
}

// The first match wins, so an entry in a newer file hides one with the same type and id in an
// older file.
Handle GetResource(ResType type, int16_t id) {
    return Find(false, [&](const ResourceEntry& e) { return e.type == type && e.id == id; });
}
Handle Get1Resource(ResType type, int16_t id) {
    return Find(true, [&](const ResourceEntry& e) { return e.type == type && e.id == id; });
}
// Names are compared byte for byte, and an entry without a name does not match even an empty
// string.
Handle GetNamedResource(ResType type, std::string_view name) {
    return Find(false, [&](const ResourceEntry& e) { return e.type == type && e.name && *e.name == name; });
}
Handle Get1NamedResource(ResType type, std::string_view name) {
    return Find(true, [&](const ResourceEntry& e) { return e.type == type && e.name && *e.name == name; });
}
int16_t CountResources(ResType type) { return Count(false, type); }
int16_t Count1Resources(ResType type) { return Count(true, type); }
Handle GetIndResource(ResType type, int16_t index) { return FindIndexed(false, type, index); }
Handle Get1IndResource(ResType type, int16_t index) { return FindIndexed(true, type, index); }

// Passes ownership to the caller, who must then dispose of the handle. The entry forgets it, so
// the next lookup makes a fresh copy.
void DetachResource(Handle h) {
    LoadedEntry* loaded = OwnerOf(h);
    if (!loaded) {
        SetResult(resNotFound);
        return;
    }
    mm::HSetState(h, mm::HGetState(h) & ~mm::kHandleResource);
    TheChain().owners.erase(h);
    loaded->handle = nullptr;
    SetResult(0);
}

// Frees the handle and any pointer into it, while the entry stays available for loading again. A
// detached handle is refused with resNotFound.
void ReleaseResource(Handle h) {
    LoadedEntry* loaded = OwnerOf(h);
    if (!loaded) {
        SetResult(resNotFound);
        return;
    }
    TheChain().owners.erase(h);
    mm::DisposeHandle(h);
    loaded->handle = nullptr;
    SetResult(0);
}

// Each output may be null. On failure none is written; an entry without a name gives an empty
// string.
void GetResInfo(Handle h, int16_t* id, ResType* type, std::string* name) {
    LoadedEntry* loaded = OwnerOf(h);
    if (!loaded) {
        SetResult(resNotFound);
        return;
    }
    if (id)
        *id = loaded->entry.id;
    if (type)
        *type = loaded->entry.type;
    if (name)
        *name = loaded->entry.name.value_or(std::string());
    SetResult(0);
}

// `index` counts from 1. For the bytes 00 02 01 41 02 42 43 and index 2, the walk steps from
// offset 2 over "A" to offset 4 and returns "BC".
std::string GetIndString(int16_t id, int16_t index) {
    Handle h = GetResource(MakeResType("STR#"), id);
    if (!h)
        return {};
    const auto* bytes = reinterpret_cast<const uint8_t*>(*h);
    const size_t size = static_cast<size_t>(mm::GetHandleSize(h));
    std::string text;
    // A count, then length-prefixed texts one after the other.
    if (size >= 2 && index >= 1 && index <= ((bytes[0] << 8) | bytes[1])) {
        size_t at = 2;
        for (int16_t i = 1; at < size; ++i) {
            const size_t length = bytes[at];
            // A text running past the end stops the walk, and the result stays empty.
            if (at + 1 + length > size)
                break;
            if (i == index) {
                text.assign(reinterpret_cast<const char*>(bytes + at + 1), length);
                break;
            }
            at += 1 + length;
        }
    }
    // An index out of range thus gives an empty string with result 0, whereas a missing list keeps
    // the error from GetResource.
    SetResult(0);
    return text;
}

std::string GetString(int16_t id) {
    Handle h = GetResource(MakeResType("STR "), id);
    if (!h)
        return {};
    const auto* bytes = reinterpret_cast<const uint8_t*>(*h);
    const size_t size = static_cast<size_t>(mm::GetHandleSize(h));
    // The size is tested for 0 before the length byte is read. Bytes after the text are ignored,
    // and a length beyond the data gives an empty string.
    if (size == 0 || size < 1u + bytes[0])
        return {};
    return std::string(reinterpret_cast<const char*>(bytes + 1), bytes[0]);
}

} // namespace res
