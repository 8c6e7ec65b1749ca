/*
 * Numbers tree objects process-wide and resolves the numbers back, so that a caller can hold an
 * object that may be deleted meanwhile. The CGObjectPublic constructor enters the object in
 * HandleMap and the destructor removes it; relatives, searches and pointer fields pass handles,
 * which FindObject turns into a pointer or null. Parsing and mapped texts consult the installed
 * host callback when there is one, and CGOInUseMark keeps the object in the map's in-use list
 * meanwhile. The map and the callback are process state without locks.
 */
#include "CGObjectPublic.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "CachedDynamicCast.h"
#include "CCharsReaders.h"

namespace {

// The process's handles: the counter, the live objects and the in-use list.
//
// Handles only grow and are never given twice, so a handle is the place of
// its object in a table of fixed pieces: a lookup is an index, a new object
// takes the next place, and a piece whose objects are all deleted is given
// back (its place in the table stays, a pointer per piece). A parsed
// statement file makes millions of objects; this costs them 8 bytes each and
// no allocation of their own, never copies the table as a vector of millions
// would on growing, and deleting a whole tree stays linear.
class HandleMap final : public CGOHandleMapAccess {
public:
    static HandleMap& Get()
    {
        static HandleMap instance;
        return instance;
    }

    tGOHandle Enter(CGObjectPublic* object)
    {
        const tGOHandle handle = fNext;
        const std::size_t piece = PieceOf(handle);
        // Handles come in sequence, so a piece is missing only when its first handle is due: 4096
        // takes place 4095 of piece 0, and 4097 needs piece 1, place 0.
        if (piece == fPieces.size())
            fPieces.push_back(std::make_unique<Piece>());
        Piece& target = *fPieces[piece];
        target.objects[PlaceOf(handle)] = object;
        ++target.live;
        // The counter moves last: when allocating a piece throws, the handle is not used up and
        // the next Enter tries again with the same one.
        ++fNext;
        return handle;
    }
    void Remove(tGOHandle handle)
    {
        // Unknown handles and places already cleared are ignored, so `live` stays equal to the
        // number of non-null places.
        CGObjectPublic** place = Locate(handle);
        if (place == nullptr || *place == nullptr)
            return;
        *place = nullptr;
        // Enter makes a piece only when its index equals the size of fPieces, so freeing the piece
        // that fNext falls in would leave Enter a null piece to write to. With fNext at 5,
        // deleting objects 1 to 4 empties piece 0 but keeps it; with fNext at 4097 the emptied
        // piece 0 is freed.
        const std::size_t piece = PieceOf(handle);
        // A piece still being filled stays, however empty.
        if (--fPieces[piece]->live == 0 && PieceOf(fNext) != piece)
            fPieces[piece].reset();
    }
    CGObjectPublic* Find(tGOHandle handle) const
    {
        CGObjectPublic* const* place = const_cast<HandleMap*>(this)->Locate(handle);
        return place != nullptr ? *place : nullptr;
    }
    // Deleting null does nothing. A live object's destructor calls Remove, so the place needs no
    // clearing here.
    void DeleteLiveObject(tGOHandle handle) override { delete Find(handle); }
    // The smallest live handle above `after`; 0 when there is none.
    tGOHandle NextLive(tGOHandle after) const
    {
        // `after` need not be live itself, so a caller may delete the object it just got and go on
        // from the same handle.
        for (tGOHandle handle = after + 1; handle < fNext;) {
            const Piece* piece = fPieces[PieceOf(handle)].get();
            if (piece == nullptr) {
                // Skips a freed piece in one step to the first handle of the next one: from 5000,
                // in piece 1, to 2 * 4096 + 1 = 8193.
                handle = (PieceOf(handle) + 1) * kPieceSize + 1;
                continue;
            }
            if (piece->objects[PlaceOf(handle)] != nullptr)
                return handle;
            ++handle;
        }
        return 0;
    }

    // A mark lives for one call or one parse, so the list holds the objects
    // on the current call path: a handful, marked and unmarked in stack
    // order, which a vector serves without allocating per parse.
    std::vector<tGOHandle>& InUse() { return fInUse; }

private:
    static constexpr std::size_t kPieceSize = 4096;
    struct Piece {
        std::array<CGObjectPublic*, kPieceSize> objects{}; // null once deleted
        std::size_t live = 0;
    };

