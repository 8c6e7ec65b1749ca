// Test kinds of the id-reference lists and the entity trees.
//
// 'TSTB' bookings (file 230, 56-byte image): id @2, group @6, date @10
//   (yyyymmdd), amount @14 (double), text @22 (31 characters, Mac Roman);
//   key 231 over the id, key 232 over group and id. Fields: 1 text,
//   2 date, 3 amount, 4 group (compared as type 3), 5 id (type 9: never
//   decides).
// 'TSTN' tree nodes (file 235, 32-byte image): id @2, parent id @6, name
//   @10 (20 characters); key 236 over the id. Siblings sort by name.
#pragma once

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "EntityTestKinds.h"
#include "UHierarchicalEntityList.h"
#include "UIDReferenceList.h"
#include "UIndicator.h"

namespace sorttreetest {

using namespace entitytest;

constexpr uint32_t kBooking = 0x54535442; // 'TSTB'
constexpr uint32_t kNode = 0x5453544E;    // 'TSTN'
constexpr int16_t kBookingFile = 230, kNodeFile = 235;
// An image is two bytes longer than the recordLength in the schema below: 54 + 2 = 56 and 30 + 2 =
// 32. Change both together, or records and images no longer fit each other.
constexpr int16_t kBookingImage = 56, kNodeImage = 32;
// The first number picks the index by its place in the schema's iidx list: 1 is the key over the
// id, 2 the key over group and then id.
const TKeySpec kBookingByID{1, 4, kBookingImage, true};
const TKeySpec kBookingByGroup{2, 4, kBookingImage, true};
const TKeySpec kNodeByID{1, 4, kNodeImage, true};

inline std::string SortTreeSchema()
{
    // Entries without enclosing brackets, because SchemaResourceFile puts its extra resources
    // inside a "resources" list of its own. Segment offsets count from byte 2 of the image, so the
    // id at image byte 2 has offset 0 and the group at byte 6 has offset 4.
    return R"(
{"type": "ifil", "id": 230, "name": "Bookings", "file": 230, "recordLength": 54, "indexes": 230},
{"type": "iidx", "id": 230, "indexes": [{"segments": 2301}, {"segments": 2302}]},
{"type": "iseg", "id": 2301, "segments": [{"offset": 0, "length": 4}]},
{"type": "iseg", "id": 2302, "segments": [{"offset": 4, "length": 4}, {"offset": 0, "length": 4}]},
{"type": "ifil", "id": 235, "name": "Nodes", "file": 235, "recordLength": 30, "indexes": 235},
{"type": "iidx", "id": 235, "indexes": [{"segments": 2351}]},
{"type": "iseg", "id": 2351, "segments": [{"offset": 0, "length": 4}]})";
}

// Ids and groups below 256 keep their key bytes in numeric order.
struct BookingRow {
    int32_t id;
    int32_t group;
    int32_t date;
    double amount;
    std::string text;
};

