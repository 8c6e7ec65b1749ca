/*
 * Keeps an object's fields as owned value objects in a small array sorted by field code, and falls
 * back on registered field functions for codes without a stored value. A read tries the stored
 * entries, then looks for a function from the object's own class up through its bases, binds it to
 * the object and asks it for the wanted type. A write reuses the stored value where it can, or
 * makes a new one and hands it to SetField. The function registry is shared, while each thread
 * caches its answers until a counter shows a new registration.
 */
#include "CGObjectFields.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "CachedDynamicCast.h"

using vodarur::DMYLong;

namespace {

using RegistryKey = std::pair<tGOType, tGOType>;

// A function-local static is built on first use, so registrations from static initialisers in
// other source files find a constructed map whatever order they run in.
std::map<RegistryKey, CGObjectIntegral*>& FieldFunctionRegistry()
{
    static std::map<RegistryKey, CGObjectIntegral*> registry;
    return registry;
}

struct FunctionSearch {
    tGOType field;
    CGObjectIntegral* found = nullptr;
};

// Returning true ends the walk at this class. The IterateSuperClassesTill overrides report their
// own class before their base, so a function registered for a derived class hides one for the same
// field further up.
bool FindFunctionForClass(tGOType classCode, void* user, void*& out)
{
    auto* search = static_cast<FunctionSearch*>(user);
    search->found = LookupFieldFunction(classCode, search->field);
    if (search->found != nullptr)
        out = search->found;
    return search->found != nullptr;
}

// Reads the field found by `ref` with `read`, or answers `absent`.
template <class R, class Read>
R ReadOr(const CGObjectFieldRef& ref, R absent, Read&& read)
{
    return ref ? read(*ref.get()) : absent;
}

// The smallest string capacity that holds the length (> 255: none).
int32_t StringCapacityFor(int32_t length)
{
    // Up to 31 the capacities are 3, 7, 11 and so on in steps of four: length 12 fails 3, 7 and 11
    // and gets 15. Length 32 gets 63, 64 gets 255, and 256 gets -1.
    if (length <= 31) {
        for (int32_t capacity = 3; capacity <= 31; capacity += 4)
            if (length <= capacity)
                return capacity;
    }
    if (length <= 63)
        return 63;
    if (length <= 255)
        return 255;
    return -1;
}

// Each capacity that StringCapacityFor can return needs its own case here, since one without a
// case falls to CGObjectText, the class meant for lengths above 255.
std::unique_ptr<CGObjectIntegral> NewStringFor(int32_t length)
{
    switch (StringCapacityFor(length)) {
    case 3: return std::make_unique<CGObjectString<3>>();
    case 7: return std::make_unique<CGObjectString<7>>();
    case 11: return std::make_unique<CGObjectString<11>>();
    case 15: return std::make_unique<CGObjectString<15>>();
    case 19: return std::make_unique<CGObjectString<19>>();
    case 23: return std::make_unique<CGObjectString<23>>();
    case 27: return std::make_unique<CGObjectString<27>>();
    case 31: return std::make_unique<CGObjectString<31>>();
    case 63: return std::make_unique<CGObjectString<63>>();
    case 255: return std::make_unique<CGObjectString<255>>();
    default: return std::make_unique<CGObjectText>();
    }
}

// The value classes every setter makes, without the two registry lookups
// per field that a parsed statement's millions of fields would pay; null
// for any other class, which the registry makes.
std::unique_ptr<CGObjectIntegral> NewStandardValue(tGOType valueClass)
{
    switch (valueClass) {
    case GOType("bool"): return std::make_unique<CGObjectBool>();
    case GOType("shor"): return std::make_unique<CGObjectShort>();
    case GOType("long"): return std::make_unique<CGObjectLong>();
    case GOType("lolo"): return std::make_unique<CGObjectLongLong>();
    case GOType("goty"): return std::make_unique<CGObjectGOType>();
    case GOType("poin"): return std::make_unique<CGObjectPointer>();
    case GOType("apoi"): return std::make_unique<CGObjectAutoPointer>();
    case GOType("date"): return std::make_unique<CGObjectDMYLong>();
    case GOType("doub"): return std::make_unique<CGObjectDouble>();
    default: return nullptr;
    }
}

// Counts the registrations, so that the lookup caches know when to forget.
// Constant-initialised: field functions register from static initialisers.
std::atomic<uint64_t> gFieldFunctionGeneration{0};

// The exact class by the address of its type description: hashing that is
// one multiplication where a type_index hashes the class's whole name. A
// class seen through two descriptions only gets two entries.
struct FieldFunctionCacheKey {
    const std::type_info* type;
    tGOType field;
    bool operator==(const FieldFunctionCacheKey&) const = default;
};

struct FieldFunctionCacheHash {
    std::size_t operator()(const FieldFunctionCacheKey& key) const noexcept
    {
        // Two fields of one class differ in the added term and so hash differently. Other
        // collisions are settled by the key's operator==, which compares both parts.
        return std::hash<const void*>()(key.type) * 31u + static_cast<uint32_t>(key.field);
    }
};

struct FieldFunctionCache {
    // Starts at a value the counter does not begin with, so a thread's first lookup sees a
    // mismatch and takes over the current count.
    uint64_t generation = ~uint64_t{0};
    std::unordered_map<FieldFunctionCacheKey, CGObjectIntegral*, FieldFunctionCacheHash> answers;
};

// Lets the field "clas" of a "fiel" object be read through GetClass. A value stored under "clas"
// still wins, because stored fields are looked up first.
CGObjectFieldsConstFunctionIntegral<CGObjectFields, tGOType, CGObjectGOTypeBase, GOType("goty")>
    gFieldClass(GOType("fiel"), GOType("clas"), &CGObjectFields::GetClass);

} // namespace

