// Booking items: the turnovers of an account as the kernel hands them to the
// application when they arrive as camt reports or files. Items are grouped
// into item lists (one per report, later one per booking day) with their
// balances, item lists per account, and accounts into one collection per
// answer and per booked or pending state. The collection is read through
// index readers that count from 1 and answer -32511 beyond their range, and
// each item is copied into (and can be filled from) a fixed host record.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "CGObjectCharsReader.h"
#include "CStr255_AC.h"
#include "DMYLong.h"
#include "HBCIBookingItemRecord.h"
#include "TemplateList_AC.h"

class CHBCIBookingDaysCreator;

namespace HBCIBookingErr {
// The requested answer, account, list or item does not exist.
inline constexpr int32_t kNoSuchItem = -32511;
} // namespace HBCIBookingErr

// Field widths of the items, lists and records.
namespace HBCIBookingWidth {
inline constexpr int32_t kAccount = 35;
inline constexpr int32_t kBank = 11;
inline constexpr int32_t kName = 255;
inline constexpr int32_t kCurrency = 3;
inline constexpr int32_t kReference = 35;
inline constexpr int32_t kCode = 11;
// Purpose lines read from a record are cut into pieces of this length.
inline constexpr int32_t kPurposePiece = 140;
inline constexpr int32_t kInfoPiece = 255;
} // namespace HBCIBookingWidth

class CHBCIBookingBalance {
public:
    enum Kind : int32_t { kOpening = 0, kOther = 1, kClosing = 2 };

    CHBCIBookingBalance() = default;
    // All fields; the marker of the copy is 0.
    CHBCIBookingBalance(const CHBCIBookingBalance& other);
    CHBCIBookingBalance& operator=(const CHBCIBookingBalance&) = delete;
    virtual ~CHBCIBookingBalance();

    // Dates first; on equal dates the times decide.
    bool IsBeforeOrAt(const CHBCIBookingBalance& other) const;
    bool IsAfter(const CHBCIBookingBalance& other) const;
    bool IsBefore(const CHBCIBookingBalance& other) const;
    // Equal cents and equal currency text.
    bool IsSameAmount(const CHBCIBookingBalance& other) const;
    // Changes the kind and clears the marker.
    void ChangeKind(int32_t kind);
    // The 20-byte host form.
    void ExportRecord(HBCIBookingBalanceRecord& record) const;

    vodarur::DMYLong fDate;
    vodarur::TimeLong fTime;
    CStr255_AC fCurrency;
    int64_t fAmount = 0; // cents
    int32_t fKind = kOther;
    int32_t fMarker = 0; // set by the camt reader
};

using CHBCIBookingLines = std::vector<CStr255_AC>;

class CHBCIBookingItem : public CGObjectCharsReader {
public:
    struct Amount {
        CStr255_AC currency;
        int64_t cents = 0;
    };

    CHBCIBookingItem();
    CHBCIBookingItem(const CHBCIBookingItem&) = delete;
    CHBCIBookingItem& operator=(const CHBCIBookingItem&) = delete;
    ~CHBCIBookingItem() override;

    // Fills the record (the counter-party account and bank only when either
    // differs from the own account and bank) and answers the number of
    // sub-items. The two texts are written only into buffers the record
    // names with a capacity above 0, and never beyond that capacity.
    // `separator` is a short string (null: none).
    virtual int32_t ExportRecord(const unsigned char* separator, HBCIBookingItemRecord& record);
    // Fills the item from a record the application made: every short string
    // is read only within its field, the texts only within the length the
    // record gives. An amount that is not a finite number of cents within
    // 64 bits fails with 101 and leaves the item's amounts as they were.
    virtual void ImportRecord(char separator, const HBCIBookingItemRecord& record);

    virtual void NormaliseTexts() = 0;
    virtual void Finish() = 0;
    virtual bool SeparateReferenceLines() = 0;
    virtual bool SeparatePurposeLines() = 0;
    virtual bool SeparateAdditionalLines() = 0;

