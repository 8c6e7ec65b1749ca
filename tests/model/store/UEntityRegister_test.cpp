// The entity register: random sequences of retains, releases, lookups, id
// changes and first saves checked against a model of the uses, the edge
// cases of counting uses, the new-entity tags once all of them were handed
// out, and the 'TAGs' resources read in host order.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "EntityTestKinds.h"
#include "SchemaResourceFile.h"
#include "TestFiles.h"
#include "UEntity.h"
#include "UFailure.h"
#include "UTagtextList.h"
#include "resources/ResourceManager.h"

namespace {

using namespace entitytest;

// Both type codes lie below 0x80000000, so they stay positive when the keys below cast them to
// int32_t, and every 'RNDa' entry sorts before every 'RNDb' entry.
constexpr uint32_t kKindA = 0x524E4461; // 'RNDa'
constexpr uint32_t kKindB = 0x524E4462; // 'RNDb'

// A plain entity that reports its freeing.
class TCountedEntity : public TEntity {
    MA_DECLARE_CLASS(TCountedEntity)
public:
    void Free() override
    {
        // The address is recorded before the base Free runs, while fFreed can still be read from
        // an intact object.
        if (fFreed)
            fFreed->insert(this);
        TEntity::Free();
    }
    // Not owned. Null means the freeing goes unrecorded; otherwise the set has to outlive every
    // entity that points at it.
    std::set<TEntity*>* fFreed = nullptr;
};
MA_DEFINE_CLASS(TCountedEntity, TEntity)

TCountedEntity* NewCounted(uint32_t type, int32_t id, bool asNew, std::set<TEntity*>* freed, bool retain = true)
{
    auto* entity = new TCountedEntity();
    // The allocator may hand out the address of an entity freed earlier: the
    // set holds the addresses whose last entity was freed, and this one lives.
    if (freed)
        freed->erase(entity);
    entity->fFreed = freed;
    entity->IEntity(type, id, nullptr, kStoredEntityTag, false, false);
    // The new tag is set before the first use is taken, so that use goes straight into the part
    // for new entities, which is sorted by tag.
    if (asNew)
        entity->PrepareNew();
    if (retain)
        entity->Retain();
    return entity;
}

class EntityRegister : public ::testing::Test {
protected:
    // Runs once for each suite derived from this fixture, so StartEntityUnit is called several
    // times in one process. The register is shared by all these tests, which is why each one gives
    // back every use it took.
    static void SetUpTestSuite() { StartEntityUnit(); }
};

// The model: uses per live entity. The register must hold, in each part,
// exactly these uses, sorted by (type code, id or tag), each entity's uses
// side by side.
struct UseModel {
    // The map is ordered by address, so a seed fixes the random draws but not which entity a draw
    // lands on: that also depends on where the allocator placed them.
    std::map<TEntity*, int32_t> uses;

