// The one implementation under the SEPA standing orders of credit transfers
// (HKCDE, HKCDB, HICDB, HKCDL) and of direct debits (HKDDE, HKDDB, HIDDB,
// HKDDL). The two families lay out their segments alike and differ in the
// single order they extend, the stored order they carry and a few answers
// to the bank; the named classes of each unit are thin classes over these,
// giving their code, their visitor operation and what is their own.
#pragma once

#include <cstdint>

#include "CHBCIDeletionWithBestandAbfrageAuftrag.h"
#include "CHBCITransfer.h"
#include "UHBCIDauerauftragTransfer.h"
#include "UHBCISepaAuftragsSegmente.h"
#include "UHBCISepaBestandsAbfrage.h"

// What set-up and deletion share: the single order of the family (one
// stored order) and the standing-order details, added by the member.
template <class EinzelAuftrag>
class TemplateSepaDauerauftragBase : public EinzelAuftrag {
public:
    TemplateSepaDauerauftragBase(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion,
                                 int32_t memberCapacity);
    TemplateSepaDauerauftragBase(const TemplateSepaDauerauftragBase& other);
    ~TemplateSepaDauerauftragBase() override = default;

    CHBCIDauerauftragDetails fDetails;
};

// The stock query of either family: ordering account, the descriptors the
// bank offers, optionally one order id, then the continuation elements.
class CHBCIBestandAbfrageSepaDauerauftragTransfer : public CHBCISepaBestandsAbfrageSegment,
                                                    public CHBCIAuftragsSegmentEigenkontoInternational {
public:
    CHBCIBestandAbfrageSepaDauerauftragTransfer(CHBCIElement* parent, const char* segmentCode,
                                                int32_t segmentVersion);
    CHBCIBestandAbfrageSepaDauerauftragTransfer(const CHBCIBestandAbfrageSepaDauerauftragTransfer& other);
    ~CHBCIBestandAbfrageSepaDauerauftragTransfer() override;

    // Another query of the same class for the same ordering account.
    bool IsSameAbfrage(const CHBCIBestandsAbfrageSegment& other) const override;
    // Nothing to merge.
    void MergeDateRange(const CHBCIBestandsAbfrageSegment& other) override;

    CHBCIString fAuftragsIdentifikation;

private:
    void AddMembers();
};

// The stock answer of either family: one standing order with its pain
// message (read into one stored order), order id, details, suspension and
// three trailing flags that are kept.
class CHBCIAntwortBestandSepaDauerauftragTransfer : public CHBCISepaAntwortSegment {
public:
    CHBCIAntwortBestandSepaDauerauftragTransfer(CHBCIElement* parent, const char* segmentCode,
                                                int32_t segmentVersion);
    CHBCIAntwortBestandSepaDauerauftragTransfer(const CHBCIAntwortBestandSepaDauerauftragTransfer& other);
    ~CHBCIAntwortBestandSepaDauerauftragTransfer() override;

    // The stored orders carry no execution date of their own (the details
    // carry the schedule): each is marked to ignore it.
    void ReadPainDocument() override;
    // Whether both describe the same standing order (the rule of every
    // SEPA stock answer, HBCIMeansSameSepaData).
    bool MeansSameSepaData(const CHBCIAntwortBestandSepaDauerauftragTransfer& other, bool& exact) const;

    CStr255_AC GetAuftragsIdentifikation() const { return fAuftragsIdentifikation.GetValue(); }

    CHBCIString fAuftragsIdentifikation;
    CHBCIDauerauftragDetails fDetails;
    CHBCIDauerauftragAussetzung fAussetzung;
    CHBCIYesNoChar fAenderbar;
    CHBCIYesNoChar fAussetzbar;
    CHBCIYesNoChar fLoeschbar;

private:
    void AddMembers();
};

// What a deletion takes from its family: its stock query (Query), the
// query's answers (Answer), its deletion parameters (Parameter), and
// whether the deletion's stored orders take the first execution as their
// date when they stand for a listed order (kDatesListedOrders).
template <class QueryClass, class AnswerClass, class ParameterClass, bool datesListedOrders>
struct TemplateSepaDauerauftragFamily {
    using Query = QueryClass;
    using Answer = AnswerClass;
    using Parameter = ParameterClass;
    static constexpr bool kDatesListedOrders = datesListedOrders;
};

// The deletion of either family: account, descriptor and pain message (both
// optional), a date that is never filled, order id, details. `Family` is
// the family's TemplateSepaDauerauftragFamily.
template <class Base, class Family>
class TemplateLoeschungSepaDauerauftrag : public Base, public CHBCIDeletionWithBestandAbfrageAuftrag {
public:
    TemplateLoeschungSepaDauerauftrag(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion);
    TemplateLoeschungSepaDauerauftrag(const TemplateLoeschungSepaDauerauftrag& other);
    ~TemplateLoeschungSepaDauerauftrag() override = default;

    // While the deletion still builds its own pain data and the bank's
    // deletion parameters say order data are not required, neither
    // descriptor nor pain message goes out; then the single order's
    // preparation.
    void Prepare() override;

    // True while the order id is empty.
    bool NeedsBestandAbfrage() const override;
    // A stock query for the deletion's account and order id (100 without
    // job), its own reference object.
    CHBCIBestandsAbfrageSegment* CreateBestandAbfrage() override;
    // The listed standing order that matches (the first exact one, else the
    // first): its order id while the deletion has none, and its descriptor
    // and pain message, which then go out as the bank sent them.
    void ApplyBestandAbfrage(CHBCIBestandsAbfrageSegment& abfrage) override;

    CStr255_AC GetAuftragsIdentifikation() const { return fAuftragsIdentifikation.GetValue(); }

    CHBCIDate fDatum;
    CHBCIString fAuftragsIdentifikation;
};
