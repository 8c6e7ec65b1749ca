// The two bases of every SEPA order segment that sends a pain message: the
// single order with one transaction (CHBCISepaEinzelAuftrag) and the
// collective order with several (CHBCISepaSammelAuftrag), each with a
// credit-transfer and a direct-debit variant that adds the segment's data
// elements in their wire order. They take the pain descriptor and the
// structured-reference rule from the bank's parameters, build the pain
// message when the segment is prepared, estimate sizes before that and
// validate the message.
#pragma once

#include <cstdint>
#include <memory>

#include "CHBCIDEGs.h"
#include "CHBCIJob.h"
#include "CHBCISegment.h"
#include "UHBCIInternSepaAuftrag.h"
#include "UHBCISepaAuftrag.h"

class CHBCIBPDGeschaeftsVorfall;

// The parameter segment of the bank for the order's code and version; when
// the bank has none, a new one of the registered parameter class, parented
// to the job and attached to the bank's entry (so that it reaches HISPAS).
// Fails with -32503 when neither exists. The result holds a reference.
CRefCountingPtr_AC<CHBCIBPDGeschaeftsVorfall> HBCIFindOrMakeSepaParameter(CHBCIJob& job,
                                                                          const CStr255_AC& orderCode,
                                                                          int32_t segmentVersion);
// The default schema file of the order code's parameter class (made through
// the registry in `segmentVersion`, not from the bank's parameters); null
// when no parameter class is registered. The caller owns the text.
std::unique_ptr<CHBCIText> HBCIGetSepaPainSchemaFile(const CStr255_AC& orderCode, int32_t segmentVersion);

class CHBCISepaEinzelAuftrag : public CHBCIAuftragsSegment, public CHBCISepaDataWithList {
public:
    CHBCISepaEinzelAuftrag(CHBCIElement* parent, int32_t elementType, int32_t status, const char* segmentCode,
                           int32_t segmentVersion, int32_t memberCapacity);
    CHBCISepaEinzelAuftrag(const CHBCISepaEinzelAuftrag& other);
    ~CHBCISepaEinzelAuftrag() override;

    // Prepared: the written elements; before: the orders' sizes, the SEPA
    // estimate and the elements.
    int32_t GetApproxDataSize() const override;
    // The pain document's check, every contained order's and the group's;
    // all are asked.
    bool IsValid(bool checkFlag) override;
    // Builds the pain message while it is pending, then the inherited steps.
    void Prepare() override;

    virtual std::unique_ptr<CHBCIText> GetPainSchemaFile() const;
    // The descriptor from the best pain format of the bank's parameters and
    // the structured-reference rule; nothing for a job without bank
    // parameters. -32503 without parameter class or pain format.
    virtual void PrepareFromBPD(CHBCIJob* job);

    // The single transaction: every contained order is released, then the
    // item (when not null) becomes the only one, with one reference.
    void SetSepaTransfer(CHBCIInternSepaTransfer* item);

protected:
    // Ordering account, SEPA descriptor, pain message.
    void AddSepaMembers();
};

// The credit-transfer and direct-debit variants: the same members in the
// same order; the variant tells which stored orders the segment carries.
#define HBCI_DECLARE_SEPA_VARIANT(Class, Base, Item)                                                            \
    class Class : public Base {                                                                                  \
    public:                                                                                                      \
        Class(CHBCIElement* parent, int32_t elementType, int32_t status, const char* segmentCode,                \
              int32_t segmentVersion, int32_t memberCapacity);                                                   \
        Class(const Class& other);                                                                               \
        ~Class() override;                                                                                       \
        Item                                                                                                     \
    }

HBCI_DECLARE_SEPA_VARIANT(CHBCISepaEinzelAuftragUeberweisung, CHBCISepaEinzelAuftrag,
                          void SetSepaTransfer(CHBCIInternSepaUeberweisung* item) {
                              CHBCISepaEinzelAuftrag::SetSepaTransfer(item);
                          });
HBCI_DECLARE_SEPA_VARIANT(CHBCISepaEinzelAuftragLastschrift, CHBCISepaEinzelAuftrag,
                          void SetSepaTransfer(CHBCIInternSepaLastschrift* item) {
                              CHBCISepaEinzelAuftrag::SetSepaTransfer(item);
                          });

// The collective base: the transactions are the collector's items, which
// the SEPA data block sees as its contained orders.
class CHBCISepaSammelAuftrag : public CHBCISammlerAuftrag, public CHBCISepaData {
public:
    CHBCISepaSammelAuftrag(CHBCIElement* parent, int32_t elementType, int32_t status, const char* segmentCode,
                           int32_t segmentVersion, int32_t memberCapacity);
    CHBCISepaSammelAuftrag(const CHBCISepaSammelAuftrag& other);
    ~CHBCISepaSammelAuftrag() override;

    AuftragsList& GetAuftragsList() override { return fEinzelPosten; }
    const AuftragsList& GetAuftragsList() const override { return fEinzelPosten; }

    // The collector's check and the pain document's.
    bool IsValid(bool checkFlag) override;
    // The control sum from the items, then the pain message.
    void BuildSammlerData() override;
    int32_t GetHeaderTrailerSize() const override;
    CStr255_AC GetReferenzNummer() override;
    void InitFromEinzelPosten(CHBCIJob* job, CHBCIAuftragsSegment* firstItem) override;
    bool CanAddEinzelPosten(const CHBCIAuftragsSegment* item) const override;

    virtual std::unique_ptr<CHBCIText> GetPainSchemaFile() const;
    // Whether the item may join: any item joins an empty order; else both
    // are stored SEPA orders with the same single-booking wish, execution
    // date, currency and ordering account (IBAN, BIC, then the national
    // account).
    virtual bool FitsSepaTransfer(const CHBCIAuftragsSegment* item) const;
    // Takes the ordering account, currency and single-booking wish of the
    // first item; failure 100 for an item that is no stored SEPA order.
    virtual void TakeOverFromSepaTransfer(CHBCIJob* job, CHBCIAuftragsSegment* item);
    // The execution date of the first item; 0 without items.
    virtual vodarur::DMYLong GetAusfuehrungsdatum() const;
    virtual void PrepareFromBPD(CHBCIJob* job);

    CHBCIBetragElement fKontrollsumme;
    CHBCIYesNoChar fEinzelbuchungGewuenscht;

protected:
    // Ordering account, control sum, single booking, SEPA descriptor, pain
    // message.
    void AddSepaMembers();
};

HBCI_DECLARE_SEPA_VARIANT(CHBCISepaSammelAuftragUeberweisung, CHBCISepaSammelAuftrag, );
HBCI_DECLARE_SEPA_VARIANT(CHBCISepaSammelAuftragLastschrift, CHBCISepaSammelAuftrag, );

// Construction for a segment version, factory, copy and the visitor
// operation of a concrete SEPA order class (single or collective).
#define HBCI_DEFINE_SEPA_ORDER(Class, Base, VisitOperation)                                                      \
    Class::Class(int32_t segmentVersion, CHBCIElement* parent)                                                   \
        : Base(parent, HBCISyntax::kSegmentEnd, HBCIElementArgs::kOptional, kSegmentCode, segmentVersion, 0)     \
    {                                                                                                            \
    }                                                                                                            \
    Class::Class(const Class& other) = default;                                                                  \
    HBCI_DEFINE_SEGMENT_FACTORY(Class)                                                                           \
    void Class::Accept(CHBCIAuftragsSegmentVisitor& visitor)                                                     \
    {                                                                                                            \
        visitor.VisitOperation(*this);                                                                           \
    }
