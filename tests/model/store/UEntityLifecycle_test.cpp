// Entities in a real database: the life-cycle edge cases of plain,
// identified and owning entities with the rows the sqlite3 program lists
// after every operation, the change broadcast to views and receivers, and a
// refused deletion broadcast that leaves every record of the deletion
// stored.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "EntityTestKinds.h"
#include "UEntity.h"
#include "UEntityView.h"
#include "UFailure.h"

namespace {

using namespace entitytest;

// Builds the line a receiver logs for a change that carries its entity: Event("r", "EINS", 7)
// gives "r EINS 7". Changes known by id alone are logged with " (no entity)" after it, so this
// helper doesn't fit them.
std::string Event(const std::string& who, const char* event, int32_t id)
{
    return who + " " + event + " " + std::to_string(id);
}

// Three records are kept side by side: the stored rows read from outside, the broadcasts heard by
// receiver "r" in fEvents, and the calls reaching a fake list in fListLog. A test compares them to
// see that one operation did the same thing everywhere. The members are public because the cases
// of the table below reach them through a fixture reference.
class EntityLifecycle : public ::testing::Test {
public:
    void SetUp() override
    {
        // The expected rows are read by this program, so without it the tests are skipped rather
        // than failed. TearDown still runs after a skip and then resets two empty pointers, which
        // does nothing.
        if (!storetest::HaveSqlite3Program())
            GTEST_SKIP() << "the sqlite3 program is not installed";
        fDatabase = std::make_unique<EntityDatabase>();
        ASSERT_TRUE(fDatabase->Ready()) << fDatabase->Error();
        fReceiver = std::make_unique<ReceiverRegistration>("r", &fEvents);
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp: the receiver goes while the database still
        // stands.
        fReceiver.reset();
        fDatabase.reset();
    }