class TBooking : public TEntity {
    MA_DECLARE_CLASS(TBooking)
public:
    // The id may stay 0 for a booking about to be filled by ReadRecord, which sets it from the
    // image.
    void IBooking(bool retain, int32_t id = 0) { IEntity(kBooking, id, nullptr, kStoredEntityTag, false, retain); }
    int16_t GetFileNo() override { return kBookingFile; }
    void GetIDKeySpec(TKeySpec& key) override { key = kBookingByID; }
    void* NewRecordBuffer() override { return NewRecordImage(kBookingImage); }
    void WriteRecord(void* image) override
    {
        auto* bytes = static_cast<uint8_t*>(image);
        // Clears what the fields below do not cover, so that a reused image carries no remains of
        // an earlier record. The first two bytes lie outside the stored fields and stay as the
        // caller left them.
        std::memset(bytes + 2, 0, kBookingImage - 2);
        // The id comes from fID, not from fRow.id, so code that fills fRow by hand must set fID as
        // well.
        PutInt(bytes, 2, fID);
        PutInt(bytes, 6, fRow.group);
        PutInt(bytes, 10, fRow.date);
        // Byte 14 is not aligned for a double, so the amount is copied bytewise instead of through
        // a double pointer. ReadRecord does the same in reverse.
        std::memcpy(bytes + 14, &fRow.amount, 8);
        PutText(bytes, 22, 31, fRow.text);
    }
    void ReadRecord(const void* image) override
    {
        const auto* bytes = static_cast<const uint8_t*>(image);
        fID = GetInt(bytes, 2);
        // The id is held twice: fID identifies the entity, while fRow.id is what BookingSortValue
        // hands to the sort. Both have to agree.
        fRow.id = fID;
        fRow.group = GetInt(bytes, 6);
        fRow.date = GetInt(bytes, 10);
        std::memcpy(&fRow.amount, bytes + 14, 8);
        fRow.text = GetText(bytes, 22, 31);
    }
    void CopyFrom(TEntity* other) override
    {
        // The other entity must be a TBooking, as the cast is unchecked. Its fRow.id comes along
        // with the row, and fID is then taken over separately.
        fRow = static_cast<TBooking*>(other)->fRow;
        fID = other->GetID();
    }
    BookingRow fRow{};
};
ENTITY_TEST_CLASS(TBooking, TEntity)

// The value slot of a booking field, as a concrete list extracts it.
inline void BookingSortValue(const BookingRow& row, int16_t field, uint8_t* slot)
{
    switch (field) {
    case 1: {
        // The slot gets a length byte and then the characters, with no terminator. The cut at 63
        // keeps the whole within 64 bytes: a text of 70 characters gives length 63, one of 5
        // characters fills 6 bytes.
        const size_t length = std::min<size_t>(row.text.size(), 63);
        slot[0] = static_cast<uint8_t>(length);
        std::memcpy(slot + 1, row.text.data(), length);
        break;
    }
    case 2:
        std::memcpy(slot, &row.date, 4);
        break;
    case 3:
        std::memcpy(slot, &row.amount, 8);
        break;
    case 4:
        std::memcpy(slot, &row.group, 4);
        break;
    default:
        // Field 5 and any unknown field land here, matching the default of BookingFieldType.
        std::memcpy(slot, &row.id, 4);
    }
}

// Tells the sort how to read the slot, so each answer must fit what BookingSortValue writes for
// the same field: a counted text, 4 bytes for date and group, 8 for the amount.
inline uint8_t BookingFieldType(int16_t field)
{
    switch (field) {
    case 1:
        return kSortValueText;
    case 2:
        return kSortValueInteger;
    case 3:
        return kSortValueDouble;
    case 4:
        return kSortValueInteger2;
    default:
        return 9;
    }
}

// A progress window without window: it counts its steps, keeps its range
// and messages, and reports a cancel from the chosen step on.
class TCountingIndicator : public TIndicatorEvtHandler {
    MA_DECLARE_CLASS(TCountingIndicator)
public:
    void StepForward(bool redraw) override
    {
        // Counted before the inherited step, so that a cancel asked for during that step already
        // takes it into account.
        ++fSteps;
        TIndicatorEvtHandler::StepForward(redraw);
    }
    // The text is recorded and not passed on to the inherited method.
    void SetMessage(const std::string& text, bool) override { fMessages.push_back(text); }
    void SetRange(int32_t value, int32_t minimum, int32_t maximum, bool redraw) override
    {
        // Of the three numbers the maximum alone is kept, one entry per call.
        fRanges.push_back(maximum);
        TIndicatorEvtHandler::SetRange(value, minimum, maximum, redraw);
    }
    // With fCancelAt at 0 nothing is ever cancelled. With 3 the answer is false after two steps
    // and true from the third on.
    bool IsCancelled() override { return fCancelAt > 0 && fSteps >= fCancelAt; }
    void CloseProgressWindow() override { ++fClosed; }
    int32_t fSteps = 0;
    int32_t fCancelAt = 0;
    int32_t fClosed = 0;
    std::vector<std::string> fMessages;
    std::vector<int32_t> fRanges;
};
ENTITY_TEST_CLASS(TCountingIndicator, TIndicatorEvtHandler)

