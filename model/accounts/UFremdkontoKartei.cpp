/*
 * Builds the lists over data file 30 in three orders, plus a list limited to a typed prefix. The
 * ordered lists differ only in the key they pass down to IFremdkontoKartei and in the field they
 * compare. The sub-range list turns a column and a text into two whole record images, a low and a
 * high bound, and hands them with the matching key to its base class. The list of the open window
 * is kept in one plain pointer.
 */
#include "UFremdkontoKartei.h"

#include <array>
#include <cstring>
#include <new>

#include "UFailure.h"
#include "UFremdkonto.h"
#include "UKeyedStore.h"
#include "USystemGlue.h"

MA_DEFINE_CLASS(TFremdkontoKartei, TEntityList)
MA_DEFINE_CLASS(TFremdkontoByIDNameKartei, TFremdkontoKartei)
MA_DEFINE_CLASS(TFremdkontoByNameKartei, TFremdkontoKartei)
MA_DEFINE_CLASS(TFremdkontoByBankcodeKartei, TFremdkontoKartei)
MA_DEFINE_CLASS(TFremdkontoSubRangeList, TSubRangeEntityList)

namespace {

// The list orders of file 30: key 2 the identifying name, key 3 the holder
// name, key 4 from the bank text on (only its 12 bytes order the list).
const TKeySpec kFremdkontoListByIDName{2, 32, kFremdkontoRecordLength, true};
const TKeySpec kFremdkontoListByName{3, 56, kFremdkontoRecordLength, true};
const TKeySpec kFremdkontoListByBankcode{4, 12, kFremdkontoRecordLength, true};

TFremdkontoKartei* gCurrentFremdkontoList = nullptr;

// Brings CompareStr255's int down to -1, 0 or 1, so that narrowing it to 16 bits cannot change its
// sign; 65536 would otherwise become 0.
int16_t CompareFremdkontoTexts(const std::string& a, const std::string& b)
{
    const int order = CompareStr255(a, b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// The cast is unchecked, so the lists may hold nothing but TFremdkonto; NewListedFremdkonto makes
// them so.
TFremdkonto* AsFremdkonto(TMAObject* object)
{
    return static_cast<TFremdkonto*>(object);
}

// The new account starts with id 0 and the given list as its owner list. A null from the
// non-throwing new is raised by FailNil before it is used.
TEntity* NewListedFremdkonto(TEntityList* list)
{
    auto* konto = new (std::nothrow) TFremdkonto();
    FailNil(konto);
    konto->IFremdkonto(0, list);
    return konto;
}

// Where the sub-range's text lies in the record and which key orders it.
struct FremdkontoRange {
    int32_t offset;
    int16_t width;
    const TKeySpec* key;
};

// Prefix searches: not exact, so that a record whose key merely begins with
// the bound's text lies inside the range.
const TKeySpec kFremdkontoPrefixKeyByIDName{2, 32, kFremdkontoRecordLength, false};
const TKeySpec kFremdkontoPrefixKeyByBankcode{4, 12, kFremdkontoRecordLength, false};
const TKeySpec kFremdkontoPrefixKeyByName{3, 56, kFremdkontoRecordLength, false};

bool FremdkontoRangeOf(int16_t column, FremdkontoRange& range)
{
    switch (column) {
    case kFremdkontoRangeByIDName:
        range = {6, 31, &kFremdkontoPrefixKeyByIDName};
        return true;
    case kFremdkontoRangeByBankcode:
        range = {38, 11, &kFremdkontoPrefixKeyByBankcode};
        return true;
    case kFremdkontoRangeByName:
        range = {138, 55, &kFremdkontoPrefixKeyByName};
        return true;
    default:
        return false;
    }
}

} // namespace

void TFremdkontoKartei::IFremdkontoKartei(TEntityTextGridView* listView, bool keepsEntities, const TKeySpec& key)
{
    InitEntityList(kFremdkontoType, listView, true, true, keepsEntities, kFremdkontoFile, kFremdkontoFile, key);
}

TEntity* TFremdkontoKartei::NewEntity()
{
    return NewListedFremdkonto(this);
}

void TFremdkontoByIDNameKartei::IFremdkontoByIDNameKartei(TEntityTextGridView* listView, bool keepsEntities)
{
    IFremdkontoKartei(listView, keepsEntities, kFremdkontoListByIDName);
}

int16_t TFremdkontoByIDNameKartei::Compare(TMAObject* a, TMAObject* b)
{
    return CompareFremdkontoTexts(AsFremdkonto(a)->fBezeichnung, AsFremdkonto(b)->fBezeichnung);
}

void TFremdkontoByNameKartei::IFremdkontoByNameKartei(TEntityTextGridView* listView, bool keepsEntities)
{
    IFremdkontoKartei(listView, keepsEntities, kFremdkontoListByName);
}

int16_t TFremdkontoByNameKartei::Compare(TMAObject* a, TMAObject* b)
{
    return CompareFremdkontoTexts(AsFremdkonto(a)->fInhaber, AsFremdkonto(b)->fInhaber);
}

void TFremdkontoByBankcodeKartei::IFremdkontoByBankcodeKartei(TEntityTextGridView* listView, bool keepsEntities)
{
    IFremdkontoKartei(listView, keepsEntities, kFremdkontoListByBankcode);
}

int16_t TFremdkontoByBankcodeKartei::Compare(TMAObject* a, TMAObject* b)
{
    return CompareFremdkontoTexts(AsFremdkonto(a)->fBankKennung, AsFremdkonto(b)->fBankKennung);
}

// ---- the sub range

void TFremdkontoSubRangeList::IFremdkontoSubRangeList(TEntityTextGridView* listView, int16_t column)
{
    FremdkontoRange range{};
    // An unknown column, such as 3, falls back to the holder name; the failed lookup leaves range
    // empty, hence the second lookup, which then succeeds.
    fColumn = FremdkontoRangeOf(column, range) ? column : kFremdkontoRangeByName;
    FremdkontoRangeOf(fColumn, range);
    fText.clear();
    InitSubRangeEntityList(kFremdkontoType, listView, true, true, false, kFremdkontoFile, kFremdkontoFile,
                           *range.key);
    SetSubRangeText(fColumn, "");
}

void TFremdkontoSubRangeList::NewKeyRecord()
{
    fKeyRecord = NewRecordImage(kFremdkontoRecordLength);
    FailNil(fKeyRecord);
}

void TFremdkontoSubRangeList::NewHighKeyRecord()
{
    fHighKeyRecord = NewRecordImage(kFremdkontoRecordLength);
    FailNil(fHighKeyRecord);
}

void TFremdkontoSubRangeList::SetSubRangeText(int16_t column, std::string_view text)
{
    FremdkontoRange range{};
    if (!FremdkontoRangeOf(column, range))
        return;
    fColumn = column;
    // The text is kept uncut for GetSubRangeText, while the bounds take only the field's width: of
    // 14 typed characters a bank code range uses 11.
    fText = std::string(text);
    SetKeySpec(*range.key);
    // The high bound is the text padded with the highest byte to the field's
    // width, so that every record that begins with the text lies below it.
    const std::string_view cut = text.substr(0, static_cast<size_t>(range.width));
    std::array<uint8_t, kFremdkontoRecordLength> low{};
    std::array<uint8_t, kFremdkontoRecordLength> high{};
    std::memcpy(low.data() + range.offset, cut.data(), cut.size());
    // The filler goes in before the text, which it would otherwise overwrite. For column 1 and
    // "Mey" both bounds hold those letters at bytes 6 to 8; bytes 9 to 36 are zero in the low one
    // and 0xFF in the high one. An empty text gives the widest range.
    std::memset(high.data() + range.offset, 0xFF, static_cast<size_t>(range.width));
    std::memcpy(high.data() + range.offset, cut.data(), cut.size());
    SetKeyRecord(low.data());
    SetHighKeyRecord(high.data());
}

TEntity* TFremdkontoSubRangeList::NewEntity()
{
    return NewListedFremdkonto(this);
}

TFremdkontoKartei* GetCurrentFremdkontoList()
{
    return gCurrentFremdkontoList;
}

// Only the pointer is stored, so a list must be replaced or cleared here before it is freed.
void SetCurrentFremdkontoList(TFremdkontoKartei* list)
{
    gCurrentFremdkontoList = list;
}