    // Handles count from 1.
    static std::size_t PieceOf(tGOHandle handle) { return static_cast<std::size_t>(handle - 1) / kPieceSize; }
    static std::size_t PlaceOf(tGOHandle handle) { return static_cast<std::size_t>(handle - 1) % kPieceSize; }

    CGObjectPublic** Locate(tGOHandle handle)
    {
        // Both tests must come before the index: 0 minus 1 would wrap to a huge piece number, and
        // a handle not yet given out may lie past the end of fPieces.
        if (handle == 0 || handle >= fNext)
            return nullptr;
        Piece* piece = fPieces[PieceOf(handle)].get();
        return piece != nullptr ? &piece->objects[PlaceOf(handle)] : nullptr;
    }

    // The first Get builds the map and installs it, so that values owning a handle can delete
    // through it; the destructor takes it out again before the pieces go.
    HandleMap() { SetGOHandleMapAccess(this); }
    ~HandleMap() override { SetGOHandleMapAccess(nullptr); }

    tGOHandle fNext = 1;
    std::vector<std::unique_ptr<Piece>> fPieces;
    std::vector<tGOHandle> fInUse;
};

CGOHostCallback* gHostCallback = nullptr;

// A tree node that is not a public object has no handle and answers 0, the same as no object.
tGOHandle HandleOf(const CGObjectTree* tree)
{
    const auto* object = CachedDynamicCast<const CGObjectPublic>(tree);
    return object != nullptr ? object->GetHandle() : 0;
}

// Takes the step as a callable so that it runs inside the try: a CException_AC from GetPrevious or
// GetNext becomes handle 0, while other exceptions pass through.
template <class Step>
tGOHandle HandleOfRelative(Step&& step)
{
    try {
        return HandleOf(step());
    } catch (const CException_AC&) {
        return 0; // no such child
    }
}

using PublicPointerField = CGObjectFieldsConstFunctionIntegral<CGObjectPublic, tGOHandle, CGObjectPointer, GOType("poin")>;
using PublicSearchField = CGObjectFieldsFunctionIntegral<CGObjectPublic, tGOHandle, CGObjectPointer, GOType("poin")>;
using PublicBoolField = CGObjectFieldsConstFunctionIntegral<CGObjectPublic, bool, CGObjectIntegral, GOType("bool")>;

constexpr tGOType kPubl = GOType("publ");
// Each object here ties a field code of class "publ" to the method that computes its value, so
// these values are not stored in the object.
PublicPointerField gRefCon(kPubl, GOType("refc"), &CGObjectPublic::GetHandle);
PublicPointerField gParent(kPubl, GOType("pare"), &CGObjectPublic::GetParentHandle);
PublicPointerField gFirst(kPubl, GOType("firs"), &CGObjectPublic::GetFirstChildHandle);
PublicPointerField gLast(kPubl, GOType("last"), &CGObjectPublic::GetLastChildHandle);
PublicPointerField gPrevious(kPubl, GOType("prev"), &CGObjectPublic::GetPreviousHandle);
PublicPointerField gNext(kPubl, GOType("next"), &CGObjectPublic::GetNextHandle);
PublicPointerField gMapped(kPubl, GOType("mapp"), &CGObjectPublic::GetMappedFieldsHandle);
// The two searches need the non-const field template because they write "srpc" and "srpr" while
// answering.
PublicSearchField gSearch(kPubl, GOType("srrs"), &CGObjectPublic::Search);
PublicSearchField gSearchNext(kPubl, GOType("srrp"), &CGObjectPublic::SearchNext);
PublicBoolField gExists(kPubl, GOType("exrs"), &CGObjectPublic::FieldExists);
PublicBoolField gInUse(kPubl, GOType("clai"), &CGObjectPublic::IsInUse);
PublicBoolField gUsesCallback(kPubl, GOType("usca"), &CGObjectPublic::UsesCallback);
CGObjectFieldsConstFunctionIntegral<CGObjectMappedFields, tGOHandle, CGObjectPointer, GOType("poin")>
    gSource(GOType("mapp"), GOType("srce"), &CGObjectMappedFields::GetSourceHandle);

} // namespace

CGOHostCallback::~CGOHostCallback() = default;

CGOHostCallback* SetGOHostCallback(CGOHostCallback* callback)
{
    CGOHostCallback* previous = gHostCallback;
    gHostCallback = callback;
    return previous;
}