// What the lists' progress windows did in one test.
struct IndicatorLog {
    // The count of windows and messageIDs grow when an indicator is made. The steps, closings,
    // ranges and messages arrive when it is freed, so a test reads those after the list has let go
    // of its indicator.
    int32_t opened = 0;
    std::vector<int16_t> messageIDs;
    // The one input here: a test sets it before the list opens its window, because
    // NewLoggedIndicator copies it at that moment.
    int32_t cancelAt = 0;
    int32_t steps = 0;
    int32_t closed = 0;
    std::vector<int32_t> ranges;
    std::vector<std::string> messages;
};

// Keeps the log when the indicator is freed.
class TLoggedIndicator : public TCountingIndicator {
    MA_DECLARE_CLASS(TLoggedIndicator)
public:
    void Free() override
    {
        // The counts are taken over before the inherited Free, while the members can still be
        // read. They are added, not assigned, so several indicators of one test sum up in the same
        // log.
        if (fLog) {
            fLog->steps += fSteps;
            fLog->closed += fClosed;
            fLog->ranges.insert(fLog->ranges.end(), fRanges.begin(), fRanges.end());
            fLog->messages.insert(fLog->messages.end(), fMessages.begin(), fMessages.end());
        }
        TCountingIndicator::Free();
    }
    // Borrowed: the log must outlive the indicator, which writes to it as late as in Free.
    IndicatorLog* fLog = nullptr;
};
ENTITY_TEST_CLASS(TLoggedIndicator, TCountingIndicator)

inline TIndicatorEvtHandler* NewLoggedIndicator(IndicatorLog* log, int16_t messageID)
{
    auto* indicator = new TLoggedIndicator();
    indicator->InitEvtHandler(nullptr);
    indicator->fLog = log;
    // Without a log the indicator still works, but it never cancels and leaves no trace.
    indicator->fCancelAt = log ? log->cancelAt : 0;
    if (log) {
        ++log->opened;
        log->messageIDs.push_back(messageID);
    }
    return indicator;
}

// Bookings by id through the register and the database. An id in
// fVanished has no entity, as for a record deleted meanwhile.
template <class Base>
class TBookingListOf : public Base {
public:
    TEntity* NewEntity() override
    {
        auto* booking = new TBooking();
        booking->IBooking(true);
        return booking;
    }
    TEntity* GetEntityByID(int32_t id, int16_t lockMode, int32_t& recordHandle) override
    {
        recordHandle = -1;
        // Counts every call, including those for vanished ids and for bookings already in memory.
        ++fLookups;
        // Asked before the register, so a vanished id yields nothing even while its booking is
        // still live.
        if (fVanished.count(id) != 0)
            return nullptr;
        // A live booking goes before the stored record: its unsaved values are what the list sees,
        // and neither the database nor lockMode comes into play.
        if (TEntity* live = gUsedEntities->Lookup(kBooking, id, kStoredEntityTag)) {
            recordHandle = live->fRecordHandle;
            return live;
        }
        std::array<uint8_t, kBookingImage> image{};
        // The image is the search key on the way in and the record on the way out; the id is all
        // that kBookingByID needs.
        PutInt(image.data(), 2, id);
        int32_t position = -1;
        try {
            gCurrentDatabase->ReadRecord(kBookingFile, kBookingByID, lockMode, position, image.data());
        } catch (...) {
            // Any failure of the read counts as a missing booking. The position has a variable of
            // its own, so recordHandle is still -1 here.
            return nullptr;
        }
        auto* booking = new TBooking();
        booking->IBooking(false);
        booking->ReadRecord(image.data());
        // Retained after ReadRecord, when the booking has its real id, instead of through
        // IBooking, where the id would still be 0.
        booking->Retain();
        recordHandle = position;
        return booking;
    }
    uint8_t GetFieldSortType(int16_t field) override { return BookingFieldType(field); }
    void GetSortValue(TEntity* entity, int16_t, const TSortInfo& description, uint8_t* slot) override
    {
        BookingSortValue(static_cast<TBooking*>(entity)->fRow, description.field, slot);
    }
    TIndicatorEvtHandler* NewSortIndicator(int16_t messageID) override
    {
        // Lets a test choose the inherited progress window instead of the logging one; fIndicators
        // then stays untouched.
        if (fRealIndicator)
            return Base::NewSortIndicator(messageID);
        return NewLoggedIndicator(fIndicators, messageID);
    }
    bool fRealIndicator = false;
    std::set<int32_t> fVanished;
    int32_t fLookups = 0;
    // Borrowed, and may be null when a test does not look at the progress windows.
    IndicatorLog* fIndicators = nullptr;
};

