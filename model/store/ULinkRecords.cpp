/*
 * Visits, deletes and stores small per-user records through gCurrentDatabase, by filling a zeroed
 * record image with the values of a key and handing it to a prefix search or delete. The database
 * and window walks take a plain function and an untyped pointer, so the caller's proc and any
 * state travel in a small struct on the stack, which the visitor casts back. Saving windows first
 * deletes the user's stored ones, then adds a record for each window accepted. The record walks
 * need gCurrentDatabase to be set, while deletes and saves return early without one.
 */
#include "ULinkRecords.h"

#include <array>
#include <cstring>
#include <exception>

#include "UApplication.h"
#include "UCTreeDatabase.h"
#include "UDatabaseApplication.h"
#include "UFailure.h"
#include "UToolboxUtilities.h"
#include "UView.h"

namespace {

constexpr int16_t kMenuLinkLength = 14;
constexpr int16_t kWindowLinkLength = 16;
constexpr int16_t kUserDataLength = 34;

template <size_t N>
void PutLinkValue(std::array<uint8_t, N>& image, size_t offset, int32_t value)
{
    // The values lie at offsets 2, 6 and 10, which are not multiples of four, so the bytes are
    // copied instead of written through a cast pointer.
    std::memcpy(image.data() + offset, &value, sizeof value);
}

int32_t LinkValueAt(const void* record, size_t offset)
{
    int32_t value;
    std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof value);
    return value;
}

// A zeroed image of the file's length with the given values at 2 (and 6),
// whose records matching the prefix of key `indexOffset` are deleted.
template <size_t N>
void DeleteLinkRecordsWith(int16_t fileNo, int16_t indexOffset, int16_t prefix, int32_t first, int32_t second)
{
    TCTreeDatabase* database = gCurrentDatabase;
    if (database == nullptr || database->IsReadOnly())
        return;
    std::array<uint8_t, N> image{};
    // The prefix length selects the layout: 4 means a key over the user id at 2, and `second` is
    // ignored; otherwise the key covers the two values at 6 and 10. DeleteLinkRecords12(7, 9) puts
    // 7 at 6 and 9 at 10 and leaves the user id zero, since that key does not include it.
    if (prefix == 4) {
        PutLinkValue(image, 2, first);
    } else {
        PutLinkValue(image, 6, first);
        PutLinkValue(image, 10, second);
    }
    database->DeleteRecordsByKey(fileNo, TKeySpec{indexOffset, prefix, int16_t(N), true}, false, image.data());
}

struct MenuWalk {
    LinkWalkIndicator* indicator;
    LinkRecordProc proc;
    void* context;
    bool started;
};

bool VisitMenuLink(void* record, int16_t, void* context)
{
    auto& walk = *static_cast<MenuWalk*>(context);
    // The range is set on the first record found, so a walk without matches leaves the indicator
    // untouched. Its maximum counts the whole file: with 50 records of which 3 match, the steps
    // end at 3 of 50.
    if (!walk.started && walk.indicator != nullptr)
        walk.indicator->SetRange(0, 0, gCurrentDatabase->RecordCount(kMenuLinkFile), true);
    walk.started = true;
    const bool goOn = walk.proc(uint32_t(LinkValueAt(record, 6)), LinkValueAt(record, 10), walk.context);
    if (walk.indicator != nullptr)
        walk.indicator->Step(1);
    return goOn;
}

struct WindowWalk {
    WindowRecordProc proc;
    void* context;
};

bool VisitWindowLink(void* record, int16_t, void* context)
{
    auto& walk = *static_cast<WindowWalk*>(context);
    walk.proc(static_cast<const uint8_t*>(record), walk.context);
    return true;
}

struct WindowSave {
    SaveWindowProc proc;
    void* context;
    bool readOnly;
    int16_t count;
};