// The registry keeps the bare pointer and does not delete it, so the function must outlive its
// use. Registering the same class and field again replaces the earlier function. The counter moves
// only after the map is changed, so a cache that sees the new count also finds the new entry.
void RegisterFieldFunction(tGOType classCode, tGOType field, CGObjectIntegral* function)
{
    FieldFunctionRegistry()[{classCode, field}] = function;
    gFieldFunctionGeneration.fetch_add(1, std::memory_order_acq_rel);
}

// Looks at this one class only; the bases are covered by the walk in FindFieldFunction.
CGObjectIntegral* LookupFieldFunction(tGOType classCode, tGOType field)
{
    const auto& registry = FieldFunctionRegistry();
    const auto found = registry.find({classCode, field});
    return found != registry.end() ? found->second : nullptr;
}

// --- CGObjectWritable ---

tGOType CGObjectWritable::GetClass() const
{
    return GOType("writ");
}

bool CGObjectWritable::IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const
{
    return ReportClass(GOType("writ"), callback, user, out) ||
           CGObjectCharsReader::IterateSuperClassesTill(callback, user, out);
}

void CGObjectWritable::Write(CRandomAccessStream_AC&) {}

// --- CGObjectFields ---

CGObjectFields::MHasConstGObjectFields::~MHasConstGObjectFields() = default;
CGObjectFields::MHasGObjectFields::~MHasGObjectFields() = default;

CGObjectFields::~CGObjectFields()
{
    // Values one by one, so that an owning handle's release that reaches
    // back into this object finds a consistent map.
    while (!fFields.empty()) {
        auto last = std::prev(fFields.end());
        // The value leaves the map before its entry is erased, so its destructor runs only in the
        // reset below, when the entry is already gone. Working from the back also means no other
        // entries have to move.
        std::unique_ptr<CGObjectIntegral> value = std::move(last->second);
        fFields.erase(last);
        value.reset();
    }
}

tGOType CGObjectFields::GetClass() const
{
    return GOType("fiel");
}

bool CGObjectFields::IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const
{
    return ReportClass(GOType("fiel"), callback, user, out) ||
           CGObjectWritable::IterateSuperClassesTill(callback, user, out);
}

// The result is whatever the field "valu" gives as a string, either stored or computed by a field
// function; without one it is a default-constructed string.
CStr255_AC CGObjectFields::GetResult() const
{
    return GetValAsString(GOType("valu"));
}

// Makes a const and a non-const version of each getter. They differ in the lookup: the const one
// goes through GetConstField, which does not use functions that need a modifiable object, and the
// other through GetField. A missing field gives the absent value, so GetLong returns 0 both for a
// stored 0 and for no field; GetFieldType can tell them apart.
#define ZENTAVO_FIELD_GETTERS(Result, Name, absent)                                                      \
    Result CGObjectFields::Name(tGOType field) const                                                     \
    {                                                                                                    \
        return ReadOr<Result>(GetConstField(field), absent, [](CGObjectIntegral& v) { return v.Name(); }); \
    }                                                                                                    \
    Result CGObjectFields::Name(tGOType field)                                                           \
    {                                                                                                    \
        return ReadOr<Result>(GetField(field), absent, [](CGObjectIntegral& v) { return v.Name(); });      \
    }

