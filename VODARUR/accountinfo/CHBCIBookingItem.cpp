/*
 * Copies booking items to and from fixed host records and keeps them in a tree of accounts, lists
 * and items. Lists enter through AddItemList, which groups them by account, bank and currency; the
 * index readers walk down the same tree and end in CHBCIBookingItem::ExportRecord. Export and
 * import mirror each other: short fields pass through ToField and FromField, while the two long
 * texts are joined from lines by WriteLines and cut into lines again by SplitText. Amounts are
 * whole cents inside the items and currency units in the records.
 */
#include "CHBCIBookingItem.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "CException_AC.h"
#include "CHBCIBookingDaysCreator.h"
#include "ChequeNumberFromReference.h"

using vodarur::DMYLong;
using vodarur::TimeLong;

namespace {

// A short string from a fixed record field of `fieldSize` bytes: the length
// byte is trusted only as far as the field reaches, the text is cut to
// `maximum`.
CStr255_AC FromField(const unsigned char* field, std::size_t fieldSize, int32_t maximum)
{
    // Byte 0 is the length and takes one byte of the field, so a 36-byte field with a length byte
    // of 200 yields 35 characters.
    const std::size_t length = std::min<std::size_t>(field[0], fieldSize - 1);
    CStr255_AC text;
    CPascalStr_AC::AssignStdStringMax(text, std::string_view(reinterpret_cast<const char*>(field + 1), length),
                                      maximum);
    return text;
}

// The array size is deduced from the record's own field, so a changed field width needs no change
// at the calls.
template <std::size_t N>
CStr255_AC FromField(const unsigned char (&field)[N], int32_t maximum)
{
    return FromField(field, N, maximum);
}

// Writes the text into a field of N bytes (at most N - 1 characters).
template <std::size_t N>
void ToField(const CStr255_AC& text, unsigned char (&field)[N])
{
    // The first of the N bytes holds the length, which leaves N - 1 for characters.
    CPascalStr_AC::CopyToMax(text, field, static_cast<int32_t>(N - 1));
}

// Limits a text before it is stored. The list and group constructors use it for their keys, so
// both hold keys cut to the same widths and can be compared directly.
CStr255_AC Cut(const CStr255_AC& text, int32_t maximum)
{
    CStr255_AC cut;
    CPascalStr_AC::AssignMax(cut, text, maximum);
    return cut;
}

// Cents from currency units, halves away from zero; 101 for a value that is
// no finite number of cents within 64 bits.
int64_t CentsFromUnits(double units)
{
    // Rounding is needed because decimal amounts are rarely exact in binary: 0.29 * 100.0 gives
    // 28.999999999999996, which a plain conversion would turn into 28 cents instead of 29.
    const double cents = std::round(units * 100.0);
    // 2^63 is exactly representable; every double below it converts.
    if (!std::isfinite(cents) || cents >= 9223372036854775808.0 || cents < -9223372036854775808.0)
        ThrowACError(ACErr::kInvalidArgument);
    // The range check has to come first, since converting a double outside the range of int64_t is
    // undefined.
    return static_cast<int64_t>(cents);
}

// The pieces of `text` between the separators: empty pieces between two
// separators remain, the text after the last separator only when it is not
// empty; pieces longer than `maximum` are cut into pieces of `maximum`
// followed by the shorter rest.
CHBCIBookingLines SplitText(std::string_view text, char separator, std::size_t maximum)
{
    // With '+' as separator, "A++B+" gives "A", "" and "B"; with a maximum of 3, "ABCDE" gives
    // "ABC" and "DE". The maximum must be above 0, otherwise the inner loop would not advance.
    CHBCIBookingLines lines;
    auto add = [&](std::string_view piece) {
        // The test stands at the end so that an empty piece still adds one empty line.
        do {
            const std::string_view part = piece.substr(0, maximum);
            lines.emplace_back(part);
            piece.remove_prefix(part.size());
        } while (!piece.empty());
    };
    std::size_t start = 0;
    // A text that ends in a separator brings start to exactly text.size(); the search then finds
    // nothing and no further piece is added.
    while (start <= text.size()) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            if (start < text.size())
                add(text.substr(start));
            // Leaving here matters: end is npos, and npos + 1 would set start back to 0.
            break;
        }
        add(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string_view TextOfRecord(const char* text, int32_t length)
{
    // A missing buffer and a length of 0 or less both become the empty view, which the two text
    // readers take as no text.
    if (text == nullptr || length <= 0)
        return {};
    return {text, static_cast<std::size_t>(length)};
}

} // namespace

// ---- CHBCIBookingBalance

CHBCIBookingBalance::CHBCIBookingBalance(const CHBCIBookingBalance& other)
    : fDate(other.fDate), fTime(other.fTime), fCurrency(other.fCurrency), fAmount(other.fAmount), fKind(other.fKind)
{
}

CHBCIBookingBalance::~CHBCIBookingBalance() = default;

// Includes equality, unlike IsBefore: two balances of the same date and time answer true here and
// false there. IsAfter is the exact opposite of this test.
bool CHBCIBookingBalance::IsBeforeOrAt(const CHBCIBookingBalance& other) const
{
    return fDate != other.fDate ? fDate < other.fDate : fTime <= other.fTime;
}

bool CHBCIBookingBalance::IsAfter(const CHBCIBookingBalance& other) const
{
    return fDate != other.fDate ? fDate > other.fDate : fTime > other.fTime;
}

bool CHBCIBookingBalance::IsBefore(const CHBCIBookingBalance& other) const
{
    return fDate != other.fDate ? fDate < other.fDate : fTime < other.fTime;
}

bool CHBCIBookingBalance::IsSameAmount(const CHBCIBookingBalance& other) const
{
    // Date, time and kind play no part, so balances of different days can match.
    return fAmount == other.fAmount && fCurrency == other.fCurrency;
}

void CHBCIBookingBalance::ChangeKind(int32_t kind)
{
    fKind = kind;
    fMarker = 0;
}

void CHBCIBookingBalance::ExportRecord(HBCIBookingBalanceRecord& record) const
{
    // Zeroing first leaves no old bytes behind a currency text shorter than its field.
    std::memset(&record, 0, sizeof record);
    ToField(fCurrency, record.currency);
    record.amount = static_cast<double>(fAmount) / 100.0;
    record.date = fDate.GetLong();
    record.time = fTime.GetLong();
}

// ---- CHBCIBookingItem

CHBCIBookingItem::CHBCIBookingItem() = default;
CHBCIBookingItem::~CHBCIBookingItem() = default;

void CHBCIBookingItem::SetTAN(const CStr255_AC& tan)
{
    fCodes[kTANCode] = Cut(tan, HBCIBookingWidth::kCode);
}

// The record is input as well as output: it brings the text buffers and their capacities, so it
// must not be zeroed here. The separator is passed on to both text writers.
int32_t CHBCIBookingItem::ExportRecord(const unsigned char* separator, HBCIBookingItemRecord& record)
{
    ToField(fOwnAccount, record.ownAccount);
    ToField(fOwnBank, record.ownBank);
    ToField(fOwnName, record.ownName);
    ToField(fOwnUltimateName, record.ownUltimateName);
    // One difference is enough to write both fields, so the same account number at another bank
    // still appears in full. When both are equal, the two fields keep what the caller had in them.
    if (!(fCounterAccount == fOwnAccount) || !(fCounterBank == fOwnBank)) {
        ToField(fCounterAccount, record.counterAccount);
        ToField(fCounterBank, record.counterBank);
    }
    ToField(fCounterName, record.counterName);
    ToField(fCounterUltimateName, record.counterUltimateName);
    record.bookingDate = fBookingDate.GetLong();
    record.bookingTime = fBookingTime.GetLong();
    record.valueDate = fValueDate.GetLong();
    record.valueTime = fValueTime.GetLong();
    for (int i = 0; i < 3; ++i) {
        ToField(fAmounts[i].currency, record.amounts[i].currency);
        record.amounts[i].amount = static_cast<double>(fAmounts[i].cents) / 100.0;
    }
    ToField(fAdditionalEntryInfo, record.additionalEntryInfo);
    WritePurposeText(separator, record);
    for (int i = 0; i < 7; ++i)
        ToField(fReferences[i], record.references[i]);
    // A stored cheque number has precedence; without one it is derived from reference 1.
    // ImportRecord does the reverse and builds an empty reference 1 from the cheque number.
    ToField(fReferences[7].IsEmpty() ? ChequeNumberFromReference(fReferences[1]) : fReferences[7],
            record.chequeNumber);
    for (int i = 0; i < 6; ++i)
        ToField(fCodes[i], record.codes[i]);
    for (int i = 0; i < 4; ++i)
        record.flags[i] = fFlags[i] ? 1 : 0;
    record.subItemCount = fSubItems.GetCount();
    WriteInfoText(separator, record);
    return fSubItems.GetCount();
}

// Replaces the item's fields from the record. Sub-items are not part of this: the existing ones
// stay and the record's subItemCount is not read.
void CHBCIBookingItem::ImportRecord(char separator, const HBCIBookingItemRecord& record)
{
    // Amounts first: a bad one leaves the item untouched.
    int64_t cents[3];
    // Converted into locals because CentsFromUnits may throw; the fields are assigned once all
    // three values are known to be good.
    for (int i = 0; i < 3; ++i)
        cents[i] = CentsFromUnits(record.amounts[i].amount);

    using namespace HBCIBookingWidth;
    fOwnAccount = FromField(record.ownAccount, kAccount);
    fOwnBank = FromField(record.ownBank, kBank);
    fOwnName = FromField(record.ownName, kName);
    fOwnUltimateName = FromField(record.ownUltimateName, kName);
    fCounterAccount = FromField(record.counterAccount, kAccount);
    fCounterBank = FromField(record.counterBank, kBank);
    fCounterName = FromField(record.counterName, kName);
    fCounterUltimateName = FromField(record.counterUltimateName, kName);
    fBookingDate = DMYLong(record.bookingDate);
    fBookingTime = TimeLong(record.bookingTime);
    fValueDate = DMYLong(record.valueDate);
    fValueTime = TimeLong(record.valueTime);
    for (int i = 0; i < 3; ++i) {
        fAmounts[i].currency = FromField(record.amounts[i].currency, kCurrency);
        fAmounts[i].cents = cents[i];
    }
    fAdditionalEntryInfo = FromField(record.additionalEntryInfo, kName);
    // Both readers are virtual and run before the references, codes and flags are taken over, so
    // an override would still see the old values of those.
    ReadPurposeText(separator, record);
    ReadInfoText(separator, record);
    for (int i = 0; i < 7; ++i)
        fReferences[i] = FromField(record.references[i], kReference);
    fReferences[7] = FromField(record.chequeNumber, kReference);
    for (int i = 0; i < 6; ++i)
        fCodes[i] = FromField(record.codes[i], kCode);
    // Has to follow the assignment of all references, as it reads two of them. With reference 1
    // empty and cheque number "123", reference 1 becomes the prefix followed by "123"; if both are
    // empty it stays empty.
    if (fReferences[1].IsEmpty())
        fReferences[1] = AddChequeReferencePrefix(fReferences[7]);
    for (int i = 0; i < 4; ++i)
        fFlags[i] = record.flags[i] != 0;
}

// Joins the lists in order into one text. The lines "AB", "" and "CD" with the separator "/" and
// enough room give "AB/CD" and a count of 5. No terminator is written, so `written` alone tells
// where the text ends.
void CHBCIBookingItem::WriteLines(const CHBCIBookingLines* const* lists, const bool* separate, int listCount,
                                  const unsigned char* separator, char* buffer, int32_t capacity, int32_t& written)
{
    // Set before the early return, so a record without a buffer reports 0 characters.
    written = 0;
    if (buffer == nullptr || capacity <= 0)
        return;
    // The separator is a short string as well: its length is in byte 0 and its text starts at byte
    // 1. A null separator becomes an empty text, and the lines then follow each other directly.
    const std::string_view separatorText =
        separator != nullptr ? std::string_view(reinterpret_cast<const char*>(separator + 1), separator[0])
                             : std::string_view();
    // Both variables live across the lists: the separator after the first list is kept when the
    // second one still adds a line, and is taken back when it adds none.
    bool lastWasSeparator = false;
    int32_t lastSeparatorCount = 0;
    for (int l = 0; l < listCount; ++l) {
        for (const CStr255_AC& line : *lists[l]) {
            if (line.IsEmpty())
                continue;
            AppendText(line.View(), buffer, capacity, written);
            lastWasSeparator = false;
            if (separate[l]) {
                // Remembers the bytes really copied, not the separator's length. If one byte of a
                // two-byte separator still fitted, one byte is taken back below.
                lastSeparatorCount = AppendText(separatorText, buffer, capacity, written);
                lastWasSeparator = true;
            }
        }
    }
    // Only the count shrinks; the separator's bytes remain in the buffer behind the counted text.
    if (lastWasSeparator)
        written -= lastSeparatorCount;
}

// The ordinary purpose lines come first and the structured ones follow in the same text.
// ReadPurposeText puts the whole text into fPurposeLines, so the division is not restored on
// import.
void CHBCIBookingItem::WritePurposeText(const unsigned char* separator, HBCIBookingItemRecord& record)
{
    const CHBCIBookingLines* lists[] = {&fPurposeLines, &fStructuredPurposeLines};
    const bool separate[] = {SeparatePurposeLines(), SeparateReferenceLines()};
    int32_t written = 0;
    // purposeLength is the capacity of the buffer here but the length of the text in
    // ReadPurposeText; the result goes to purposeWritten. The info text follows the same pattern.
    WriteLines(lists, separate, 2, separator, record.purposeText, record.purposeLength, written);
    record.purposeWritten = written;
}

void CHBCIBookingItem::ReadPurposeText(char separator, const HBCIBookingItemRecord& record)
{
    const std::string_view text = TextOfRecord(record.purposeText, record.purposeLength);
    // A record without a text leaves the existing lines alone instead of clearing them.
    if (!text.empty())
        fPurposeLines = SplitText(text, separator, HBCIBookingWidth::kPurposePiece);
}

void CHBCIBookingItem::WriteInfoText(const unsigned char* separator, HBCIBookingItemRecord& record)
{
    const CHBCIBookingLines* lists[] = {&fInformationLines};
    const bool separate[] = {SeparateAdditionalLines()};
    int32_t written = 0;
    WriteLines(lists, separate, 1, separator, record.infoText, record.infoLength, written);
    record.infoWritten = written;
}

void CHBCIBookingItem::ReadInfoText(char separator, const HBCIBookingItemRecord& record)
{
    const std::string_view text = TextOfRecord(record.infoText, record.infoLength);
    if (!text.empty())
        fInformationLines = SplitText(text, separator, HBCIBookingWidth::kInfoPiece);
}

int32_t CHBCIBookingItem::AppendText(std::string_view text, char* buffer, int32_t capacity, int32_t& written)
{
    // Never below 0, so a full buffer gives a count of 0 and no copy. A text that does not fit is
    // cut to the room left: 7 of 10 bytes written leave room for 3.
    const int32_t room = std::max(capacity - written, 0);
    const int32_t count = std::min(static_cast<int32_t>(text.size()), room);
    if (count > 0)
        std::memcpy(buffer + written, text.data(), static_cast<std::size_t>(count));
    written += count;
    return count;
}

// Among the flags just the booked one is copied, so an item already marked as generated keeps that
// mark. Counter-party, amounts and texts are not touched either.
void CHBCIBookingItem::CopyHeader(const CHBCIBookingItem& other)
{
    fOwnAccount = other.fOwnAccount;
    fOwnBank = other.fOwnBank;
    fOwnName = other.fOwnName;
    fFlags[kBookedFlag] = other.fFlags[kBookedFlag];
    fBookingDate = other.fBookingDate;
    fBookingTime = other.fBookingTime;
    fValueDate = other.fValueDate;
    fValueTime = other.fValueTime;
}

// ---- CHBCIBookingItemList

CHBCIBookingItemList::CHBCIBookingItemList(const CStr255_AC& account, const CStr255_AC& bank,
                                           const CStr255_AC& currency)
    : fAccount(Cut(account, HBCIBookingWidth::kAccount)),
      fBank(Cut(bank, HBCIBookingWidth::kBank)),
      fCurrency(Cut(currency, HBCIBookingWidth::kCurrency))
{
}

CHBCIBookingItemList::~CHBCIBookingItemList() = default;

// The booking date must be set before the item is added, because the common date is compared here
// and does not follow later changes of the item.
void CHBCIBookingItemList::AddItem(CHBCIBookingItem* item)
{
    if (item == nullptr)
        return;
    if (fTrackCommonDate) {
        // Tested before the item is added, while a count of 0 still identifies the first one.
        if (fItems.GetCount() == 0)
            fDate = item->fBookingDate;
        else if (item->fBookingDate != fDate)
            fDate = DMYLong();
    }
    fItems.Add(item);
}

// Recomputes the range from the items as they are now. Booking dates of none, 5 May and 3 May give
// 3 May to 5 May. A list without items gives two empty dates.
void CHBCIBookingItemList::GetDateRange(DMYLong& from, DMYLong& to)
{
    from = DMYLong();
    to = DMYLong();
    for (int32_t i = 1; i <= fItems.GetCount(); ++i) {
        const DMYLong& date = fItems.At(i)->fBookingDate;
        // An empty `from` accepts whatever comes and is replaced by the next date; once it holds a
        // real date, an empty one must not win as the earliest.
        if (from.GetLong() == 0 || (date < from && date.GetLong() != 0))
            from = date;
        if (to.GetLong() == 0 || date > to)
            to = date;
    }
    // Can restore a common date that AddItem had cleared, for instance when one item has no date
    // and the others share one.
    if (fTrackCommonDate && from == to)
        fDate = from;
}

// Adds cents without looking at the currency of the items, and does not descend into their
// sub-items.
int64_t CHBCIBookingItemList::SumAmounts(bool onlyBooked) const
{
    int64_t sum = 0;
    for (int32_t i = 1; i <= fItems.GetCount(); ++i) {
        const CHBCIBookingItem* item = fItems.At(i);
        if (!onlyBooked || item->IsBooked())
            sum += item->GetAmount();
    }
    return sum;
}

bool CHBCIBookingItemList::HasKey(const CStr255_AC& account, const CStr255_AC& bank,
                                  const CStr255_AC& currency) const
{
    return fAccount == account && fBank == bank && fCurrency == currency;
}

// ---- CHBCIBookingItems

CHBCIBookingItems::CHBCIBookingItems(const CStr255_AC& account, const CStr255_AC& bank, const CStr255_AC& currency)
    : fAccount(Cut(account, HBCIBookingWidth::kAccount)),
      fBank(Cut(bank, HBCIBookingWidth::kBank)),
      fCurrency(Cut(currency, HBCIBookingWidth::kCurrency))
{
}

CHBCIBookingItems::~CHBCIBookingItems() = default;

// The stored key was cut to 35, 11 and 3 characters, whereas the arguments are compared as given;
// a longer text therefore does not match.
bool CHBCIBookingItems::HasKey(const CStr255_AC& account, const CStr255_AC& bank, const CStr255_AC& currency) const
{
    return fAccount == account && fBank == bank && fCurrency == currency;
}

// ---- CHBCIBookingItemsList

CHBCIBookingItemsList::~CHBCIBookingItemsList() = default;

// Searches in order of arrival. The group found still belongs to the collection, so the caller
// must not delete it.
CHBCIBookingItems* CHBCIBookingItemsList::FindAccount(const CStr255_AC& account, const CStr255_AC& bank,
                                                      const CStr255_AC& currency) const
{
    for (int32_t i = 1; i <= fAccounts.GetCount(); ++i)
        if (fAccounts.At(i)->HasKey(account, bank, currency))
            return fAccounts.At(i);
    return nullptr;
}

void CHBCIBookingItemsList::AddItemList(CHBCIBookingItemList* list)
{
    if (list == nullptr)
        return;
    // Holds the list while its group is found or made, so that an exception on the way deletes it
    // instead of leaking it.
    std::unique_ptr<CHBCIBookingItemList> owned(list);
    CHBCIBookingItems* group = FindAccount(list->fAccount, list->fBank, list->fCurrency);
    if (group == nullptr) {
        auto made = std::make_unique<CHBCIBookingItems>(list->fAccount, list->fBank, list->fCurrency);
        // The pointer is released after Add has returned; if Add throws, the new group is still
        // destroyed.
        fAccounts.Add(made.get());
        group = made.release();
    }
    group->fLists.Add(owned.release());
}

int32_t CHBCIBookingItemsList::GetAccount(int32_t index, int32_t* listCount, unsigned char* account,
                                          unsigned char* bank, unsigned char* currency) const
{
    if (listCount != nullptr)
        *listCount = 0;
    // The 36, 12 and 4 bytes are the length byte plus the 35, 11 and 3 characters of the widths
    // used below; sizes and widths must change together.
    if (account != nullptr)
        std::memset(account, 0, 36);
    if (bank != nullptr)
        std::memset(bank, 0, 12);
    if (currency != nullptr)
        std::memset(currency, 0, 4);
    // Checked after the outputs were cleared, so a caller with a wrong index finds 0 and empty
    // strings rather than old contents.
    if (index < 1 || index > fAccounts.GetCount())
        return HBCIBookingErr::kNoSuchItem;
    const CHBCIBookingItems* group = fAccounts.At(index);
    if (listCount != nullptr)
        *listCount = group->fLists.GetCount();
    if (account != nullptr)
        CPascalStr_AC::CopyToMax(group->fAccount, account, HBCIBookingWidth::kAccount);
    if (bank != nullptr)
        CPascalStr_AC::CopyToMax(group->fBank, bank, HBCIBookingWidth::kBank);
    if (currency != nullptr)
        CPascalStr_AC::CopyToMax(group->fCurrency, currency, HBCIBookingWidth::kCurrency);
    return 0;
}

// Common index check of GetListInfo and GetItemRecord. The account index is tested first because
// the list count can be asked only of an existing group.
CHBCIBookingItemList* CHBCIBookingItemsList::FindList(int32_t index, int32_t listIndex) const
{
    if (index < 1 || index > fAccounts.GetCount())
        return nullptr;
    const CHBCIBookingItems* group = fAccounts.At(index);
    if (listIndex < 1 || listIndex > group->fLists.GetCount())
        return nullptr;
    return group->fLists.At(listIndex);
}

int32_t CHBCIBookingItemsList::GetListInfo(int32_t index, int32_t listIndex, int32_t* itemCount,
                                           HBCIBookingBalanceRecord* opening,
                                           HBCIBookingBalanceRecord* closing) const
{
    if (itemCount != nullptr)
        *itemCount = 0;
    if (opening != nullptr)
        std::memset(opening, 0, sizeof *opening);
    if (closing != nullptr)
        std::memset(closing, 0, sizeof *closing);
    const CHBCIBookingItemList* list = FindList(index, listIndex);
    if (list == nullptr)
        return HBCIBookingErr::kNoSuchItem;
    if (itemCount != nullptr)
        *itemCount = list->fItems.GetCount();
    // A list without this balance still answers 0 and leaves the record zeroed.
    if (opening != nullptr && list->fOpening)
        list->fOpening->ExportRecord(*opening);
    if (closing != nullptr && list->fClosing)
        list->fClosing->ExportRecord(*closing);
    return 0;
}

int32_t CHBCIBookingItemsList::GetItemRecord(int32_t index, int32_t listIndex, int32_t itemIndex,
                                             const unsigned char* separator, HBCIBookingItemRecord& record) const
{
    const CHBCIBookingItemList* list = FindList(index, listIndex);
    // On this error the record is not touched, unlike the balance records in GetListInfo.
    if (list == nullptr || itemIndex < 1 || itemIndex > list->fItems.GetCount())
        return HBCIBookingErr::kNoSuchItem;
    // The answer of ExportRecord, the number of sub-items, is not passed on; the caller finds it
    // in the record's subItemCount.
    list->fItems.At(itemIndex)->ExportRecord(separator, record);
    return 0;
}

// The collection does not know whether it holds booked or pending items, so the caller has to
// choose between this and FinishNotBooked.
void CHBCIBookingItemsList::FinishBooked(CHBCIBookingDaysCreator& creator)
{
    for (int32_t i = 1; i <= fAccounts.GetCount(); ++i)
        creator.CreateBookingDays(*fAccounts.At(i));
}

void CHBCIBookingItemsList::FinishNotBooked(CHBCIBookingDaysCreator& creator)
{
    for (int32_t i = 1; i <= fAccounts.GetCount(); ++i)
        creator.CreateSingleList(*fAccounts.At(i));
}

void CHBCIBookingItemsList::MatchNotBooked(CHBCIBookingDaysCreator& creator, CHBCIBookingItemsList* notBooked)
{
    if (notBooked == nullptr)
        return;
    for (int32_t i = 1; i <= fAccounts.GetCount(); ++i) {
        CHBCIBookingItems* booked = fAccounts.At(i);
        // Accounts present on one side alone are passed over. Both keys were cut to the same
        // widths when their groups were made, so they compare equal for the same account.
        if (CHBCIBookingItems* pending = notBooked->FindAccount(booked->fAccount, booked->fBank, booked->fCurrency))
            creator.CarryPendingOpening(*booked, *pending);
    }
}

CStr255_AC AddChequeReferencePrefix(const CStr255_AC& text)
{
    // Without this test an item with neither reference nor cheque number would get the bare prefix
    // as its reference on import.
    if (text.IsEmpty())
        return CStr255_AC();
    // The cut takes characters from the end, so an overlong number loses its last digits.
    return Cut(CStr255_AC::Concat(ChequeReferencePrefix(), text), HBCIBookingWidth::kReference);
}