    using Key = std::tuple<int32_t, int32_t, TEntity*>;
    // Builds one key per use, not per entity: a stored 'RNDa' entity with id 5 and three uses
    // gives three equal keys. A plain set would fold them into one and hide a wrong count.
    std::multiset<Key> Expected(bool newPart) const
    {
        std::multiset<Key> keys;
        for (const auto& [entity, count] : uses)
            if (entity->IsNew() == newPart)
                for (int32_t i = 0; i < count; ++i)
                    keys.emplace(int32_t(entity->fTypeCode), newPart ? entity->fNewTag : entity->fID, entity);
        return keys;
    }
};

// The elements of one part of the kinds under test, in order.
std::vector<std::tuple<int32_t, int32_t, TEntity*>> PartElements(TList& part, bool newPart)
{
    std::vector<std::tuple<int32_t, int32_t, TEntity*>> out;
    // List positions start at 1 and include GetSize(). Entities of other kinds are left out, so
    // whatever else the shared register holds does not disturb the comparison.
    for (int32_t i = 1; i <= part.GetSize(); ++i) {
        auto* entity = static_cast<TEntity*>(part.At(i));
        if (entity->fTypeCode == kKindA || entity->fTypeCode == kKindB)
            out.emplace_back(int32_t(entity->fTypeCode), newPart ? entity->fNewTag : entity->fID, entity);
    }
    return out;
}

// Compares the register with the model in three ways: the content of each part as a multiset, the
// order within each part, and the count that UsesOf reports. The multiset comparison ignores
// order, hence the separate walk over neighbours.
void ExpectRegisterMatches(const UseModel& model, const std::string& step)
{
    for (const bool newPart : {false, true}) {
        // The register itself is the stored part and fNewRecords the new part. The cast gives both
        // branches the type TList&, so the reference binds to the live list.
        TList& part = newPart ? static_cast<TList&>(*gUsedEntities->fNewRecords) : *gUsedEntities;
        const auto elements = PartElements(part, newPart);
        const auto expected = model.Expected(newPart);
        const std::multiset<std::tuple<int32_t, int32_t, TEntity*>> held(elements.begin(), elements.end());
        EXPECT_EQ(held, expected)
            << step << (newPart ? " (new part)" : " (stored part)");
        // Neighbours may be equal, since several uses of one entity share a key. For the run
        // check, take A B A: at i = 2 the entity differs from its neighbour B, and comparing it
        // with element 0 finds A again and fails.
        for (size_t i = 1; i < elements.size(); ++i) {
            EXPECT_LE(std::make_tuple(std::get<0>(elements[i - 1]), std::get<1>(elements[i - 1])),
                      std::make_tuple(std::get<0>(elements[i]), std::get<1>(elements[i])))
                << step << ": out of order at " << i;
            // Once a run of another entity began, an entity does not come back.
            if (std::get<2>(elements[i]) != std::get<2>(elements[i - 1]))
                for (size_t j = 0; j + 1 < i; ++j)
                    EXPECT_NE(std::get<2>(elements[j]), std::get<2>(elements[i])) << step << ": uses apart";
        }
    }
    for (const auto& [entity, count] : model.uses)
        EXPECT_EQ(UsesOf(entity), count) << step;
}

class RandomRegisterSequences : public EntityRegister, public ::testing::WithParamInterface<unsigned> {};

// Each of the 600 steps does one operation on the register and the same one on the model, then
// compares the two in full, so a failure names the very step that caused it.
TEST_P(RandomRegisterSequences, KeepTheUsesOfTheModel)
{
    std::mt19937 random(GetParam());
    UseModel model;
    std::set<TEntity*> freed;
    auto pick = [&](auto predicate) -> TEntity* {
        std::vector<TEntity*> candidates;
        for (const auto& [entity, count] : model.uses)
            if (predicate(entity))
                candidates.push_back(entity);
        // Without this check, size() - 1 would wrap round to a huge upper bound. Callers whose
        // predicate may match nothing must test for nullptr.
        if (candidates.empty())
            return nullptr;
        return candidates[std::uniform_int_distribution<size_t>(0, candidates.size() - 1)(random)];
    };
    auto anyLive = [](TEntity*) { return true; };
    // Draws until it hits an id that no live stored entity of this kind holds. It ends only while
    // one of the 81 ids from -40 to 40 is free. The narrow range makes ids of freed entities come
    // back often and mixes negative ids, zero and positive ids.
    auto freeStoredId = [&](uint32_t type) {
        for (;;) {
            const int32_t id = std::uniform_int_distribution<int32_t>(-40, 40)(random);
            bool taken = false;
            for (const auto& [entity, count] : model.uses)
                taken |= !entity->IsNew() && entity->fTypeCode == type && entity->fID == id;
            if (!taken)
                return id;
        }
    };
    for (int step = 0; step < 600; ++step) {
        const int operation = std::uniform_int_distribution<int>(0, 6)(random);
        const uint32_t type = std::uniform_int_distribution<int>(0, 1)(random) ? kKindA : kKindB;
        std::string what = "step " + std::to_string(step) + " operation " + std::to_string(operation);
        // An empty model forces a creation, so the operations that pick any live entity always
        // have one to pick.
        if (operation == 0 || model.uses.empty()) {
            const bool asNew = std::uniform_int_distribution<int>(0, 2)(random) == 0;
            TEntity* entity = NewCounted(type, asNew ? 0 : freeStoredId(type), asNew, &freed);
            model.uses[entity] = 1;
        } else if (operation == 1) {
            TEntity* entity = pick(anyLive);
            entity->Retain();
            ++model.uses[entity];
        } else if (operation == 2) {
            TEntity* entity = pick(anyLive);
            // Read before the release, because the entity may be gone afterwards. After that the
            // pointer serves only as a key and is not followed.
            const bool last = model.uses[entity] == 1;
            ReleaseEntity(entity);
            if (last) {
                model.uses.erase(entity);
                EXPECT_TRUE(freed.count(entity)) << what << ": the last release frees";
            } else {
                --model.uses[entity];
                EXPECT_FALSE(freed.count(entity)) << what;
            }
        } else if (operation == 3) {
            TEntity* entity = pick(anyLive);
            // A successful lookup adds a use, so the model counts one more. Passing both id and
            // tag lets the same call serve stored and new entities.
            TEntity* found = gUsedEntities->Lookup(entity->fTypeCode, entity->fID, entity->fNewTag);
            EXPECT_EQ(found, entity) << what;
            if (found == entity)
                ++model.uses[entity];
            EXPECT_EQ(gUsedEntities->GetLastFound(), entity) << what;
        } else if (operation == 4) {
            // The id is known to be free, so the lookup must answer nil. The comparison at the end
            // of the step also shows that the miss added no use.
            const int32_t id = freeStoredId(type);
            EXPECT_EQ(gUsedEntities->Lookup(type, id, kStoredEntityTag), nullptr) << what << ": not live";
        } else if (operation == 5) {
            // The id is drawn for the entity's own kind, not for the kind drawn at the top of the
            // step. Its present id counts as taken, so the change is always a real one.
            TEntity* entity = pick([](TEntity* e) { return !e->IsNew(); });
            if (entity)
                entity->SetID(freeStoredId(entity->fTypeCode));
        } else {
            TEntity* entity = pick([](TEntity* e) { return e->IsNew(); });
            if (entity) {
                // Kept for the lookup below, since SetNewTag overwrites it.
                const int16_t tag = entity->fNewTag;
                // The id comes first, while the entity still sorts by its tag. Changing the tag
                // first would bring it into the stored part under id 0, which another live entity
                // may hold.
                entity->SetID(freeStoredId(entity->fTypeCode));
                entity->SetNewTag(kStoredEntityTag);
                EXPECT_EQ(gUsedEntities->Lookup(entity->fTypeCode, 0, tag), nullptr) << what << ": tag gone";
            }
        }
        ExpectRegisterMatches(model, what);
        // After the first mismatch model and register have parted, so further steps would only
        // repeat the failure. The clean-up below still runs.
        if (HasFailure())
            break;
    }
    // The model supplies the number of releases. The map is left unchanged during the loop, and
    // after its last release an entity is not touched again.
    for (const auto& [entity, count] : model.uses)
        for (int32_t i = 0; i < count; ++i)
            ReleaseEntity(entity);
    EXPECT_TRUE(PartElements(*gUsedEntities, false).empty());
    EXPECT_TRUE(PartElements(*gUsedEntities->fNewRecords, true).empty());
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomRegisterSequences, ::testing::Values(1u, 7u, 42u, 2026u));

// Owner lists: random sequences of entities made for a list, moved to
// another, copied, freed, and lists freed, checked after each step against
// a model of which list each live entity names. A freed list leaves no
// entity naming it (registered or not, stored or new, copies included);
// an entity freed first leaves nothing behind for its list to touch
// (AddressSanitizer reports it otherwise).
class RandomOwnerListSequences : public EntityRegister, public ::testing::WithParamInterface<unsigned> {};

TEST_P(RandomOwnerListSequences, AFreedListLeavesNoEntityNamingIt)
{
    std::mt19937 random(GetParam());
    auto newList = [] {
        auto* list = new TEntityList();
        list->InitEntityList(kKindA, nullptr, false, false, true, 0, 0, TKeySpec{1, 4, 8, true});
        return list;
    };
    std::vector<TEntityList*> lists;
    for (int i = 0; i < 4; ++i)
        lists.push_back(newList());
    std::map<TEntity*, TEntityList*> owners; // live entity -> the list it names
    // Holds 0 for an entity that was never registered, unlike the first model, where every live
    // entity has at least one use.
    std::map<TEntity*, int32_t> uses;
    auto draw = [&](size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(random); };
    // Draws one index more than there are lists: with four lists the draw is 0 to 4, and 4 means
    // no list.
    auto anyListOrNone = [&]() -> TEntityList* {
        const size_t at = draw(lists.size() + 1);
        return at == lists.size() ? nullptr : lists[at];
    };
    // Needs at least one live entity, because draw(0) would wrap its upper bound. The first branch
    // of the step sees to that by creating one when there is none.
    auto anyEntity = [&]() -> TEntity* {
        auto it = owners.begin();
        std::advance(it, static_cast<std::ptrdiff_t>(draw(owners.size())));
        return it->first;
    };
    // Counts up and is never reused, so no two stored entities get the same id and no search for a
    // free one is needed.
    int32_t nextID = 1;
    for (int step = 0; step < 800; ++step) {
        // Values 4 and 5 both end in the last branch, so freeing a list is twice as likely as each
        // other operation.
        const int operation = static_cast<int>(draw(6));
        const std::string what = "step " + std::to_string(step) + " operation " + std::to_string(operation);
        if (operation == 0 || owners.empty()) {
            // Made for a list; a third of them new, a fifth never registered.
            const bool asNew = draw(3) == 0;
            const bool registered = draw(5) != 0;
            TEntityList* list = anyListOrNone();
            auto* entity = new TCountedEntity();
            entity->IEntity(draw(2) ? kKindA : kKindB, asNew ? 0 : nextID++, list, kStoredEntityTag, false, false);
            if (asNew)
                entity->PrepareNew();
            if (registered)
                entity->Retain();
            owners[entity] = list;
            uses[entity] = registered ? 1 : 0;
        } else if (operation == 1) {
            TEntity* entity = anyEntity();
            TEntityList* list = anyListOrNone();
            entity->SetOwnerList(list);
            owners[entity] = list;
        } else if (operation == 2) {
            // A copy names its original's list and holds one use.
            TEntity* original = anyEntity();
            if (original->IsNew())
                continue; // two live new entities of one tag are not allowed
            // The copy starts with the id of its original, so it gets an id of its own at once. It
            // holds one use even when the original was never registered.
            auto* copy = static_cast<TEntity*>(original->Clone());
            copy->SetID(nextID++);
            owners[copy] = owners[original];
            uses[copy] = 1;
        } else if (operation == 3) {
            TEntity* entity = anyEntity();
            if (uses[entity] > 1) {
                ReleaseEntity(entity);
                --uses[entity];
                continue;
            }
            // This one call ends the entity whether it holds its single use or was never
            // registered. Both maps must forget it, or a later step would pick a freed entity.
            entity->Release();
            owners.erase(entity);
            uses.erase(entity);
        } else {
            const size_t at = draw(lists.size());
            TEntityList* gone = lists[at];
            // The list is freed before the model clears its entries, so the check below shows
            // whether the entities themselves were told. A fresh list takes the same slot, which
            // keeps four lists to draw from.
            gone->Free();
            for (auto& [entity, list] : owners)
                if (list == gone)
                    list = nullptr;
            lists[at] = newList();
        }
        for (const auto& [entity, list] : owners)
            ASSERT_EQ(entity->fOwnerList, list) << what;
    }
    // All lists go before the remaining entities, so every survivor has to cope with having lost
    // its list. The model still names the old lists here, and the loop therefore compares with
    // nullptr instead.
    for (TEntityList* list : lists)
        list->Free();
    for (const auto& [entity, list] : owners) {
        EXPECT_EQ(entity->fOwnerList, nullptr) << "every list is gone";
        for (int32_t i = 1; i < uses[entity]; ++i)
            ReleaseEntity(entity);
        entity->Release();
    }
    EXPECT_TRUE(PartElements(*gUsedEntities, false).empty());
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomOwnerListSequences, ::testing::Values(3u, 11u, 156u));

// Runs a table of small cases against the shared register. An ASSERT inside a case leaves only
// that lambda, so the remaining cases still run, and uses left behind show up in the checks for
// empty parts.
TEST_F(EntityRegister, EdgeCasesOfCountingUses)
{
    struct Case {
        const char* name;
        std::function<void(std::set<TEntity*>& freed)> run;
    };
    const std::vector<Case> cases = {
        {"a lookup of a record that is not live answers nil and adds nothing",
         [](std::set<TEntity*>&) {
             const int32_t before = gUsedEntities->GetSize();
             EXPECT_EQ(gUsedEntities->Lookup(kKindA, 999, kStoredEntityTag), nullptr);
             EXPECT_EQ(gUsedEntities->Lookup(kKindA, 0, 1234), nullptr);
             EXPECT_EQ(gUsedEntities->GetSize(), before);
         }},
        {"two lookups and two releases give the count back; one more release frees",
         [](std::set<TEntity*>& freed) {
             // Creation gives one use and each lookup adds one, which makes 3. Two releases bring
             // it back to 1 and the third frees the entity.
             TEntity* entity = NewCounted(kKindA, 5, false, &freed);
             ASSERT_EQ(gUsedEntities->Lookup(kKindA, 5, kStoredEntityTag), entity);
             ASSERT_EQ(gUsedEntities->Lookup(kKindA, 5, kStoredEntityTag), entity);
             EXPECT_EQ(UsesOf(entity), 3);
             ReleaseEntity(entity);
             ReleaseEntity(entity);
             EXPECT_EQ(UsesOf(entity), 1);
             EXPECT_FALSE(freed.count(entity));
             ReleaseEntity(entity);
             EXPECT_TRUE(freed.count(entity));
         }},
        {"a first save keeps the uses and is found by id, no longer by tag",
         [](std::set<TEntity*>& freed) {
             TEntity* entity = NewCounted(kKindB, 0, true, &freed);
             entity->Retain();
             const int16_t tag = entity->fNewTag;
             entity->SetID(77);
             entity->SetNewTag(kStoredEntityTag);
             EXPECT_EQ(UsesOf(entity), 2);
             EXPECT_EQ(gUsedEntities->Lookup(kKindB, 0, tag), nullptr);
             EXPECT_EQ(gUsedEntities->Lookup(kKindB, 77, kStoredEntityTag), entity);
             // Three releases: two uses from before the save and one from the lookup by id. The
             // lookup by the old tag found nothing and added none.
             for (int i = 0; i < 3; ++i)
                 ReleaseEntity(entity);
             EXPECT_TRUE(freed.count(entity));
         }},
        {"an id change under several holders moves every use to its new place",
         [](std::set<TEntity*>& freed) {
             TEntity* low = NewCounted(kKindA, 10, false, &freed);
             TEntity* moved = NewCounted(kKindA, 5, false, &freed);
             TEntity* high = NewCounted(kKindA, 20, false, &freed);
             moved->Retain();
             moved->Retain();
             // The stored part goes from ids 5, 5, 5, 10, 20 to 10, 15, 15, 15, 20: all three uses
             // must move together past low and stop before high.
             moved->SetID(15);
             const auto elements = PartElements(*gUsedEntities, false);
             std::vector<TEntity*> order;
             for (const auto& element : elements)
                 order.push_back(std::get<2>(element));
             EXPECT_EQ(order, (std::vector<TEntity*>{low, moved, moved, moved, high}));
             EXPECT_EQ(gUsedEntities->Lookup(kKindA, 5, kStoredEntityTag), nullptr);
             EXPECT_EQ(gUsedEntities->Lookup(kKindA, 15, kStoredEntityTag), moved);
             // Four releases, because the lookup under id 15 added one to the three uses held so
             // far.
             for (int i = 0; i < 4; ++i)
                 ReleaseEntity(moved);
             ReleaseEntity(low);
             ReleaseEntity(high);
             EXPECT_EQ(freed.size(), 3u);
         }},
        {"one new tag for another keeps the count and the tag order",
         [](std::set<TEntity*>& freed) {
             TEntity* entity = NewCounted(kKindA, 0, true, &freed);
             TEntity* later = NewCounted(kKindA, 0, true, &freed);
             entity->Retain();
             // A second PrepareNew gives entity a higher tag than later has, so the expected order
             // is later, entity, entity.
             entity->PrepareNew();
             EXPECT_EQ(UsesOf(entity), 2);
             const auto elements = PartElements(*gUsedEntities->fNewRecords, true);
             ASSERT_EQ(elements.size(), 3u);
             EXPECT_EQ(std::get<2>(elements[0]), later);
             EXPECT_EQ(gUsedEntities->Lookup(kKindA, 0, entity->fNewTag), entity);
             for (int i = 0; i < 3; ++i)
                 ReleaseEntity(entity);
             ReleaseEntity(later);
             EXPECT_EQ(freed.size(), 2u);
         }},
        {"releasing an entity that was never registered frees it at once",
         [](std::set<TEntity*>& freed) {
             TEntity* entity = NewCounted(kKindB, 3, false, &freed, false);
             // True means that no use is left, which holds at once for an entity that never had
             // one. RemoveUse itself does not free it; the Release below does.
             EXPECT_TRUE(gUsedEntities->RemoveUse(entity));
             entity->Release();
             EXPECT_TRUE(freed.count(entity));
         }},
        {"releasing all entities of an empty list does nothing; of a full one one use each",
         [](std::set<TEntity*>& freed) {
             TList* list = NewList();
             ReleaseAllEntities(list);
             TEntity* entity = NewCounted(kKindB, 4, false, &freed);
             entity->Retain();
             list->InsertLast(entity);
             // Takes one use from each element, 2 down to 1 here, and leaves the elements in the
             // list. Freeing the list afterwards does not free the entity either.
             ReleaseAllEntities(list);
             EXPECT_EQ(UsesOf(entity), 1);
             EXPECT_EQ(int32_t(list->fCount), 1);
             list->Free();
             ReleaseEntity(entity);
             ReleaseEntity(nullptr);
             EXPECT_TRUE(freed.count(entity));
         }},
        {"a clone has a use of its own and is freed apart",
         [](std::set<TEntity*>& freed) {
             TEntity* entity = NewCounted(kKindA, 8, false, &freed);
             // Original and copy share kind and id 8, so the register has to tell their uses apart
             // by address. The copy also carries fFreed along, which is how its freeing reaches
             // the same set.
             auto* copy = static_cast<TEntity*>(entity->Clone());
             EXPECT_EQ(UsesOf(copy), 1);
             EXPECT_EQ(UsesOf(entity), 1);
             EXPECT_EQ(copy->fID, 8);
             ReleaseEntity(copy);
             EXPECT_TRUE(freed.count(copy));
             EXPECT_FALSE(freed.count(entity));
             ReleaseEntity(entity);
             EXPECT_TRUE(freed.count(entity));
         }},
        {"each entity of a kind is visited once, stored ones first",
         [](std::set<TEntity*>& freed) {
             TEntity* a = NewCounted(kKindA, 1, false, &freed);
             TEntity* b = NewCounted(kKindA, 2, false, &freed);
             TEntity* n = NewCounted(kKindA, 0, true, &freed);
             TEntity* other = NewCounted(kKindB, 1, false, &freed);
             // With the use from creation, a holds 3, b and n hold 2 each, and other holds 1. The
             // visit must still report each entity once and skip the other kind; the releases
             // below match these counts.
             for (TEntity* entity : {a, a, b, n})
                 entity->Retain();
             std::vector<TEntity*> visited;
             gUsedEntities->EachOfType(
                 kKindA, [](TEntity* e, void* out) { static_cast<std::vector<TEntity*>*>(out)->push_back(e); },
                 &visited);
             EXPECT_EQ(visited, (std::vector<TEntity*>{a, b, n}));
             for (TEntity* entity : {a, a, a, b, b, n, n, other})
                 ReleaseEntity(entity);
             EXPECT_EQ(freed.size(), 4u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh set for each case, so the checks on its size count only that case's entities.
        // They must be freed before it goes out of scope, as they point at it.
        std::set<TEntity*> freed;
        c.run(freed);
        EXPECT_TRUE(PartElements(*gUsedEntities, false).empty());
        EXPECT_TRUE(PartElements(*gUsedEntities->fNewRecords, true).empty());
    }
}

// Tags run from -32766 to 32767 once; then the smallest tag that no live
// new entity of the kind holds, and -108 when all 65,534 are held.
TEST_F(EntityRegister, NewTagsAfterAllWereHandedOut)
{
    // A list of its own, apart from the register, so that tens of thousands of held tags do not
    // touch the shared one.
    auto* list = new TNewRecordList();
    list->InitNewRecordList();
    std::vector<TEntity*> entities;
    EXPECT_EQ(list->NextTag(kKindA), -32766);
    // Puts the counter back, so the tag drawn just above is handed out again as the first one in
    // the loop.
    list->fTagCounter = kStoredEntityTag;
    // From -32766 to 32767 there are 65,534 tags, so the entity at index i gets the tag i - 32766.
    // Rising tags also keep the list sorted although each entity is simply added at the end.
    for (int32_t i = 0; i < 65534; ++i) {
        auto* entity = new TCountedEntity();
        entity->fTypeCode = kKindA;
        entity->fNewTag = list->NextTag(kKindA);
        list->InsertLast(entity);
        entities.push_back(entity);
    }
    EXPECT_EQ(entities.front()->fNewTag, -32766);
    EXPECT_EQ(entities.back()->fNewTag, 32767);
    EXPECT_EQ(storetest::FailureOf([&] { list->NextTag(kKindA); }).error, -108);
    EXPECT_EQ(list->NextTag(kKindB), -32766) << "another kind holds none";
    // The index is the tag plus 32766: -32000 is at 766, 5 at 32771 and 32767 at 65533. Of the
    // three gaps this leaves, the smallest tag must be offered.
    for (const int16_t tag : {int16_t(-32000), int16_t(5), int16_t(32767)})
        list->AtDelete(list->IdentityIndexOf(entities[size_t(tag + 32766)]));
    EXPECT_EQ(list->NextTag(kKindA), -32000);
    // NextTag does not reserve what it returns, so -32000 is still free here. Opening a lower gap
    // at index 0 must make the answer -32766.
    list->AtDelete(list->IdentityIndexOf(entities[0]));
    EXPECT_EQ(list->NextTag(kKindA), -32766);
    // A new entity found by its tag gets one more use.
    EXPECT_EQ(list->Lookup(kKindA, 6), entities[size_t(6 + 32766)]);
    int32_t first = 0, last = 0;
    // Both ends of the range are included, so two uses side by side give a difference of 1.
    list->GetUseRange(entities[size_t(6 + 32766)], first, last);
    EXPECT_EQ(last - first, 1);
    // The list does not own its entities. They were never retained either, so each is freed
    // directly, including the four taken out of the list above.
    list->Free();
    for (TEntity* entity : entities)
        entity->Free();
}

// ---- 'TAGs'

// With the entity unit started a 'TAGs' resource stays as stored, and the
// tag-text list reads its numbers and texts from it.
TEST(TagResources, CompiledTagsReadThroughTheTagListWithTheEntityUnitStarted)
{
    // This test has no fixture, so it starts the unit itself and does not depend on which tests
    // ran before.
    StartEntityUnit();
    testfiles::TempFolder folder;
    std::string error;
    const std::string source = storetest::WriteText(
        folder, "tags.json",
        R"({"resources": [{"type": "TAGs", "id": 2300, "tags": [[1, "Überweisung"], [12, "Lastschrift"], [300, "Ab"]]}]})");
    const std::string compiled = storetest::CompileResources(folder, {source}, error);
    ASSERT_FALSE(compiled.empty()) << error;
    const int16_t file = res::OpenResFile(compiled);
    ASSERT_GT(file, 0);
    mm::Handle tags = res::GetResource(res::MakeResType("TAGs"), 2300);
    ASSERT_NE(tags, nullptr);
    // The handle is a pointer to a pointer, hence the dereference. The text of the first entry
    // starts at byte 5: two bytes for the count, two for the entry's number and one for its
    // length.
    const auto* data = reinterpret_cast<const uint8_t*>(*tags);
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(data[1], 3) << "the count stays big-endian";
    // Ü is one Mac Roman byte: the first entry takes 2 + 1 + 11 bytes, even.
    EXPECT_EQ(data[5], 0x86) << "Ü in Mac Roman";
    // The bytes behind data must not be read after this.
    res::ReleaseResource(tags);

    auto* list = new TTagtextList();
    list->InitTagtextList();
    // The lookups below find the tags that were read, so -1 here stands for a call that did not
    // fail.
    ASSERT_EQ(storetest::FailureOf([&] { list->ReadTags(2300); }).error, -1);
    struct Case {
        const char* text; // Mac Roman
        int16_t tag;
    };
    // The literal is split after \x86 because a hex escape takes in every hex digit that follows,
    // and the b and e of the word would count as such. The cases show that letter case does not
    // matter ("AB" finds "Ab") and that an unknown text gives -1.
    for (const Case& c : {Case{"\x86" "berweisung", 1}, Case{"lastschrift", 12}, Case{"AB", 300}, Case{"Dauer", -1}})
        EXPECT_EQ(list->FindTag(c.text), c.tag) << c.text;
    std::string text;
    // The text comes back in capitals, although the resource was written with "Lastschrift".
    list->GetTagText(12, text);
    EXPECT_EQ(text, "LASTSCHRIFT");
    list->FreeAll();
    res::CloseResFile(file);
}

} // namespace