// The base is built first, so a failure there leaves no entry in the map that no destructor would
// remove.
CGObjectPublic::CGObjectPublic(CGObjectPublic* parent) : CGObjectTree(parent), fHandle(HandleMap::Get().Enter(this)) {}

CGObjectPublic::~CGObjectPublic()
{
    // Runs before the base class destructor, so from here on FindObject answers null for this
    // handle, even while the rest of the object is being destroyed.
    HandleMap::Get().Remove(fHandle);
}

tGOType CGObjectPublic::GetClass() const
{
    return kPubl;
}

bool CGObjectPublic::IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const
{
    return ReportClass(kPubl, callback, user, out) || CGObjectTree::IterateSuperClassesTill(callback, user, out);
}

void CGObjectPublic::Parse(CRandomAccessStream_AC& input)
{
    const int32_t start = input.GetPosition();
    // Without an application to offer the text to, there is nothing to
    // read ahead, nobody to tell and nobody who could delete the object
    // meanwhile: the object parses itself. Every field and sub-field of a
    // statement comes through here.
    if (gHostCallback == nullptr) {
        CGObjectTree::Parse(input);
        return;
    }
    // One try covers the offer, the parse and the notice, so a refusal by the application in
    // NotifyHost also resets an object that parsed well.
    try {
        {
            // The inner block ends this mark before NotifyHost, which sets its own.
            CGOInUseMark inUse(*this);
            int32_t consumed = 0;
            // The text is read ahead only for an object that offers it to
            // the application; for any other CallHost takes nothing.
            if (static_cast<const CGObjectPublic&>(*this).GetBool(GOType("usca"))) {
                CCharsReaderLength upTo255(0, 255);
                const CStr255_AC text = upTo255.Read(input);
                if (const int32_t result = CallHost(text, consumed); result != 0)
                    ThrowACError(result);
                // The application says how much it took; more than it was
                // given would move the input past what it saw.
                if (consumed < 0 || consumed > text.Length())
                    ThrowACError(ACErr::kBadLength);
                // Reading ahead moved the stream, so it is set again even when nothing was taken.
                // With start 100, consumed 12 goes on at 112 and skips DoParse; consumed 0 returns
                // to 100 and DoParse reads the whole text.
                input.SetPosition(start + consumed);
            }
            if (consumed == 0)
                DoParse(input);
        }
        if (const int32_t result = NotifyHost(); result != 0)
            ThrowACError(result);
    } catch (const CException_AC&) {
        Reset();
        input.SetPosition(start);
        throw;
    }
}

tGOHandle CGObjectPublic::GetPointer(tGOType field) const
{
    const CGObjectFieldRef value = GetConstField(field);
    return value ? value->GetPointer() : 0;
}

tGOHandle CGObjectPublic::GetPointer(tGOType field)
{
    const CGObjectFieldRef value = GetField(field);
    return value ? value->GetPointer() : 0;
}

CGObjectPublic* CGObjectPublic::GetObject(tGOType field) const
{
    return FindObject(GetPointer(field));
}

CGObjectPublic* CGObjectPublic::GetObject(tGOType field)
{
    return FindObject(GetPointer(field));
}

CGObjectPublic* CGObjectPublic::GetExistingObject(tGOType field) const
{
    // An absent field, a handle of 0 and the handle of a deleted object all arrive here as null
    // and fail alike.
    CGObjectPublic* object = GetObject(field);
    if (object == nullptr)
        ThrowACMemFullError();
    return object;
}

CGObjectPublic* CGObjectPublic::GetExistingObject(tGOType field)
{
    CGObjectPublic* object = GetObject(field);
    if (object == nullptr)
        ThrowACMemFullError();
    return object;
}

void CGObjectPublic::SetPointer(tGOType field, tGOHandle handle)
{
    GetFieldForSet(field, GOType("poin"))->SetPointer(handle);
}

void CGObjectPublic::SetObject(tGOType field, const CGObjectPublic* object)
{
    SetPointer(field, object != nullptr ? object->GetHandle() : 0);
}

void CGObjectPublic::SetAutoPointer(tGOType field, tGOHandle handle)
{
    // Asks for an "apoi" value instead of "poin"; this kind of value is what makes the field own
    // the object.
    GetFieldForSet(field, GOType("apoi"))->SetPointer(handle);
}

