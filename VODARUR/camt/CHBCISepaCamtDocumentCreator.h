// Between camt.052 account reports and the kernel's booking items: reading
// turns each report of a document into one booking-item list of one account
// (balances, entries, transaction details); building turns one list into a
// document with one report. The camt turnover answer and the SEPA-file
// backend hold a creator through the base class only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "CHBCIBookingItem.h"
#include "CXMLBaseType.h"
#include "UHBCISepaKontoabfrage.h"

class CHBCIBookingDaysCreator;
class CHBCIElement;
class CHBCIText;

// Where each of the booking item's numbered fields keeps what the reports carry.
namespace CamtItemField {
enum Amount : int { kAmount = 0, kInstructed = 1, kCharges = 2 };
enum Reference : int {
    kEntryReference = 0,
    kEndToEndId = 1,
    kServicerReference = 2,
    kPaymentInformationId = 3,
    kMessageId = 4,
    kMandateId = 5,
    kCreditorId = 6,
    kChequeNumber = 7,
};
enum Code : int {
    kPurposeCode = 0,
    kTransactionType = 1,  // part 1 of the proprietary code
    kPrimaNota = 2,        // part 3
    kTextKeyExtension = 3, // part 4
    kBusinessCode = 4,     // part 2
};
inline constexpr int kBatchFlag = 2;
} // namespace CamtItemField

class CHBCISepaCamtDocumentCreator {
public:
    // A creator of the given format for items of the booking-days creator's
    // class (not owned; it must outlive the creator); null when the format
    // is empty or not camt.052.001.02. The caller deletes it.
    static CHBCISepaCamtDocumentCreator* NewDocumentCreator(const std::string& formatName,
                                                            CHBCIBookingDaysCreator* bookingDaysCreator);

    CHBCISepaCamtDocumentCreator(const std::string& formatName, CHBCIBookingDaysCreator* bookingDaysCreator);
    CHBCISepaCamtDocumentCreator(const CHBCISepaCamtDocumentCreator&) = delete;
    CHBCISepaCamtDocumentCreator& operator=(const CHBCISepaCamtDocumentCreator&) = delete;
    virtual ~CHBCISepaCamtDocumentCreator();

    // A new document tree with one report of the list (the caller owns it);
    // an empty list gives the bare tree. A list whose first item is missing
    // while it claims items fails with 100.
    virtual CXMLBaseType* BuildRootElement(CHBCIBookingItemList& list) = 0;
    // Reads the document and adds one list per report to the container.
    // With a message element the validation lines go onto it as return
    // messages 3900 (valid) or 9210 (invalid) and the flag and text are
    // reset; without one they stay for the caller. Invalid documents are
    // still read as far as they go.
    virtual void ReadDocument(CHBCIElement* messageElement, const void* bytes, int32_t length,
                              CHBCIBookingItemsList& container) = 0;
    // A new item from the booking-days creator; 100 when there is none.
    virtual CHBCIBookingItem* NewBookingItem();
    virtual CHBCIBookingItem* NewDetailBookingItem();

    const std::string& GetFormatName() const { return fFormatName; }
    bool IsValid() const { return fValid; }
    const std::string& GetResultText() const { return fResultText; }

protected:
    std::string fFormatName;
    CHBCIBookingDaysCreator* fBookingDaysCreator;
    bool fValid = true;
    std::string fResultText;
};

// The one camt version the kernel reads and writes.
class CHBCISepaCamt_052_xxx_xx_DocumentCreator : public CHBCISepaCamtDocumentCreator {
public:
    using CHBCISepaCamtDocumentCreator::CHBCISepaCamtDocumentCreator;
};

class CHBCISepaCamt_052_001_02_DocumentCreator : public CHBCISepaCamt_052_xxx_xx_DocumentCreator {
public:
    using CHBCISepaCamt_052_xxx_xx_DocumentCreator::CHBCISepaCamt_052_xxx_xx_DocumentCreator;

    CXMLBaseType* BuildRootElement(CHBCIBookingItemList& list) override;
    void ReadDocument(CHBCIElement* messageElement, const void* bytes, int32_t length,
                      CHBCIBookingItemsList& container) override;
};

// The reader of the camt turnover answers (HICAZ, HICAN) that the kernel's
// composition installs in the answers' layer: the document creator of the
// format reads each document, and its validation lines go onto the answer
// as return messages. Null for a format it does not read.
std::unique_ptr<CHBCICamtDocumentReader> NewCamtAnswerReader(std::string_view formatName,
                                                             CHBCIBookingDaysCreator& creator);

// True when the first `length` bytes of the text hold "052.001.02".
bool IsCamt_052_001_02(const char* text, int32_t length);
// "camt.052.001.02" as a free text element of 0 to 256 characters without a
// parent; the caller owns it.
std::unique_ptr<CHBCIText> GetDefaultCamtFormat();

// The split of a proprietary transaction code "part1+part2+part3+part4":
// missing parts stay empty, a part longer than its field (4, 3, 10 and 3
// characters) is emptied, not cut.
void SplitCamtTransactionCode(std::string_view code, CHBCIBookingItem& item);