    virtual void WritePurposeText(const unsigned char* separator, HBCIBookingItemRecord& record);
    virtual void ReadPurposeText(char separator, const HBCIBookingItemRecord& record);
    virtual void WriteInfoText(const unsigned char* separator, HBCIBookingItemRecord& record);
    virtual void ReadInfoText(char separator, const HBCIBookingItemRecord& record);
    // Copies as much of `text` as the buffer still takes; answers the count.
    virtual int32_t AppendText(std::string_view text, char* buffer, int32_t capacity, int32_t& written);

    // The operations of the bank-group variants.
    virtual void FilterReferenceLines() = 0;
    virtual void FilterPurposeLines() = 0;
    virtual std::optional<CHBCIBookingLines> FilterReferenceLineList(CHBCIBookingLines& lines) = 0;
    virtual std::optional<CHBCIBookingLines> FilterPurposeLineList(CHBCIBookingLines& lines) = 0;
    virtual std::optional<CHBCIBookingLines> FilterLines(const CHBCIBookingLines& lines, bool trim) = 0;
    virtual void AppendLine(const CStr255_AC& line, std::optional<CHBCIBookingLines>& list) = 0;
    virtual bool TakeOverLine(CStr255_AC& line) = 0;
    virtual bool IsEntryInfoDropped(const CStr255_AC& text) = 0;
    virtual bool RecogniseLine(CStr255_AC& line) = 0;

    // Own account and bank, own name, flag 2, booking and value date and
    // time of `other`.
    void CopyHeader(const CHBCIBookingItem& other);

    // The TAN a bank wrote into the purpose sits in code 6; the creators
    // mark the items they make with flag 4.
    const CStr255_AC& GetTAN() const { return fCodes[kTANCode]; }
    void SetTAN(const CStr255_AC& tan);
    bool IsBooked() const { return fFlags[kBookedFlag]; }
    void SetBooked(bool booked) { fFlags[kBookedFlag] = booked; }
    bool IsGenerated() const { return fFlags[kGeneratedFlag]; }
    void SetGenerated(bool generated) { fFlags[kGeneratedFlag] = generated; }
    int64_t GetAmount() const { return fAmounts[0].cents; }
    const CStr255_AC& GetCurrency() const { return fAmounts[0].currency; }

    static constexpr int kReversalFlag = 0;
    static constexpr int kBookedFlag = 1;
    static constexpr int kGeneratedFlag = 3;
    static constexpr int kTANCode = 5;

    CStr255_AC fOwnAccount;
    CStr255_AC fOwnBank;
    CStr255_AC fOwnName;
    CStr255_AC fOwnUltimateName;
    CStr255_AC fCounterAccount;
    CStr255_AC fCounterBank;
    CStr255_AC fCounterName;
    CStr255_AC fCounterUltimateName;
    vodarur::DMYLong fBookingDate;
    vodarur::TimeLong fBookingTime;
    vodarur::DMYLong fValueDate;
    vodarur::TimeLong fValueTime;
    Amount fAmounts[3];
    CStr255_AC fAdditionalEntryInfo;
    CHBCIBookingLines fPurposeLines;
    CHBCIBookingLines fStructuredPurposeLines;
    CStr255_AC fReferences[8];
    CStr255_AC fCodes[6];
    CHBCIBookingLines fInformationLines;
    bool fFlags[4] = {false, false, false, false};
    TemplateAutoList_AC<CHBCIBookingItem> fSubItems;

private:
    // One text made of the non-empty lines, each followed by the separator
    // when `separate` says so; a separator written last is taken back.
    void WriteLines(const CHBCIBookingLines* const* lists, const bool* separate, int listCount,
                    const unsigned char* separator, char* buffer, int32_t capacity, int32_t& written);
};

// One report, or after the creators one booking day, of one account.
class CHBCIBookingItemList {
public:
    CHBCIBookingItemList(const CStr255_AC& account, const CStr255_AC& bank, const CStr255_AC& currency);
    CHBCIBookingItemList(const CHBCIBookingItemList&) = delete;
    CHBCIBookingItemList& operator=(const CHBCIBookingItemList&) = delete;
    virtual ~CHBCIBookingItemList();