ZENTAVO_FIELD_GETTERS(bool, GetBool, false)
ZENTAVO_FIELD_GETTERS(int16_t, GetShort, 0)
ZENTAVO_FIELD_GETTERS(int32_t, GetLong, 0)
ZENTAVO_FIELD_GETTERS(int64_t, GetLongLong, 0)
ZENTAVO_FIELD_GETTERS(CStr255_AC, GetValAsFormattedString, CStr255_AC())
ZENTAVO_FIELD_GETTERS(tGOType, GetGOType, 0)
ZENTAVO_FIELD_GETTERS(DMYLong, GetDMYLong, DMYLong())
ZENTAVO_FIELD_GETTERS(double, GetDouble, 0.0)
ZENTAVO_FIELD_GETTERS(CStr255_AC, GetValAsString, CStr255_AC())
ZENTAVO_FIELD_GETTERS(int32_t, GetStringLength, 0)
ZENTAVO_FIELD_GETTERS(std::string, GetValAsStdString, std::string())

#undef ZENTAVO_FIELD_GETTERS

void CGObjectFields::GetValAsText(tGOType field, const char*& text, int32_t& length) const
{
    // Cleared first, so a missing field leaves the caller with null and 0 and not with its old
    // values.
    text = nullptr;
    length = 0;
    if (const CGObjectFieldRef value = GetConstField(field))
        value->GetValAsText(text, length);
}

void CGObjectFields::GetValAsText(tGOType field, const char*& text, int32_t& length)
{
    text = nullptr;
    length = 0;
    if (const CGObjectFieldRef value = GetField(field))
        value->GetValAsText(text, length);
}

void CGObjectFields::EvaluateField(tGOType field)
{
    if (const CGObjectFieldRef value = GetField(field))
        value->Evaluate();
}

// Uses PeekField, so no bound object is made just to ask for a class. For a computed field the
// answer is the class of the field function.
tGOType CGObjectFields::GetFieldType(tGOType field)
{
    const CGObjectIntegral* value = PeekField(field);
    return value != nullptr ? value->GetClass() : kGOTypeNone;
}

// The class code passed here and in the setters below matters only when the field has no value
// yet. A stored value keeps its class and receives the call: after SetShort, a SetLong on the same
// field calls SetLong on the CGObjectShort.
void CGObjectFields::SetBool(tGOType field, bool value)
{
    GetFieldForSet(field, GOType("bool"))->SetBool(value);
}

void CGObjectFields::SetShort(tGOType field, int16_t value)
{
    GetFieldForSet(field, GOType("shor"))->SetShort(value);
}

void CGObjectFields::SetLong(tGOType field, int32_t value)
{
    GetFieldForSet(field, GOType("long"))->SetLong(value);
}

void CGObjectFields::SetLongLong(tGOType field, int64_t value)
{
    GetFieldForSet(field, GOType("lolo"))->SetLongLong(value);
}

void CGObjectFields::SetGOType(tGOType field, tGOType value)
{
    GetFieldForSet(field, GOType("goty"))->SetGOType(value);
}

void CGObjectFields::SetDMYLong(tGOType field, const DMYLong& value)
{
    GetFieldForSet(field, GOType("date"))->SetDMYLong(value);
}

void CGObjectFields::SetDouble(tGOType field, double value)
{
    GetFieldForSet(field, GOType("doub"))->SetDouble(value);
}

// The string class is picked by the length of the CStr255_AC copy, not by that of the original
// text.
void CGObjectFields::SetCString(tGOType field, const char* text)
{
    CStr255_AC value;
    CStr255_AC::AssignCString(value, text);
    SetString(field, value);
}

void CGObjectFields::SetString(tGOType field, const CStr255_AC& text)
{
    GetStringFieldForSet(field, text.Length())->SetVal(text);
}

// A negative length is refused before it reaches StringCapacityFor, which would answer 3 for it. A
// length of 300 has no fixed capacity and is stored as a CGObjectText.
void CGObjectFields::SetText(tGOType field, const char* text, int32_t length)
{
    if (length < 0)
        ThrowACError(ACErr::kInvalidArgument);
    GetStringFieldForSet(field, length)->SetValAsText(text, length);
}