class TBookingList : public TBookingListOf<TIDReferenceList> {
    MA_DECLARE_CLASS(TBookingList)
};
ENTITY_TEST_CLASS(TBookingList, TIDReferenceList)

// The bookings of one group.
class TGroupBookingList : public TBookingListOf<TSubIDReferenceList> {
    MA_DECLARE_CLASS(TGroupBookingList)
public:
    // The key image has the size of a full booking, because the group is found at its record
    // position, byte 6.
    void NewKeyImage() override { fKeyImage = NewRecordImage(kBookingImage); }
    void SetGroup(int32_t group)
    {
        std::array<uint8_t, kBookingImage> image{};
        PutInt(image.data(), 6, group);
        SetKeyImage(image.data());
    }
};
ENTITY_TEST_CLASS(TGroupBookingList, TSubIDReferenceList)

// The bookings of the groups low … high.
class TGroupRangeBookingList : public TBookingListOf<TSubRangeIDReferenceList> {
    MA_DECLARE_CLASS(TGroupRangeBookingList)
public:
    void NewKeyImage() override { fKeyImage = NewRecordImage(kBookingImage); }
    void SetGroups(int32_t low, int32_t high)
    {
        // One buffer serves both ends, so the order matters: for SetGroups(2, 5) the start key is
        // set while byte 6 holds 2, and the end key after it was overwritten with 5. The id stays
        // 0 in both.
        std::array<uint8_t, kBookingImage> image{};
        PutInt(image.data(), 6, low);
        SetKeyImage(image.data());
        PutInt(image.data(), 6, high);
        SetEndKeyImage(image.data());
    }
};
ENTITY_TEST_CLASS(TGroupRangeBookingList, TSubRangeIDReferenceList)

inline void AddBookingRecord(const BookingRow& row)
{
    auto* booking = new TBooking();
    booking->IBooking(false);
    // WriteRecord takes the id from here; without this line the record would be stored with id 0.
    booking->fID = row.id;
    booking->fRow = row;
    std::array<uint8_t, kBookingImage> image{};
    booking->WriteRecord(image.data());
    booking->Free();
    int32_t position = 0;
    gCurrentDatabase->AddRecord(kBookingFile, position, image.data());
}

// Replaces the stored record without going through a TBooking, as if the change came from
// elsewhere. The old image carries just the id, which finds the record, so the id itself cannot be
// changed this way. The offsets must follow TBooking::WriteRecord.
inline void RewriteBookingRecord(const BookingRow& row)
{
    std::array<uint8_t, kBookingImage> old{};
    PutInt(old.data(), 2, row.id);
    std::array<uint8_t, kBookingImage> image{};
    PutInt(image.data(), 2, row.id);
    PutInt(image.data(), 6, row.group);
    PutInt(image.data(), 10, row.date);
    std::memcpy(image.data() + 14, &row.amount, 8);
    PutText(image.data(), 22, 31, row.text);
    gCurrentDatabase->RewriteRecord(kBookingFile, kBookingByID, old.data(), image.data());
}

// ---- the tree