    // Appends the item (owned from then on); while the common date is
    // tracked, the first item sets it and any other date clears it for good.
    void AddItem(CHBCIBookingItem* item);
    // Earliest and latest booking date of the items (empty dates ignored);
    // with tracking on and both equal, that date becomes the common date.
    void GetDateRange(vodarur::DMYLong& from, vodarur::DMYLong& to);
    // Amount 1 of every item, or of the booked ones only.
    int64_t SumAmounts(bool onlyBooked) const;
    // The key of the list.
    bool HasKey(const CStr255_AC& account, const CStr255_AC& bank, const CStr255_AC& currency) const;

    CStr255_AC fAccount;
    CStr255_AC fBank;
    CStr255_AC fCurrency;
    bool fTrackCommonDate = true;
    vodarur::DMYLong fDate;
    std::unique_ptr<CHBCIBookingBalance> fOpening;
    std::unique_ptr<CHBCIBookingBalance> fClosing;
    TemplateAutoList_AC<CHBCIBookingItem> fItems;
    TemplateAutoList_AC<CHBCIBookingBalance> fBalances;
};

// The reports (or days) of one account.
class CHBCIBookingItems {
public:
    CHBCIBookingItems(const CStr255_AC& account, const CStr255_AC& bank, const CStr255_AC& currency);
    CHBCIBookingItems(const CHBCIBookingItems&) = delete;
    CHBCIBookingItems& operator=(const CHBCIBookingItems&) = delete;
    virtual ~CHBCIBookingItems();

    bool HasKey(const CStr255_AC& account, const CStr255_AC& bank, const CStr255_AC& currency) const;

    CStr255_AC fAccount;
    CStr255_AC fBank;
    CStr255_AC fCurrency;
    TemplateAutoList_AC<CHBCIBookingItemList> fLists;
};

// The accounts of one answer or file in one state.
class CHBCIBookingItemsList {
public:
    CHBCIBookingItemsList() = default;
    CHBCIBookingItemsList(const CHBCIBookingItemsList&) = delete;
    CHBCIBookingItemsList& operator=(const CHBCIBookingItemsList&) = delete;
    virtual ~CHBCIBookingItemsList();

    // The group whose three key texts are equal, or null.
    CHBCIBookingItems* FindAccount(const CStr255_AC& account, const CStr255_AC& bank,
                                   const CStr255_AC& currency) const;
    // Appends the list (owned from then on) to the group of its key, made at
    // the end when there is none. Null is ignored.
    void AddItemList(CHBCIBookingItemList* list);

    int32_t GetAccountCount() const { return fAccounts.GetCount(); }
    // Group `index` (from 1): its number of lists and its key into buffers of
    // 36, 12 and 4 bytes (each may be null; all emptied first). -32511
    // outside 1..count.
    int32_t GetAccount(int32_t index, int32_t* listCount, unsigned char* account, unsigned char* bank,
                       unsigned char* currency) const;
    // List `listIndex` of group `index`: its item count and its opening and
    // closing balance (each record may be null; both zeroed first).
    int32_t GetListInfo(int32_t index, int32_t listIndex, int32_t* itemCount, HBCIBookingBalanceRecord* opening,
                        HBCIBookingBalanceRecord* closing) const;
    // Item `itemIndex` of that list into the record (ExportRecord).
    int32_t GetItemRecord(int32_t index, int32_t listIndex, int32_t itemIndex, const unsigned char* separator,
                          HBCIBookingItemRecord& record) const;

    // Every group in order to the creator's booked or pending finishing.
    void FinishBooked(CHBCIBookingDaysCreator& creator);
    void FinishNotBooked(CHBCIBookingDaysCreator& creator);
    // Every group with its namesake in `notBooked` (null: nothing) to the
    // creator's combining operation.
    void MatchNotBooked(CHBCIBookingDaysCreator& creator, CHBCIBookingItemsList* notBooked);

    TemplateAutoList_AC<CHBCIBookingItems> fAccounts;

private:
    CHBCIBookingItemList* FindList(int32_t index, int32_t listIndex) const;
};

// The cheque-number prefix followed by `text`, cut to 35 characters; empty
// for an empty text.
CStr255_AC AddChequeReferencePrefix(const CStr255_AC& text);