bool SaveWindowLink(ui::WindowRef window, void* context)
{
    auto& save = *static_cast<WindowSave*>(context);
    // Counted before any test, so the ordinal is the window's place in the walk, not among the
    // stored ones: if the second of three windows is hidden, the others get 1 and 3.
    ++save.count;
    std::array<uint8_t, kWindowLinkLength> image{};
    auto* application = dynamic_cast<TApplication*>(gApplication);
    TView* view = application != nullptr ? application->GetWindowObject(window) : nullptr;
    if (view != nullptr && view->IsShown() && save.proc(window, image.data(), save.context)) {
        // Written after the proc has filled the image, so the ordinal replaces whatever the proc
        // left in the last two bytes.
        std::memcpy(image.data() + 14, &save.count, sizeof save.count);
        // On a read-only database the proc has still been called for each shown window; just the
        // storing is left out.
        if (!save.readOnly) {
            int32_t position = 0;
            gCurrentDatabase->AddRecord(kWindowLinkFile, position, image.data());
        }
    }
    return true;
}

} // namespace

void ForEachLinkRecord15(int32_t userID, uint32_t typeCode, int16_t lockMode, LinkWalkIndicator* indicator,
                         LinkRecordProc proc, void* context)
{
    std::array<uint8_t, kMenuLinkLength> image{};
    PutLinkValue(image, 2, userID);
    PutLinkValue(image, 6, int32_t(typeCode));
    MenuWalk walk{indicator, proc, context, false};
    // Eight key bytes cover user id and type code, so the entity id stays open and the walk meets
    // the user's entities of that one type.
    gCurrentDatabase->SearchGreaterEqual(kMenuLinkFile, TKeySpec{3, 8, kMenuLinkLength, true}, lockMode, image.data(),
                                         false, VisitMenuLink, &walk);
}

void DeleteUserLinkRecords15(int32_t userID)
{
    DeleteLinkRecordsWith<kMenuLinkLength>(kMenuLinkFile, 3, 4, userID, 0);
}

void EachUserLinkRecord12(WindowRecordProc proc, void* context)
{
    // The proc runs inside this block too: what it throws ends the walk quietly, and records
    // already visited stay handled.
    try {
        std::array<uint8_t, kWindowLinkLength> image{};
        PutLinkValue(image, 2, CurrentDatabaseUserID());
        WindowWalk walk{proc, context};
        gCurrentDatabase->SearchGreaterEqual(kWindowLinkFile, TKeySpec{1, 4, kWindowLinkLength, true}, 0,
                                             image.data(), true, VisitWindowLink, &walk);
    } catch (...) {
        // Windows that cannot be restored are simply not restored.
        (void)CaughtFailure(std::current_exception());
    }
}

void SaveUserLinkRecords12(SaveWindowProc proc, void* context)
{
    TCTreeDatabase* database = gCurrentDatabase;
    if (database == nullptr)
        return;
    try {
        // Deleting comes first so that windows closed since the last save do not linger. If it
        // throws, nothing is added, so new records never join a set that could not be removed.
        DeleteUserLinkRecords12(CurrentDatabaseUserID());
        WindowSave save{proc, context, database->IsReadOnly(), 0};
        ForEachWindow(SaveWindowLink, &save);
    } catch (...) {
        // Remembering windows is a convenience; a store failure must not
        // stop the close that asked for it.
        (void)CaughtFailure(std::current_exception());
    }
    // Reached after a failed save as well, because the handler above swallows the exception.
    database->RecordDeleted();
}

void DeleteLinkRecords9(int32_t value1, int32_t value2)
{
    DeleteLinkRecordsWith<kUserDataLength>(kUserDataFile, 2, 8, value1, value2);
}

void DeleteLinkRecords12(int32_t value1, int32_t value2)
{
    DeleteLinkRecordsWith<kWindowLinkLength>(kWindowLinkFile, 2, 8, value1, value2);
}

void DeleteUserLinkRecords9(int32_t userID)
{
    DeleteLinkRecordsWith<kUserDataLength>(kUserDataFile, 1, 4, userID, 0);
}

void DeleteUserLinkRecords12(int32_t userID)
{
    DeleteLinkRecordsWith<kWindowLinkLength>(kWindowLinkFile, 1, 4, userID, 0);
}