class TNode : public TEntity {
    MA_DECLARE_CLASS(TNode)
public:
    void INode(bool retain) { IEntity(kNode, 0, nullptr, kStoredEntityTag, false, retain); }
    int16_t GetFileNo() override { return kNodeFile; }
    void GetIDKeySpec(TKeySpec& key) override { key = kNodeByID; }
    void* NewRecordBuffer() override { return NewRecordImage(kNodeImage); }
    void WriteRecord(void* image) override
    {
        auto* bytes = static_cast<uint8_t*>(image);
        std::memset(bytes + 2, 0, kNodeImage - 2);
        PutInt(bytes, 2, fID);
        PutInt(bytes, 6, fParentID);
        PutText(bytes, 10, 20, fName);
    }
    void ReadRecord(const void* image) override
    {
        const auto* bytes = static_cast<const uint8_t*>(image);
        fID = GetInt(bytes, 2);
        fParentID = GetInt(bytes, 6);
        fName = GetText(bytes, 10, 21);
    }
    void CopyFrom(TEntity* other) override
    {
        auto* node = static_cast<TNode*>(other);
        fID = node->fID;
        fParentID = node->fParentID;
        fName = node->fName;
    }
    // Every column shows the name.
    void GetColumnText(int16_t, int16_t, std::string& text) override { text = fName; }
    // A parent id of 0 puts the node at the top level, under the item that has no entity.
    int32_t fParentID = 0;
    std::string fName;
};
ENTITY_TEST_CLASS(TNode, TEntity)

// The stored node with the id, with one use for the caller; nil when none.
inline TEntity* ReadNode(int32_t id)
{
    // Id 0 stands for the root, which has no record, so the database is not asked.
    if (id == 0)
        return nullptr;
    if (TEntity* live = gUsedEntities->Lookup(kNode, id, kStoredEntityTag))
        return live;
    std::array<uint8_t, kNodeImage> image{};
    PutInt(image.data(), 2, id);
    int32_t position = -1;
    try {
        gCurrentDatabase->ReadRecord(kNodeFile, kNodeByID, 0, position, image.data());
    } catch (...) {
        return nullptr;
    }
    auto* node = new TNode();
    node->INode(false);
    node->ReadRecord(image.data());
    // This is the caller's use; as in the booking list, it is taken once ReadRecord has set the
    // id.
    node->Retain();
    return node;
}

struct StoredNode {
    int32_t id;
    int32_t parent;
    std::string name;
};

// Every stored node, in id order.
inline std::vector<StoredNode> StoredNodes()
{
    std::vector<StoredNode> nodes;
    std::array<uint8_t, kNodeImage> image{};
    gCurrentDatabase->EachRecord(
        kNodeFile, kNodeByID, 0, image.data(), true,
        [](void* record, int16_t, void* context) {
            const auto* bytes = static_cast<const uint8_t*>(record);
            // The values are copied out of the record buffer, so the result stays valid after the
            // image is gone. The lambda captures nothing and reaches the vector through the
            // context pointer.
            static_cast<std::vector<StoredNode>*>(context)->push_back(
                {GetInt(bytes, 2), GetInt(bytes, 6), GetText(bytes, 10, 21)});
            return true;
        },
        &nodes);
    return nodes;
}

// Rises in InitHierItem and falls in Free, so it returns to its earlier value once a tree has
// freed all its items; a difference shows a leaked or doubly freed item. Nothing here resets it
// between tests.
inline int32_t gLiveTreeItems = 0;