    // Makes a new, unsaved thing that already has its id, because PrepareNew draws it. The caller
    // holds the creation use and gives it back with ReleaseEntity. The value is set last and
    // reaches the database only with a Save.
    TThing* NewThing(TEntityList* list = nullptr, int32_t value = 0)
    {
        auto* thing = new TThing();
        // Lets a test see that the thing was freed, by looking its address up in the set.
        thing->fFreed = &fFreed;
        thing->IThing(list);
        thing->PrepareNew();
        thing->fValue = value;
        return thing;
    }
    // Makes an unsaved owner and puts the given number of new parts into its list. With withParts
    // false the owner has no owned lists, so parts must then be 0, as the loop asks for
    // owner->Parts(). The owner is released by the caller, the parts through ReleaseParts.
    TOwner* NewOwner(TEntityList* list, int parts, bool withParts = true)
    {
        auto* owner = new TOwner();
        owner->IOwner(list, &fListLog, withParts);
        owner->PrepareNew();
        for (int i = 0; i < parts; ++i) {
            auto* part = new TPart();
            part->IPart(owner->Parts());
            part->PrepareNew();
            // Puts the part into the owner's list by hand, as nothing has been saved yet that
            // could announce it.
            owner->Parts()->EntityAdded(part, false, false);
            // Kept in creation order, so fParts[0] is the first part in the list and the expected
            // event orders can be written by index.
            fParts.push_back(part);
        }
        return owner;
    }
    void ReleaseParts()
    {
        // Gives back the creation use the test holds on each part. A use held by the owner's list
        // is separate from it.
        for (TPart* part : fParts)
            ReleaseEntity(part);
        // The table test runs its cases on one fixture, and PartRowsOf counts whatever is in here,
        // so released parts must not stay for the next case.
        fParts.clear();
    }
    // Id and value of every thing, id and owner of every part, as the
    // sqlite3 program reads them.
    std::vector<std::string> Things() { return fDatabase->Rows("Things", 2, 8); }
    std::vector<std::string> Owners() { return fDatabase->Rows("Owners", 2, 4); }
    std::vector<std::string> Parts() { return fDatabase->Rows("Parts", 2, 8); }
    // The 12 bytes from offset 2 are the three 4-byte numbers of a link record: user, kind and
    // entity id, as the deletion test below writes them at 2, 6 and 10.
    std::vector<std::string> Links() { return fDatabase->Rows("MenuLinks", 2, 12); }
    static std::vector<std::string> Sorted(std::vector<std::string> rows)
    {
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // The rows expected when each part in fParts is stored under this owner. It takes all of
    // fParts, so it holds only while a test has one owner with parts. Sorting removes the
    // influence of the order in which the parts were saved.
    std::vector<std::string> PartRowsOf(TOwner* owner)
    {
        std::vector<std::string> rows;
        for (TPart* part : fParts)
            rows.push_back(Hex32(part->fID) + Hex32(owner->fID));
        return Sorted(rows);
    }

    std::unique_ptr<EntityDatabase> fDatabase;
    std::unique_ptr<ReceiverRegistration> fReceiver;
    std::vector<std::string> fEvents;
    std::vector<std::string> fListLog;
    // Addresses of freed things. They are only compared, never followed.
    std::set<TEntity*> fFreed;
    // Parts made by NewOwner in creation order, until ReleaseParts gives them back.
    std::vector<TPart*> fParts;
};

// Runs a table of small scenarios one after another, each named in the failure output through
// SCOPED_TRACE.
TEST_F(EntityLifecycle, EdgeCasesOfEntitiesAndOwningEntities)
{
    using Rows = std::vector<std::string>;
    struct Case {
        const char* name;
        // The case gets the fixture as an argument because its lambda captures nothing.
        std::function<void(EntityLifecycle& t)> run;
    };
    const std::vector<Case> cases = {
        {"a new entity released unsaved touches no record",
         [](EntityLifecycle& t) {
             TThing* thing = t.NewThing();
             EXPECT_TRUE(thing->IsNew());
             ReleaseEntity(thing);
             // The pointer is dangling by now and serves only as a key into the set.
             EXPECT_TRUE(t.fFreed.count(thing));
             EXPECT_EQ(t.Things(), Rows{});
             EXPECT_EQ(t.fEvents, std::vector<std::string>{});
         }},
        {"a first save inserts, a second updates, a delete removes",
         [](EntityLifecycle& t) {
             auto list = NewFakeList(kThing, true, &t.fListLog);
             // Bound to the list, so that saves and the deletion are reported to the list as well
             // as to the receivers.
             TThing* thing = t.NewThing(list.get(), 5);
             thing->Save(nullptr, 0);
             EXPECT_FALSE(thing->IsNew());
             EXPECT_EQ(t.Things(), Rows{Hex32(thing->fID) + Hex32(5)});
             thing->fValue = 6;
             // The second argument of Save is handed on to the list: 0 in the first save and 3
             // here come back as "at 0" and "at 3" in its log.
             thing->Save(nullptr, 3);
             EXPECT_EQ(t.Things(), Rows{Hex32(thing->fID) + Hex32(6)});
             thing->Delete();
             EXPECT_EQ(t.Things(), Rows{});
             // Deleting removes the record but not the object: the test still holds its use, so
             // the id can be read until ReleaseEntity.
             const std::string id = std::to_string(thing->fID);
             EXPECT_EQ(t.fListLog, (std::vector<std::string>{"TSTE changed " + id + " at 0",
                                                            "TSTE changed " + id + " at 3", "TSTE removed " + id}));
             // The receiver hears one event per operation, and an insert and an update are told
             // apart here, while the list logs both as "changed".
             EXPECT_EQ(t.fEvents, (std::vector<std::string>{Event("r", "EINS", thing->fID),
                                                           Event("r", "EUPD", thing->fID),
                                                           Event("r", "EDEL", thing->fID)}));
             ReleaseEntity(thing);
         }},
        {"a stored entity reads its record by id; a missing id fails with 101",
         [](EntityLifecycle& t) {
             TThing* stored = t.NewThing(nullptr, 42);
             stored->fName = "Miete";
             stored->Save(nullptr, 0);
             const int32_t id = stored->fID;
             // The writing object is gone before the reading one is made, so the value and name
             // checked below come from the record.
             ReleaseEntity(stored);
             auto* read = new TThing();
             read->IThing(nullptr, id);
             read->Read(0);
             EXPECT_EQ(read->fValue, 42);
             EXPECT_EQ(read->fName, "Miete");
             // Only one thing is stored in this case's database, so an id 1000 higher has no
             // record.
             read->SetID(id + 1000);
             EXPECT_EQ(storetest::FailureOf([&] { read->Read(0); }).error, 101);
             ReleaseEntity(read);
             // The failed read has neither added nor altered a row.
             EXPECT_EQ(t.Things(), Rows{Hex32(id) + Hex32(42)});
         }},
        {"DefersInsert makes Save of a new entity an update",
         [](EntityLifecycle& t) {
             TThing* stored = t.NewThing(nullptr, 1);
             stored->Save(nullptr, 0);
             const int32_t id = stored->fID;
             ReleaseEntity(stored);
             // Drops the insert event of the first save, so that the check below sees the
             // deferring save alone.
             t.fEvents.clear();
             auto* deferring = new TThing();
             deferring->IThing(nullptr, id);
             deferring->fDefers = true;
             // The object now counts as new although its id names a stored record. That is the
             // state in which Save has to choose between insert and update, and fDefers decides
             // for the update.
             deferring->SetNewTag(gUsedEntities->NextNewTag(kThing));
             deferring->fValue = 2;
             deferring->Save(nullptr, 0);
             // Still a single row, its value changed from 1 to 2: the record was rewritten and no
             // second one was added.
             EXPECT_EQ(t.Things(), Rows{Hex32(id) + Hex32(2)});
             EXPECT_EQ(t.fEvents, std::vector<std::string>{Event("r", "EUPD", id)});
             ReleaseEntity(deferring);
         }},
        {"deleting a new entity that its list never showed only broadcasts",
         [](EntityLifecycle& t) {
             // The false is what differs from the list of the save case above, and with it the
             // list hears nothing of the deletion.
             auto list = NewFakeList(kThing, false, &t.fListLog);
             TThing* thing = t.NewThing(list.get());
             thing->Delete();
             EXPECT_EQ(t.fListLog, std::vector<std::string>{});
             EXPECT_EQ(t.Things(), Rows{});
             // Receivers are told even though no record ever existed, so a receiver can't take
             // EDEL as proof of a stored row.
             EXPECT_EQ(t.fEvents, std::vector<std::string>{Event("r", "EDEL", thing->fID)});
             ReleaseEntity(thing);
         }},
        {"two ever-identified entities get two ids in increasing order",
         [](EntityLifecycle& t) {
             TThing* first = t.NewThing();
             TThing* second = t.NewThing();
             EXPECT_LT(first->fID, second->fID);
             // Copied out, because the entity is released before the comparison.
             const int32_t drawn = second->fID;
             ReleaseEntity(first);
             ReleaseEntity(second);
             // Neither of the first two was saved, and both are gone. The higher id shows that a
             // drawn number is used up even when its entity never reaches the database.
             TThing* third = t.NewThing();
             EXPECT_GT(third->fID, drawn) << "an id is never handed out twice";
             ReleaseEntity(third);
         }},
        {"an owning entity saves its owned entities with it and deletes them last to first, then itself",
         [](EntityLifecycle& t) {
             TOwner* owner = t.NewOwner(nullptr, 3);
             owner->fName = "Buchung";
             // One call on the owner stores four records: its own and one for each of the three
             // parts.
             owner->Save(nullptr, 0);
             EXPECT_EQ(t.Owners(), Rows{Hex32(owner->fID)});
             EXPECT_EQ(t.Parts(), t.PartRowsOf(owner));
             // Saved from last to first: their inserts come in that order.
             EXPECT_EQ(t.fEvents, (std::vector<std::string>{
                                      Event("r", "EINS", owner->fID), Event("r", "EINS", t.fParts[2]->fID),
                                      Event("r", "EINS", t.fParts[1]->fID), Event("r", "EINS", t.fParts[0]->fID)}));
             // Separates the deletion's events from those of the save, since both orders are
             // checked.
             t.fEvents.clear();
             owner->Delete();
             // The parts go in the order 2, 1, 0 as they did when saved, but the owner now comes
             // last instead of first. So no part's record outlives the owner's at any step.
             EXPECT_EQ(t.fEvents, (std::vector<std::string>{
                                      Event("r", "EDEL", t.fParts[2]->fID), Event("r", "EDEL", t.fParts[1]->fID),
                                      Event("r", "EDEL", t.fParts[0]->fID), Event("r", "EDEL", owner->fID)}));
             EXPECT_EQ(t.Owners(), Rows{});
             EXPECT_EQ(t.Parts(), Rows{});
             ReleaseEntity(owner);
             t.ReleaseParts();
         }},
        {"an owning entity without owned lists saves and deletes like a plain one",
         [](EntityLifecycle& t) {
             TOwner* owner = t.NewOwner(nullptr, 0, false);
             owner->Save(nullptr, 0);
             EXPECT_EQ(t.Owners(), Rows{Hex32(owner->fID)});
             owner->Delete();
             EXPECT_EQ(t.Owners(), Rows{});
             EXPECT_EQ(t.fEvents, (std::vector<std::string>{Event("r", "EINS", owner->fID),
                                                           Event("r", "EDEL", owner->fID)}));
             // With no owned lists at all, asking for the list of a kind is a failure, not a null
             // result.
             EXPECT_EQ(storetest::FailureOf([&] { owner->FindOwnedList(kPart); }).error, -108);
             ReleaseEntity(owner);
         }},
        {"read-only entities change nothing",
         [](EntityLifecycle& t) {
             // Everything is stored while still writable, because a read-only entity couldn't be
             // saved in the first place.
             TThing* thing = t.NewThing(nullptr, 3);
             thing->Save(nullptr, 0);
             TOwner* owner = t.NewOwner(nullptr, 2);
             owner->Save(nullptr, 0);
             // The rows before the attempts. Comparing with them catches changed values as well as
             // missing or added records.
             const Rows things = t.Things(), owners = t.Owners(), parts = t.Parts();
             t.fEvents.clear();
             thing->SetReadOnly(true);
             owner->SetReadOnly(true);
             // A different value, so that an update getting through would show as a changed row
             // and not as an identical rewrite.
             thing->fValue = 4;
             thing->Save(nullptr, 0);
             thing->Update(nullptr, 0);
             thing->Insert(1);
             thing->Delete();
             owner->Save(nullptr, 0);
             owner->Delete();
             // Called on its own too, so that the parts' rows are checked against it without
             // relying on what Delete does.
             owner->DeleteOwned();
             EXPECT_EQ(t.Things(), things);
             EXPECT_EQ(t.Owners(), owners);
             EXPECT_EQ(t.Parts(), parts);
             EXPECT_EQ(t.fEvents, std::vector<std::string>{});
             ReleaseEntity(thing);
             ReleaseEntity(owner);
             t.ReleaseParts();
         }},
        {"AcquireOwnedList then ReleaseOwnedList keeps the owner's use count",
         [](EntityLifecycle& t) {
             TOwner* owner = t.NewOwner(nullptr, 1);
             // Only differences from this number matter, so the case doesn't depend on how many
             // uses a fresh owner has.
             const int32_t uses = UsesOf(owner);
             TEntityList* parts = owner->AcquireOwnedList(kPart);
             EXPECT_EQ(parts, owner->Parts());
             // Whoever acquires an owned list holds a use on its owner until the matching
             // ReleaseOwnedList. Without that call the owner would keep one use too many.
             EXPECT_EQ(UsesOf(owner), uses + 1);
             // A part finds its owner through the list it sits in.
             EXPECT_EQ(t.fParts[0]->GetListOwner(false), owner);
             owner->ReleaseOwnedList(parts);
             EXPECT_EQ(UsesOf(owner), uses);
             EXPECT_EQ(storetest::FailureOf([&] { owner->AcquireOwnedList(kThing); }).error, -108);
             // The failed call for a kind the owner doesn't own left no use behind, so there is
             // nothing to release after it.
             EXPECT_EQ(UsesOf(owner), uses);
             ReleaseEntity(owner);
             // The owner's lists went with it; its parts no longer name it.
             t.ReleaseParts();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on a database of its own.
        fDatabase.reset();
        // The old database is closed before this one is made, so two never exist at once. The
        // receiver from SetUp stays registered over all cases.
        fDatabase = std::make_unique<EntityDatabase>();
        ASSERT_TRUE(fDatabase->Ready()) << fDatabase->Error();
        // Emptied, not replaced: the receiver holds a pointer to this very vector. fParts isn't
        // cleared here, so a case that makes parts has to call ReleaseParts itself.
        fEvents.clear();
        fListLog.clear();
        c.run(*this);
        // A fatal assertion inside a called function leaves only that function, so the loop has to
        // ask for it and stop.
        if (HasFatalFailure())
            return;
    }
}

// ---- broadcasts

class TRecordingEditView : public TEntityView {
    MA_DECLARE_CLASS(TRecordingEditView)
public:
    // Only logs, without calling the base class, so the view needs no entity or content to take
    // part.
    void EntityChanged(uint32_t event, TEntity*, uint32_t, int32_t id) override
    {
        fLog->push_back(ChangeText(fName, event, id));
    }
    std::string fName;
    // Set before the view is registered, as EntityChanged writes through it.
    std::vector<std::string>* fLog = nullptr;
};
MA_DEFINE_CLASS(TRecordingEditView, TEntityView)

class TRecordingGridView : public TEntityTextGridView {
    MA_DECLARE_CLASS(TRecordingGridView)
public:
    // Same as in the edit view, but for a grid, which is the type a list can have as its own list
    // view.
    void EntityChanged(uint32_t event, TEntity*, uint32_t, int32_t id) override
    {
        fLog->push_back(ChangeText(fName, event, id));
    }
    std::string fName;
    std::vector<std::string>* fLog = nullptr;
};
MA_DEFINE_CLASS(TRecordingGridView, TEntityTextGridView)

TEST_F(EntityLifecycle, ChangesReachTheViewsThenTheReceiversButNotTheOwnerListsView)
{
    // The fixture's receiver would otherwise stay registered, and the check below that the
    // receiver list is gone could not hold.
    fReceiver.reset();
    std::vector<std::string> log;
    auto* grid = new TRecordingGridView();
    grid->fName = "grid";
    grid->fLog = &log;
    auto* editor = new TRecordingEditView();
    editor->fName = "editor";
    editor->fLog = &log;
    auto* ownView = new TRecordingGridView();
    ownView->fName = "own list";
    ownView->fLog = &log;
    TCTreeDatabase& database = fDatabase->Database();
    // The order of registration is the order in which the views appear in the log: grid, own list,
    // editor.
    database.RegisterWindow(grid);
    database.RegisterWindow(ownView);
    database.RegisterWindow(editor);
    auto list = NewFakeList(kThing, true, &fListLog);
    // Makes ownView the view of the thing's own list. Broadcasts that carry an entity of this list
    // pass over it.
    list->fListView = ownView;
    {
        // Both registrations end with this block, which is what the check on fReceivers after it
        // relies on.
        ReceiverRegistration first("first", &log);
        ReceiverRegistration second("second", &log);
        TThing* thing = NewThing(list.get(), 1);
        thing->Save(nullptr, 0);
        thing->fValue = 2;
        thing->Save(nullptr, 0);
        thing->Delete();
        std::vector<std::string> expected;
        // Three events for four hearers give twelve lines, event by event: the two other views
        // first, then the receivers as registered. "own list" appears in none of them.
        for (const char* event : {"EINS", "EUPD", "EDEL"})
            for (const char* who : {"grid", "editor", "first", "second"})
                expected.push_back(Event(who, event, thing->fID));
        EXPECT_EQ(log, expected);

        // Known by kind and id alone (from an update record), the change
        // reaches every view, the own list's view among them.
        log.clear();
        // Names a kind and an id, with no entity object. Without an entity there is no owning list
        // whose view could be left out.
        const TEntityUpdateRecord record{kEntityUpdated, kThing, 77};
        mm::Handle block = mm::NewHandleFromBytes(&record, sizeof record);
        gEntityMessenger->ReceiveUpdate(block, 0, 0x58585858, 0, 0);
        gEntityMessenger->ReceiveUpdate(nullptr, 0, kUpdateRecordKind, 0, 0);
        EXPECT_EQ(log, std::vector<std::string>{}) << "another kind, or no block, does nothing";
        gEntityMessenger->ReceiveUpdate(block, 0, kUpdateRecordKind, 0, 0);
        // The block still belongs to the caller after ReceiveUpdate, so it is disposed of here,
        // once.
        mm::DisposeHandle(block);
        EXPECT_EQ(log, (std::vector<std::string>{"grid EUPD 77", "own list EUPD 77", "editor EUPD 77",
                                                 "first EUPD 77 (no entity)", "second EUPD 77 (no entity)"}));
        // Sending without a block is reported by a result code, while receiving without one is
        // silently ignored.
        EXPECT_EQ(gEntityMessenger->SendUpdate(nullptr, kUpdateRecordKind, nullptr), -50);

        // A receiver registered twice hears every change twice.
        log.clear();
        // The second registration is appended, not merged, so the order becomes first, second,
        // first.
        gEntityMessenger->RegisterReceiver(first.Get(), true);
        gEntityMessenger->Notify(kEntityInserted, nullptr, kThing, 5);
        EXPECT_EQ(log, (std::vector<std::string>{"grid EINS 5", "own list EINS 5", "editor EINS 5",
                                                 "first EINS 5 (no entity)", "second EINS 5 (no entity)",
                                                 "first EINS 5 (no entity)"}));
        // Takes back the extra registration before the one held by first ends with the block.
        gEntityMessenger->RegisterReceiver(first.Get(), false);
        ReleaseEntity(thing);
    }
    EXPECT_EQ(gEntityMessenger->fReceivers, nullptr) << "the last receiver gone, the list is gone";
    // Registering nothing must not create a list again.
    gEntityMessenger->RegisterReceiver(nullptr, true);
    EXPECT_EQ(gEntityMessenger->fReceivers, nullptr);
    // The list lets go of the view before the view is freed below.
    list->SetListView(nullptr, false);
    // The element type is spelled out because the three pointers have different classes and a
    // plain list of them would not compile. Each view is unregistered before it is freed, so the
    // database keeps no pointer to it.
    for (TView* view : std::initializer_list<TView*>{grid, ownView, editor}) {
        database.UnregisterWindow(view);
        view->ShallowFree();
    }
}

// A messenger that goes frees each of its receivers once, also one
// registered twice.
TEST(EntityMessengerLife, FreesEachReceiverOnce)
{
    // This test has no fixture and no database, so it starts the entity unit itself.
    StartEntityUnit();
    // A messenger of its own, so that freeing it leaves the shared gEntityMessenger alone.
    auto* messenger = new TEntityMessenger();
    messenger->InitEntityMessenger();
    auto* receiver = new TRecordingMessenger();
    receiver->InitEntityMessenger();
    messenger->RegisterReceiver(receiver, true);
    messenger->RegisterReceiver(receiver, true);
    // Both registrations are kept, so a plain walk over the list would meet the same receiver
    // twice.
    EXPECT_EQ(messenger->fReceivers->fCount, 2u);
    // Frees the receiver as well, so the test must not touch it afterwards. There is no
    // expectation here: freeing it twice would show up as a memory error.
    messenger->Free();
}

// ---- a refused deletion broadcast

TEST_F(EntityLifecycle, ARefusedDeletionLeavesTheEntityItsOwnedRecordsAndItsLinkStored)
{
    auto owners = NewFakeList(kOwner, true, &fListLog);
    TOwner* owner = NewOwner(owners.get(), 2);
    owner->fInMenu = true;
    owner->Save(nullptr, 0);
    // Bytes 0 and 1 stay zero, then follow user, kind and id with 4 bytes each, which makes 14.
    std::array<uint8_t, 14> link{};
    PutInt(link.data(), 2, kMenuUser);
    PutInt(link.data(), 6, int32_t(kOwner));
    PutInt(link.data(), 10, owner->fID);
    int32_t position = 0;
    fDatabase->Database().AddRecord(kMenuLinkFile, position, link.data());
    const std::vector<std::string> owners0 = Owners(), parts0 = Parts(), links0 = Links();
    // The exact sizes make sure there is something to lose. Otherwise comparing with these rows
    // later could succeed on empty tables.
    ASSERT_EQ(owners0.size(), 1u);
    ASSERT_EQ(parts0.size(), 2u);
    ASSERT_EQ(links0.size(), 1u);

    (*fReceiver)->fFailOn = kEntityDeleted;
    (*fReceiver)->fFailType = kOwner;
    // The receiver now fails only for a deleted owner. The deletions of the parts get through
    // first, so the refusal comes when a good part of the work is already done and has to be
    // undone.
    fListLog.clear();
    const TMAException failure = storetest::FailureOf([&] { owner->Delete(); });
    EXPECT_EQ(failure.error, -4711) << "the receiver's failure reaches the caller";
    EXPECT_EQ(Owners(), owners0);
    EXPECT_EQ(Parts(), parts0);
    EXPECT_EQ(Links(), links0);
    const std::string id = std::to_string(owner->fID);
    const std::string part1 = std::to_string(fParts[0]->fID), part2 = std::to_string(fParts[1]->fID);
    // The second half mirrors the first: what was removed as part 2, part 1, owner is added again
    // as owner, part 1, part 2.
    EXPECT_EQ(fListLog, (std::vector<std::string>{"TSTO removed " + part2, "TSTO removed " + part1,
                                                  "TSTW removed " + id, "TSTW added " + id, "TSTO added " + part1,
                                                  "TSTO added " + part2}))
        << "the owner back in its owner list, its parts in theirs";
    // Positions in a list count from 1, so this is the first and only element.
    EXPECT_EQ(owners->IdentityIndexOf(owner), 1);
    EXPECT_EQ(owner->Parts()->fCount, 2u) << "the owned entities are back in their list";

    // Once the receiver lets it, the same deletion removes all four.
    (*fReceiver)->fFailOn = 0;
    // Uses the same objects as the refused attempt, which shows that they were left in a usable
    // state and not only their records.
    owner->Delete();
    EXPECT_EQ(Owners(), std::vector<std::string>{});
    EXPECT_EQ(Parts(), std::vector<std::string>{});
    EXPECT_EQ(Links(), std::vector<std::string>{});
    ReleaseEntity(owner);
    ReleaseParts();
}

// Stored together: a failure while the owned records are saved leaves
// neither the owner's new record nor any owned one.
TEST_F(EntityLifecycle, AFailedSaveOfAnOwnedEntityStoresNothingOfTheOwner)
{
    TOwner* owner = NewOwner(nullptr, 2);
    (*fReceiver)->fFailOn = kEntityInserted;
    (*fReceiver)->fFailType = kPart;
    // The owner's insert comes before those of its parts and is let through, so the failure
    // strikes when the owner's record has already been written. The empty tables show that it was
    // taken back.
    EXPECT_EQ(storetest::FailureOf([&] { owner->Save(nullptr, 0); }).error, -4711);
    EXPECT_EQ(Owners(), std::vector<std::string>{});
    EXPECT_EQ(Parts(), std::vector<std::string>{});
    // A failed save changes nothing about ownership: the test still has to release the owner and
    // its parts.
    ReleaseEntity(owner);
    ReleaseParts();
}

} // namespace