CGObjectIntegral* CGObjectFields::FindFieldFunction(tGOType field) const
{
    // The answer depends only on the object's exact class and the field,
    // and a parse asks the same few questions for millions of objects
    // (mostly about fields nobody set), each a walk over the class chain
    // with one registry lookup per class. Answers are kept per thread, as a
    // parse runs on the thread that calls it, and dropped whenever a field
    // function is registered.
    thread_local FieldFunctionCache cache;
    // Read before the walk, so a registration that arrives during it leaves the cache marked with
    // the older count, and the next call clears it.
    const uint64_t generation = gFieldFunctionGeneration.load(std::memory_order_acquire);
    if (cache.generation != generation) {
        cache.answers.clear();
        cache.generation = generation;
    }
    const FieldFunctionCacheKey key{&typeid(*this), field};
    if (const auto found = cache.answers.find(key); found != cache.answers.end())
        return found->second;
    FunctionSearch search{field};
    void* out = nullptr;
    IterateSuperClassesTill(FindFunctionForClass, &search, out);
    // A null answer is kept too, so a field that no class provides costs the full walk only once
    // per thread, exact class and count.
    cache.answers.emplace(key, search.found);
    return search.found;
}

// A stored value hides a field function of the same code. A function that is only an
// MHasGObjectFields needs a modifiable object, so here it gives an empty reference.
CGObjectFieldRef CGObjectFields::GetConstField(tGOType field) const
{
    if (CGObjectIntegral* stored = GetStoredField(field))
        return CGObjectFieldRef(stored);
    auto* function = CachedDynamicCast<MHasConstGObjectFields>(FindFieldFunction(field));
    return function != nullptr ? CGObjectFieldRef(function->NewBound(this)) : CGObjectFieldRef();
}

// For a computed field this returns the registered function itself, which all objects of the class
// share and which is not bound to this one. It is good for asking about the function, not for
// reading this object's value.
CGObjectIntegral* CGObjectFields::PeekField(tGOType field)
{
    if (CGObjectIntegral* stored = GetStoredField(field))
        return stored;
    return FindFieldFunction(field);
}

// Like GetConstField, but as this object may be modified it also accepts an MHasGObjectFields
// function when the const kind does not match.
CGObjectFieldRef CGObjectFields::GetField(tGOType field)
{
    if (CGObjectIntegral* stored = GetStoredField(field))
        return CGObjectFieldRef(stored);
    CGObjectIntegral* function = FindFieldFunction(field);
    if (auto* constFunction = CachedDynamicCast<MHasConstGObjectFields>(function))
        return CGObjectFieldRef(constFunction->NewBound(this));
    if (auto* plainFunction = CachedDynamicCast<MHasGObjectFields>(function))
        return CGObjectFieldRef(plainFunction->NewBound(this));
    return CGObjectFieldRef();
}

CGObjectIntegral* CGObjectFields::GetStoredField(tGOType field) const
{
    const FieldMap* map = FindFieldMap();
    if (map == nullptr)
        return nullptr;
    const auto found = map->find(field);
    return found != map->end() ? found->second.get() : nullptr;
}

// Returns a value still owned by this object, so the caller must not delete it. The valueClass is
// used only when nothing is stored: first the quick standard classes, then the "tree" factory for
// the others.
CGObjectIntegral* CGObjectFields::GetFieldForSet(tGOType field, tGOType valueClass)
{
    if (CGObjectIntegral* stored = GetStoredField(field))
        return stored;
    if (std::unique_ptr<CGObjectIntegral> standard = NewStandardValue(valueClass)) {
        CGObjectIntegral* value = standard.get();
        SetField(field, standard.release());
        return value;
    }
    std::unique_ptr<CGObject> made(CreateGObject(GOType("tree"), valueClass, nullptr));
    CGObjectIntegral* value = made->AsIntegral();
    // The factory also makes objects that are not values. In that case made still owns the object
    // and frees it when the error is thrown; ownership is given up only after this check.
    if (value == nullptr)
        ThrowACBadClassError();
    made.release();
    SetField(field, value);
    return value;
}

// Takes ownership of value, which must have no other owner, this same field included.
void CGObjectFields::SetField(tGOType field, CGObjectIntegral* value)
{
    // Owned before the map is touched, so the value is freed if making room for a new entry
    // throws.
    std::unique_ptr<CGObjectIntegral> taken(value);
    std::unique_ptr<CGObjectIntegral>& slot = GetFieldMap()[field];
    // The old value goes after the new one is in place: its release may
    // read this object again.
    std::unique_ptr<CGObjectIntegral> old = std::move(slot);
    slot = std::move(taken);
    // The release may add or remove fields and so move the entries, which is why slot is not used
    // after this point.
    old.reset();
}

// Frees the value but keeps the entry with a null pointer. Reads then fall back to field functions
// as if nothing were stored, while StoredFieldCodes still lists the code. RemoveField takes the
// entry out as well.
void CGObjectFields::DeleteField(tGOType field)
{
    FieldMap& map = GetFieldMap();
    const auto found = map.find(field);
    if (found != map.end()) {
        std::unique_ptr<CGObjectIntegral> old = std::move(found->second);
        old.reset();
    }
}

