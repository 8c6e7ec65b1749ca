/*
 * Checks when reference-counted objects die, by letting each object raise a counter in its
 * destructor. The life-cycle tests run once for the plain and once for the atomic base, and use
 * Retain and Release directly as well as through CRefCountingPtr_AC. Further tests let two threads
 * compete on the atomic base and on CAtomicProperty. The counter is not owned by the objects, so
 * it must outlive them.
 */
#include "MRefCountable_AC.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <map>
#include <thread>
#include <vector>

namespace MRefCountable_AC_test {

namespace {

// Counts destructions so that a second destruction (or none) shows.
template <class Base>
class Counted : public Base {
public:
    explicit Counted(std::atomic<int>* destroyed) : fDestroyed(destroyed) {}
    ~Counted() override { ++*fDestroyed; }
    // A reference back to the object itself, released by the destructor.
    CRefCountingPtr_AC<Counted> fSelf;

private:
    // Atomic because the destructor may run on either of two competing threads.
    std::atomic<int>* fDestroyed;
};

template <class Base>
class RefCountLifeTest : public ::testing::Test {
protected:
    using Object = Counted<Base>;
    std::atomic<int> destroyed{0};
};

using Bases = ::testing::Types<MRefCountable_AC, MAtomicRefCountable_AC>;
TYPED_TEST_SUITE(RefCountLifeTest, Bases);

TYPED_TEST(RefCountLifeTest, UnadoptedObjectSurvivesReleaseAndDiesAfterRetainRelease)
{
    auto* object = new typename TestFixture::Object(&this->destroyed);
    // A new object has count 0 and no owner, and IsDeleting is already true in that state, before
    // the first Retain.
    EXPECT_TRUE(object->IsDeleting());
    // Releasing at count 0 neither destroys the object nor takes the count below 0.
    TypeParam::Release(object);
    EXPECT_EQ(this->destroyed, 0);
    EXPECT_EQ(object->GetRefCount(), 0);

    TypeParam::Retain(object);
    EXPECT_FALSE(object->IsDeleting());
    TypeParam::Retain(object);
    EXPECT_EQ(object->GetRefCount(), 2);
    TypeParam::Release(object);
    EXPECT_EQ(this->destroyed, 0);
    TypeParam::Release(object);
    EXPECT_EQ(this->destroyed, 1);
}

TYPED_TEST(RefCountLifeTest, NullIsIgnored)
{
    TypeParam::Retain(nullptr);
    TypeParam::Release(nullptr);
    CRefCountingPtr_AC<typename TestFixture::Object> empty;
    empty = nullptr;
    empty.Reset();
    EXPECT_FALSE(empty);
}

TYPED_TEST(RefCountLifeTest, DestructorReleasingAReferenceToItselfDestroysOnce)
{
    auto* object = new typename TestFixture::Object(&this->destroyed);
    TypeParam::Retain(object);
    object->fSelf = object; // count 2
    TypeParam::Release(object);
    EXPECT_EQ(this->destroyed, 0);
    // Only the self reference remains; dropping it through the pointer runs
    // the destructor, which releases that very pointer again.
    object->fSelf.Reset();
    EXPECT_EQ(this->destroyed, 1);
}

TYPED_TEST(RefCountLifeTest, SelfAssignmentKeepsObjectAlive)
{
    CRefCountingPtr_AC<typename TestFixture::Object> pointer(new typename TestFixture::Object(&this->destroyed));
    auto& alias = pointer;
    pointer = alias;
    // Assigns the raw pointer it already holds. Releasing before retaining would take the count
    // from 1 to 0 and destroy the object in the middle of the assignment.
    pointer = pointer.Get();
    EXPECT_EQ(this->destroyed, 0);
    EXPECT_EQ(pointer->GetRefCount(), 1);
    pointer.Reset();
    EXPECT_EQ(this->destroyed, 1);
}

TYPED_TEST(RefCountLifeTest, ClearedDeleteWhenUnreferencedLeavesObjectToItsOwner)
{
    auto* object = new typename TestFixture::Object(&this->destroyed);
    // From here on the count does not decide the object's life: it goes to 1 and back to 0 and the
    // object stays, so the test has to delete it itself.
    object->SetDeleteWhenUnreferenced(false);
    TypeParam::Retain(object);
    TypeParam::Release(object);
    EXPECT_EQ(this->destroyed, 0);
    EXPECT_EQ(object->GetRefCount(), 0);
    EXPECT_FALSE(object->IsDeleting());
    delete object;
    EXPECT_EQ(this->destroyed, 1);
}

TYPED_TEST(RefCountLifeTest, PointerCopiesMovesAndContainersCountReferences)
{
    using Object = typename TestFixture::Object;
    auto* object = new Object(&this->destroyed);
    {
        CRefCountingPtr_AC<Object> first(object);
        CRefCountingPtr_AC<Object> copy(first);
        EXPECT_EQ(object->GetRefCount(), 2);
        // The move takes over the reference of copy, so the count stays at 2 and copy is left
        // empty.
        CRefCountingPtr_AC<Object> moved(std::move(copy));
        EXPECT_FALSE(copy);
        EXPECT_EQ(object->GetRefCount(), 2);
        // A pointer to the base type holds a reference of its own, which makes 3.
        CRefCountingPtr_AC<TypeParam> asBase(first);
        EXPECT_EQ(object->GetRefCount(), 3);

        std::deque<CRefCountingPtr_AC<Object>> queue;
        std::map<int, CRefCountingPtr_AC<Object>> byKey;
        queue.push_back(first);
        byKey[1] = first;
        // The 3 from before plus one copy in each container.
        EXPECT_EQ(object->GetRefCount(), 5);
        queue.pop_front();
        byKey.erase(1);
        EXPECT_EQ(object->GetRefCount(), 3);

        auto* other = new Object(&this->destroyed);
        moved = other; // releases one reference of object
        EXPECT_EQ(object->GetRefCount(), 2);
        EXPECT_EQ(other->GetRefCount(), 1);
        EXPECT_TRUE(moved == other);
    }
    // Leaving the block dropped the last reference to other, held by moved, and the last two to
    // object, held by first and asBase.
    EXPECT_EQ(this->destroyed, 2);
}

TEST(AtomicRefCountTest, TwoThreadsRetainingAndReleasingLeaveCountUnchanged)
{
    std::atomic<int> destroyed{0};
    CRefCountingPtr_AC<Counted<MAtomicRefCountable_AC>> holder(new Counted<MAtomicRefCountable_AC>(&destroyed));
    auto* object = holder.Get();
    // holder keeps one reference throughout, so the count moves between 1 and 3 and no Release in
    // the loop can reach 0.
    auto work = [object] {
        for (int i = 0; i < 10000; ++i) {
            MAtomicRefCountable_AC::Retain(object);
            MAtomicRefCountable_AC::Release(object);
        }
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();
    EXPECT_EQ(object->GetRefCount(), 1);
    EXPECT_EQ(destroyed, 0);
    holder.Reset();
    EXPECT_EQ(destroyed, 1);
}

TEST(AtomicRefCountTest, LastTwoReleasesOnDifferentThreadsDestroyExactlyOnce)
{
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> destroyed{0};
        auto* object = new Counted<MAtomicRefCountable_AC>(&destroyed);
        MAtomicRefCountable_AC::Retain(object);
        // Count 2, one reference for each thread to give up.
        MAtomicRefCountable_AC::Retain(object);
        // Holds both threads back until both exist, so that their releases are likely to overlap;
        // the 200 rounds give a race more chances to show.
        std::atomic<bool> go{false};
        auto release = [&] {
            while (!go.load())
                std::this_thread::yield();
            MAtomicRefCountable_AC::Release(object);
        };
        std::thread a(release);
        std::thread b(release);
        go.store(true);
        a.join();
        b.join();
        // Read after both joins, so no thread can still be inside the destructor.
        ASSERT_EQ(destroyed, 1) << "round " << round;
    }
}

TEST(AtomicPropertyTest, ReadModifyWriteUnderItsLockIsAtomic)
{
    CAtomicProperty<int32_t> counter;
    EXPECT_EQ(counter.GetValue(), 0);
    auto work = [&counter] {
        for (int i = 0; i < 10000; ++i) {
            // The section spans the read and the write. Without it both threads could read 7 and
            // both write 8, which loses one step and ends below 20000.
            CLockedSection section(counter.GetMutex());
            counter.SetValue(counter.GetValue() + 1);
        }
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter.GetValue(), 20000);

    CAtomicProperty<bool> flag;
    EXPECT_FALSE(flag.GetValue());
    flag.SetValue(true);
    CAtomicProperty<bool> copy(flag);
    EXPECT_TRUE(copy.GetValue());
}

} // namespace

}  // namespace MRefCountable_AC_test