void CGObjectPublic::SetAutoObject(tGOType field, const CGObjectPublic* object)
{
    SetAutoPointer(field, object != nullptr ? object->GetHandle() : 0);
}

tGOHandle CGObjectPublic::GetParentHandle() const
{
    return HandleOf(GetParent());
}

tGOHandle CGObjectPublic::GetFirstChildHandle() const
{
    // The count comes first, so a childless object answers 0 without asking for a child.
    return CountChildren() > 0 ? HandleOf(GetFirstChild()) : 0;
}

tGOHandle CGObjectPublic::GetLastChildHandle() const
{
    return CountChildren() > 0 ? HandleOf(GetLastChild()) : 0;
}

tGOHandle CGObjectPublic::GetPreviousHandle() const
{
    return HandleOfRelative([this] { return GetPrevious(); });
}

tGOHandle CGObjectPublic::GetNextHandle() const
{
    return HandleOfRelative([this] { return GetNext(); });
}

void CGObjectPublic::MarkInUse() const
{
    // Nested marks of one object add one entry each, and each must be taken off once.
    HandleMap::Get().InUse().push_back(fHandle);
}

void CGObjectPublic::UnmarkInUse() const
{
    UnmarkHandleInUse(fHandle);
}

void CGObjectPublic::UnmarkHandleInUse(tGOHandle handle)
{
    // Searches from the back so that the newest mark goes first. A reverse iterator's base lies
    // one past its element: for handle 5 in {5, 7, 5} the base is the end, and one before it is
    // the last 5, leaving {5, 7}. A handle without an entry changes nothing.
    auto& inUse = HandleMap::Get().InUse();
    if (const auto found = std::find(inUse.rbegin(), inUse.rend(), handle); found != inUse.rend())
        inUse.erase(found.base() - 1);
}

bool CGObjectPublic::IsInUse() const
{
    const auto& inUse = HandleMap::Get().InUse();
    return std::find(inUse.begin(), inUse.end(), fHandle) != inUse.end();
}

// Virtual, so that a class can supply a view of its own that knows more texts through
// LookupMappedValue.
CGObjectMappedFields* CGObjectPublic::NewMappedFields() const
{
    return new CGObjectMappedFields(this);
}

tGOHandle CGObjectPublic::GetMappedFieldsHandle() const
{
    // Every call, and so every read of "mapp", makes another view without parent; whoever gets the
    // handle has to delete the object.
    return NewMappedFields()->GetHandle();
}

// Shared by both searches. The class and depth come from fields set beforehand, and the result is
// stored for the next call: after a hit on 7, SearchNext passes 7 as `excluded` and can answer
// another match such as 9. Only that one handle is passed over.
tGOHandle CGObjectPublic::SearchExcluding(tGOHandle excluded)
{
    const tGOType classCode = GetGOType(GOType("srcl"));
    int16_t depth = GetShort(GOType("srdp"));
    if (depth == 0)
        depth = 1;
    CGObjectTesterFieldGOType classTester(GOType("clas"), classCode);
    CGObjectTesterNotRefCon notLast(excluded);
    CGObjectTesterDouble both(&classTester, &notLast, CGObjectTesterDouble::And);
    // No object has handle 0, so without an exclusion the class test alone is enough.
    CGObjectTester& tester = excluded != 0 ? static_cast<CGObjectTester&>(both) : classTester;
    const tGOHandle found = HandleOf(FindDescendant(tester, depth));
    // Stored even when nothing was found: "srpr" is then 0 and the next SearchNext excludes
    // nothing.
    SetGOType(GOType("srpc"), classCode);
    SetPointer(GOType("srpr"), found);
    return found;
}

tGOHandle CGObjectPublic::Search()
{
    return SearchExcluding(0);
}

tGOHandle CGObjectPublic::SearchNext()
{
    const CGObjectPublic& self = *this;
    // The last hit counts only while "srcl" is still the class it was found for; after a change
    // the search starts afresh. Without an earlier search the exclusion is 0 either way.
    const bool sameClass = self.GetGOType(GOType("srpc")) == self.GetGOType(GOType("srcl"));
    return SearchExcluding(sameClass ? self.GetPointer(GOType("srpr")) : 0);
}

bool CGObjectPublic::HasField(tGOType field) const
{
    return static_cast<bool>(GetConstField(field));
}

