// The pain document creators: one per supported pain version, translating
// between the stored SEPA orders of an order's data block and the pain XML
// message that travels to the bank. A creator builds the version's schema
// tree from the orders, makes it the block's document and writes it as
// UTF-8 into the block's pain message; it also reads a pain message back
// into new stored orders. A creator lives for one operation and does not own
// the block.
//
// Every failure is the kernel's failure 100 (a missing root or tree, a
// contained order of the wrong family, a missing repeated element); the
// unfinished tree is released.
#pragma once

#include <cstdint>

#include "CHBCIBaseElements.h"
#include "CStr255_AC.h"
#include "DMYLong.h"

class CHBCISepaData;
class CXMLBaseType;

// The identifier written where a schema demands one the data do not have.
inline constexpr const char* kSepaNotProvided = "NOTPROVIDED";

class CHBCISepaPainDocumentCreator {
public:
    explicit CHBCISepaPainDocumentCreator(CHBCISepaData& data) : fData(data) {}
    CHBCISepaPainDocumentCreator(const CHBCISepaPainDocumentCreator&) = delete;
    CHBCISepaPainDocumentCreator& operator=(const CHBCISepaPainDocumentCreator&) = delete;
    virtual ~CHBCISepaPainDocumentCreator();

    // A new creator for the version the block's descriptor names (the first
    // of the version digits found, in the order of the format tests below);
    // null for an empty descriptor or one that names no supported version.
    // The caller deletes it.
    static CHBCISepaPainDocumentCreator* NewDocumentCreator(CHBCISepaData& data);

    // A new schema tree of the version filled from the block; the caller
    // owns it. Only the group header when the block holds no order.
    virtual CXMLBaseType* BuildRootElement() = 0;
    // Builds the tree, makes it the block's document and writes it into the
    // pain message; with no order the message becomes empty and the
    // document stays as it was.
    virtual void CreateDocument();
    // A new UTF-8 document around `root` becomes the block's document.
    virtual void SetDocument(CXMLBaseType* root);
    // Reads the pain message into a fresh document of the version and
    // appends one new stored order per transaction to the block's list.
    virtual void ReadDocument() = 0;

protected:
    CHBCISepaData& fData;
};

// Whether the first `length` bytes of `text` hold the version's digits.
bool IsPain_001_001_02(const void* text, int32_t length);
bool IsPain_001_002_02(const void* text, int32_t length);
bool IsPain_001_002_03(const void* text, int32_t length);
bool IsPain_001_003_03(const void* text, int32_t length);
bool IsPain_001_001_03(const void* text, int32_t length);
bool IsPain_008_001_01(const void* text, int32_t length);
bool IsPain_008_002_01(const void* text, int32_t length);
bool IsPain_008_002_02(const void* text, int32_t length);
bool IsPain_008_003_02(const void* text, int32_t length);
bool IsPain_008_001_02(const void* text, int32_t length);

// The format name for new orders when the bank names none: from 2016-11-20
// on "pain.001.001.03.xsd" / "pain.008.001.02.xsd", before it
// "pain.001.003.03.xsd" / "pain.008.003.02.xsd". A new text element
// without parent, owned by the caller. The first form asks the system's
// date.
CHBCIText* GetDefaultPainSchemaFile(bool creditTransfer);
CHBCIText* GetDefaultPainSchemaFile(bool creditTransfer, const vodarur::DMYLong& today);

// 1 "CORE", 2 "B2B", 3 "COR1", anything else "".
CStr255_AC GetLocalInstrumentCode(int16_t localInstrument);

// The credit-transfer creators (pain.001); every contained order must be a
// CHBCIInternSepaUeberweisung.
class CHBCISepaPain_001_xxx_02_DocumentCreator : public CHBCISepaPainDocumentCreator {
public:
    using CHBCISepaPainDocumentCreator::CHBCISepaPainDocumentCreator;
};

// The direct-debit creators (pain.008); every contained order must be a
// CHBCIInternSepaLastschrift.
class CHBCISepaPain_008_xxx_01_DocumentCreator : public CHBCISepaPainDocumentCreator {
public:
    using CHBCISepaPainDocumentCreator::CHBCISepaPainDocumentCreator;
};

#define HBCI_SEPA_PAIN_CREATOR(Name, Family)                                                                      \
    class Name : public Family {                                                                                   \
    public:                                                                                                        \
        using Family::Family;                                                                                      \
        CXMLBaseType* BuildRootElement() override;                                                                 \
        void ReadDocument() override;                                                                              \
    };
HBCI_SEPA_PAIN_CREATOR(CHBCISepaPain_001_001_02_DocumentCreator, CHBCISepaPain_001_xxx_02_DocumentCreator)
HBCI_SEPA_PAIN_CREATOR(CHBCISepaPain_001_002_02_DocumentCreator, CHBCISepaPain_001_xxx_02_DocumentCreator)
HBCI_SEPA_PAIN_CREATOR(CHBCISepaPain_001_002_03_DocumentCreator, CHBCISepaPain_001_xxx_02_DocumentCreator)
HBCI_SEPA_PAIN_CREATOR(CHBCISepaPain_001_003_03_DocumentCreator, CHBCISepaPain_001_xxx_02_DocumentCreator)
HBCI_SEPA_PAIN_CREATOR(CHBCISepaPain_001_001_03_DocumentCreator, CHBCISepaPain_001_xxx_02_DocumentCreator)
HBCI_SEPA_PAIN_CREATOR(CHBCISepaPain_008_001_01_DocumentCreator, CHBCISepaPain_008_xxx_01_DocumentCreator)
HBCI_SEPA_PAIN_CREATOR(CHBCISepaPain_008_002_01_DocumentCreator, CHBCISepaPain_008_xxx_01_DocumentCreator)
HBCI_SEPA_PAIN_CREATOR(CHBCISepaPain_008_002_02_DocumentCreator, CHBCISepaPain_008_xxx_01_DocumentCreator)
HBCI_SEPA_PAIN_CREATOR(CHBCISepaPain_008_003_02_DocumentCreator, CHBCISepaPain_008_xxx_01_DocumentCreator)
HBCI_SEPA_PAIN_CREATOR(CHBCISepaPain_008_001_02_DocumentCreator, CHBCISepaPain_008_xxx_01_DocumentCreator)
#undef HBCI_SEPA_PAIN_CREATOR