void CGObjectFields::RemoveField(tGOType field)
{
    FieldMap& map = GetFieldMap();
    const auto found = map.find(field);
    if (found != map.end()) {
        std::unique_ptr<CGObjectIntegral> old = std::move(found->second);
        // Erased before the value is released, so a release that reads this object no longer finds
        // the field. The iterator is invalid from here on.
        map.erase(found);
        old.reset();
    }
}

CGObjectFields::FieldMap& CGObjectFields::GetFieldMap() const
{
    return fFields;
}

const CGObjectFields::FieldMap* CGObjectFields::FindFieldMap() const
{
    return &fFields;
}

// Codes come out in ascending order, as the map keeps its entries sorted, and include fields
// emptied by DeleteField.
std::vector<tGOType> CGObjectFields::StoredFieldCodes() const
{
    std::vector<tGOType> codes;
    if (const FieldMap* map = FindFieldMap())
        for (const auto& entry : *map)
            codes.push_back(entry.first);
    return codes;
}

// --- CGObjectFieldMap ---

namespace {

bool FieldEntryBefore(const CGObjectFieldMap::value_type& entry, tGOType field)
{
    return entry.first < field;
}

// The first entry not before the field. Most objects store a handful of
// fields, where a walk from the front beats the jumps of a binary search;
// the few with many (the purpose field holds about thirty) are searched.
template <class Iterator>
Iterator FieldEntryAtOrAfter(Iterator begin, Iterator end, tGOType field)
{
    // Eight entries are still walked and nine are searched. Both ways give the same position,
    // provided the entries are sorted by code without duplicates.
    constexpr std::ptrdiff_t kWalked = 8;
    if (end - begin > kWalked)
        return std::lower_bound(begin, end, field, FieldEntryBefore);
    while (begin != end && begin->first < field)
        ++begin;
    return begin;
}

} // namespace

CGObjectFieldMap::iterator CGObjectFieldMap::find(tGOType field)
{
    const auto found = FieldEntryAtOrAfter(fEntries.begin(), fEntries.end(), field);
    // The position found may be the end or an entry with a larger code, so both are ruled out
    // before it counts as a match.
    return found != fEntries.end() && found->first == field ? found : fEntries.end();
}

CGObjectFieldMap::const_iterator CGObjectFieldMap::find(tGOType field) const
{
    const auto found = FieldEntryAtOrAfter(fEntries.begin(), fEntries.end(), field);
    return found != fEntries.end() && found->first == field ? found : fEntries.end();
}

// Adds an entry with a null value when the field is missing, at the place that keeps the order
// find relies on. The returned reference holds only until entries are next added or removed.
std::unique_ptr<CGObjectIntegral>& CGObjectFieldMap::operator[](tGOType field)
{
    const auto found = FieldEntryAtOrAfter(fEntries.begin(), fEntries.end(), field);
    if (found != fEntries.end() && found->first == field)
        return found->second;
    // Kept as an index because the reserve calls below can move the block and invalidate the
    // iterator.
    const auto index = found - fEntries.begin();
    // Most objects of a parsed statement are sub-fields with one field: the
    // first entry gets room for itself alone, the second for the few an
    // object usually gets; past that the block doubles.
    if (fEntries.capacity() == 0)
        fEntries.reserve(1);
    else if (fEntries.size() == 1 && fEntries.capacity() == 1)
        fEntries.reserve(4);
    return fEntries.insert(fEntries.begin() + index, value_type(field, nullptr))->second;
}

// A stored value that is not a string is returned as it is and converts the text itself. A stored
// string stays if its capacity suffices, so one of 31 is kept for a length of 2.
CGObjectIntegral* CGObjectFields::GetStringFieldForSet(tGOType field, int32_t length)
{
    CGObjectIntegral* stored = GetStoredField(field);
    if (stored != nullptr) {
        auto* string = CachedDynamicCast<CGObjectStringBase>(stored);
        if (string == nullptr || !stored->IsClass(GOType("strg")))
            return stored;
        if (string->GetMaxLength() >= length)
            return stored;
    }
    // Reached with nothing stored or with a string that is too small: a capacity of 7 and a length
    // of 10 give a new CGObjectString<11>. SetField then frees the old string, so pointers to it
    // must not be kept across a set.
    std::unique_ptr<CGObjectIntegral> made = NewStringFor(length);
    CGObjectIntegral* value = made.get();
    SetField(field, made.release());
    return value;
}