bool CGObjectPublic::FieldExists() const
{
    // The caller first puts the code in question into "exis" and then reads "exrs", which leads
    // here.
    return HasField(GetGOType(GOType("exis")));
}

bool CGObjectPublic::UsesCallback() const
{
    return false;
}

int32_t CGObjectPublic::NotifyHost()
{
    if (gHostCallback == nullptr || !static_cast<const CGObjectPublic&>(*this).GetBool(GOType("usca")))
        return 0;
    // The mark lets HoldsObjectInUse report this object, and the trees above it, while the
    // application runs.
    CGOInUseMark inUse(*this);
    return gHostCallback->GOObjectNotify(fHandle);
}

int32_t CGObjectPublic::CallHost(const CStr255_AC& text, int32_t& consumed)
{
    if (gHostCallback == nullptr || !static_cast<const CGObjectPublic&>(*this).GetBool(GOType("usca")))
        return 0;
    // Sets no mark itself; in Parse the mark around the call covers it.
    return gHostCallback->GOObjectCallback(fHandle, text, consumed);
}

CGObjectPublic* CGObjectPublic::FindObject(tGOHandle handle)
{
    return handle != 0 ? HandleMap::Get().Find(handle) : nullptr;
}

tGOHandle CGObjectPublic::NextLiveHandle(tGOHandle after)
{
    // Start with 0 and pass each answer back in to visit the live objects in order of creation.
    return HandleMap::Get().NextLive(after);
}

bool CGObjectPublic::HoldsObjectInUse(const CGObjectTree* tree)
{
    // A mark can outlive its object, and FindObject then answers null, so IsSelfOrAncestorOf has
    // to accept null.
    for (const tGOHandle handle : HandleMap::Get().InUse())
        if (tree->IsSelfOrAncestorOf(FindObject(handle)))
            return true;
    return false;
}

// --- CGObjectMappedFields ---

CGObjectMappedFields::CGObjectMappedFields(const CGObjectPublic* source)
    : fSource(source != nullptr ? source->GetHandle() : 0)
{
}

tGOType CGObjectMappedFields::GetClass() const
{
    return GOType("mapp");
}

bool CGObjectMappedFields::IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const
{
    return ReportClass(GOType("mapp"), callback, user, out) ||
           CGObjectPublic::IterateSuperClassesTill(callback, user, out);
}

CGObjectFields::FieldMap& CGObjectMappedFields::GetFieldMap() const
{
    // The source is looked up by handle at each access, so no reference to its map should be kept
    // beyond the source's life.
    return GetSource()->GetFieldMap();
}

const CGObjectFields::FieldMap* CGObjectMappedFields::FindFieldMap() const
{
    // Does not answer null: a missing source throws in GetSource instead.
    return &GetFieldMap();
}

CStr255_AC CGObjectMappedFields::GetValAsString(tGOType field) const
{
    return GetMappedValue(field);
}

CStr255_AC CGObjectMappedFields::GetValAsString(tGOType field)
{
    return GetMappedValue(field);
}

CGObjectPublic* CGObjectMappedFields::GetSource() const
{
    // Since handles are not reused, a deleted source cannot be mistaken for a newer object.
    CGObjectPublic* source = FindObject(fSource);
    if (source == nullptr)
        ThrowACMemFullError();
    return source;
}

tGOHandle CGObjectMappedFields::GetSourceHandle() const
{
    return fSource;
}

CStr255_AC CGObjectMappedFields::GetMappedValue(tGOType field) const
{
    // Marks the view, not the source, for as long as the lookup and the callback run.
    CGOInUseMark inUse(*this);
    CStr255_AC text;
    // The class's own texts win; the application is asked only when there is none, and it gets the
    // source's handle, not the view's.
    if (LookupMappedValue(field, text))
        return text;
    if (gHostCallback != nullptr) {
        if (const int32_t result = gHostCallback->GOGetMappedValue(fSource, field, text); result != 0)
            ThrowACError(result);
    }
    return text;
}

bool CGObjectMappedFields::LookupMappedValue(tGOType, CStr255_AC&) const
{
    return false;
}

bool CGObjectTesterNotRefCon::Test(const CGObject* object)
{
    const auto* found = CachedDynamicCast<const CGObjectPublic>(object);
    // Objects that are not public have no handle to compare and pass.
    return found == nullptr || found->GetHandle() != fHandle;
}