// A node of the test tree: its entity, children and count from the store.
class TNodeItem : public THierItem {
    MA_DECLARE_CLASS(TNodeItem)
public:
    void InitHierItem(int16_t level, int32_t id, TEntity* entity, THierItem* parent) override
    {
        ++gLiveTreeItems;
        THierItem::InitHierItem(level, id, entity, parent);
    }
    void Free() override
    {
        --gLiveTreeItems;
        THierItem::Free();
    }
    TEntity* LoadEntity(int32_t id) override { return ReadNode(id); }
    int16_t CountChildren() override
    {
        // Counted from the file on each call, not from loaded items. With nodes 1 (parent 0), 2
        // and 3 (both parent 1), the root item counts 1 and the item of node 1 counts 2.
        int16_t count = 0;
        for (const StoredNode& node : StoredNodes())
            if (node.parent == fID && node.id != 0)
                ++count;
        return count;
    }
    TList* NewChildList() override
    {
        std::vector<StoredNode> children;
        for (const StoredNode& node : StoredNodes())
            if (node.parent == fID)
                children.push_back(node);
        // Must order as TNodeTree::Compare does. StoredNodes delivers id order and the sort is
        // stable, so siblings of equal name stay in id order.
        std::stable_sort(children.begin(), children.end(),
                         [](const StoredNode& a, const StoredNode& b) { return a.name < b.name; });
        TList* list = NewList();
        // ReadNode prefers a live node, so the list may hold unsaved values, while its order
        // follows the stored names.
        for (const StoredNode& child : children)
            list->InsertLast(ReadNode(child.id));
        return list;
    }
};
ENTITY_TEST_CLASS(TNodeItem, THierItem)

class TNodeTree : public THierarchicalEntityList {
    MA_DECLARE_CLASS(TNodeTree)
public:
    TEntity* NewEntity() override
    {
        auto* node = new TNode();
        node->INode(true);
        return node;
    }
    void NewKeyRecord() override { fKeyRecord = NewRecordImage(kNodeImage); }
    THierItem* NewItem(TEntity* entity, THierItem* parent, int16_t level) override
    {
        auto* item = new TNodeItem();
        // An item without entity gets id 0 and so becomes the root: its children are the nodes
        // whose parent id is 0.
        item->InitHierItem(level, entity ? entity->GetID() : 0, entity, parent);
        return item;
    }
    int32_t GetParentID(TEntity* entity) override { return static_cast<TNode*>(entity)->fParentID; }
    // Changes the entity in memory; the stored record keeps the old parent until the node is
    // written.
    void SetParentID(TEntity* entity, int32_t parentID) override { static_cast<TNode*>(entity)->fParentID = parentID; }
    int16_t Compare(TMAObject* a, TMAObject* b) override
    {
        const std::string& x = static_cast<TNode*>(a)->fName;
        const std::string& y = static_cast<TNode*>(b)->fName;
        // Names compare by character code, so "Zoo" comes before "apple". Equal names give 0,
        // whatever their ids.
        return x < y ? -1 : (y < x ? 1 : 0);
    }
};
ENTITY_TEST_CLASS(TNodeTree, THierarchicalEntityList)

inline void AddNodeRecord(const StoredNode& row)
{
    // Built by hand without a TNode, so the offsets must follow TNode::WriteRecord.
    std::array<uint8_t, kNodeImage> image{};
    PutInt(image.data(), 2, row.id);
    PutInt(image.data(), 6, row.parent);
    PutText(image.data(), 10, 20, row.name);
    int32_t position = 0;
    gCurrentDatabase->AddRecord(kNodeFile, position, image.data());
}

// Parent and name are both replaced, so the row must be complete even when one of them changes.
// The id serves as the search key and has to exist already.
inline void RewriteNodeRecord(const StoredNode& row)
{
    std::array<uint8_t, kNodeImage> old{};
    PutInt(old.data(), 2, row.id);
    std::array<uint8_t, kNodeImage> image{};
    PutInt(image.data(), 2, row.id);
    PutInt(image.data(), 6, row.parent);
    PutText(image.data(), 10, 20, row.name);
    gCurrentDatabase->RewriteRecord(kNodeFile, kNodeByID, old.data(), image.data());
}

// Removes this one record by its id. Nodes that name it as their parent stay in the file with that
// parent id.
inline void DeleteNodeRecord(int32_t id)
{
    std::array<uint8_t, kNodeImage> image{};
    PutInt(image.data(), 2, id);
    gCurrentDatabase->DeleteRecord(kNodeFile, kNodeByID, image.data());
}

} // namespace sorttreetest
