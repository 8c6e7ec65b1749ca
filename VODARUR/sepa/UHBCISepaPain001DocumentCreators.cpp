// The credit-transfer creators: pain.001.001.02 and pain.001.002.02 (a
// grouped header, no structured reference in the oldest) and pain.001.002.03
// (basic Latin texts, BICs always written), pain.001.003.03 and
// pain.001.001.03 (texts unchanged, a missing BIC left out or written as
// "NOTPROVIDED").
#include <memory>

#include "SepaPain_001_001_02.h"
#include "SepaPain_001_001_03.h"
#include "SepaPain_001_002_02.h"
#include "SepaPain_001_002_03.h"
#include "SepaPain_001_003_03.h"
#include "UHBCISepaPainCreatorTools.h"

using vodarur::DMYLong;

using namespace sepacreator;

namespace {

// Writes one payment information for all orders. Values that belong to the block, such as own
// account, name, date and urgency, come from order 1 alone, while the loop takes from each order
// only what belongs to a single transaction.
template <class Document>
CXMLBaseType* BuildCreditTransfer(CHBCISepaData& data, Document* fresh, const PainVersion& v)
{
    // Owns the tree from here on, because FamilyOrder throws when a contained order is of another
    // class, and the half-built tree must then be freed.
    std::unique_ptr<Document> root(fresh);
    auto* message = MessageOf(root.get());
    const int32_t count = data.GetAuftragsList().GetCount();
    const CHBCIInternSepaUeberweisung* first =
        count > 0 ? &FamilyOrder<CHBCIInternSepaUeberweisung>(data, 1) : nullptr;
    // With no orders the header still goes out, with a count of 0 and an empty initiator, and the
    // message gets no block content.
    FillGroupHeader(message->GetGrpHdr(), data, count, first, v);
    if (first == nullptr)
        return root.release();

    auto* block = NewBlock(message);
    SetText(block->GetPmtInfId(), data.GetPmtInfId());
    block->GetPmtMtd()->SetValueCString("TRF");
    // There is one block for all orders, so its count and control sum equal those of the header.
    FillBlockTotals(block, data, count, *first);
    block->GetPmtTpInf()->GetSvcLvl()->GetCd()->SetValueCString(first->fEilig != 0 ? "URGP" : "SEPA");
    block->GetReqdExctnDt()->SetDate(first->fAusfuehrungsDatum.GetDate());
    SetText(block->GetDbtr()->GetNm(), WriteText(first->fName.GetValue(), v.basic));
    SetText(block->GetDbtrAcct()->GetId()->GetIBAN(), first->fEigenkonto.GetIBAN());
    // The own bank goes through SetAgent, so an empty BIC becomes "NOTPROVIDED" where the version
    // offers Othr, and an empty BIC text elsewhere.
    SetAgent(block->GetDbtrAgt()->GetFinInstnId(), first->fEigenkonto.GetBIC());
    block->GetChrgBr()->SetValueCString("SLEV");

    for (int32_t i = 1; i <= count; ++i) {
        const auto& order = FamilyOrder<CHBCIInternSepaUeberweisung>(data, i);
        auto* tx = block->NewCdtTrfTxInf();
        block->AddCdtTrfTxInf(tx);
        SetText(tx->GetPmtId()->GetEndToEndId(), EndToEndText(order.fEndToEndId.GetValue(), v.basic));
        SetPurposeCode(tx, order, v);
        SetAmount(tx->GetAmt()->GetInstdAmt(), order.GetBetrag(), order.fBetrag.fWaehrung.GetValue());
        const CStr255_AC bic = order.fBIC.GetValue();
        // Unlike the own bank, the recipient's bank never becomes "NOTPROVIDED": the basic
        // versions set the BIC even when it is empty, the others leave it out.
        if (v.basic || !bic.IsEmpty())
            SetText(tx->GetCdtrAgt()->GetFinInstnId()->GetBIC(), bic);
        SetText(tx->GetCdtr()->GetNm(), WriteText(order.fGegenName.GetValue(), v.basic));
        SetText(tx->GetCdtrAcct()->GetId()->GetIBAN(), order.fIBAN.GetValue());
        SetRemittance(tx->GetRmtInf(), order, v);
    }
    // Gives up ownership; CreateDocument passes the raw pointer straight on to SetDocument.
    return root.release();
}

// Turns each transaction of each block into an order of its own and appends it to the list in
// data, which is not emptied first.
template <class Document>
void ReadCreditTransfer(CHBCISepaPainDocumentCreator& creator, CHBCISepaData& data, Document* fresh,
                        const PainVersion& v)
{
    // The tree already belongs to the document held by data, so the raw pointer is only borrowed
    // here and must not be deleted.
    Document* root = ReadMessageInto(creator, data, fresh);
    ForEachBlock(MessageOf(root), [&](auto* block) {
        // Block values are read once and then copied into each order, since an order has no link
        // back to its block.
        const CStr255_AC ownIBAN = block->GetDbtrAcct()->GetId()->GetIBAN()->GetValueStr255();
        const CStr255_AC ownBIC = block->GetDbtrAgt()->GetFinInstnId()->GetBIC()->GetValueStr255();
        const CStr255_AC ownName = block->GetDbtr()->GetNm()->GetValueStr255();
        const DMYLong date = block->GetReqdExctnDt()->GetDate();
        // The service level is the block's: an urgent block makes every
        // transfer in it urgent, as writing puts the first order's flag there.
        const bool urgent = block->GetPmtTpInf()->GetSvcLvl()->GetCd()->GetValueStr255() == CStr255_AC("URGP");
        // Elements are counted from 1: a size of 3 gives t = 1, 2, 3.
        const auto transactions = static_cast<int32_t>(block->GetCdtTrfTxInf()->GetElements().size());
        for (int32_t t = 1; t <= transactions; ++t) {
            auto* tx = block->GetCdtTrfTxInf(t);
            if (tx == nullptr)
                ThrowACMemFullError();
            auto order = std::make_unique<CHBCIInternSepaUeberweisung>();
            FillOwnData(*order, ownIBAN, ownBIC, ownName, date);
            FillTransaction(*order, tx, tx->GetAmt()->GetInstdAmt(),
                            tx->GetCdtrAcct()->GetId()->GetIBAN()->GetValueStr255(),
                            tx->GetCdtrAgt()->GetFinInstnId()->GetBIC()->GetValueStr255(),
                            tx->GetCdtr()->GetNm()->GetValueStr255(), v);
            // A block marked "URGP" with three transactions gives three orders with fEilig 1; with
            // another code or none they get 0.
            order->fEilig = urgent ? 1 : 0;
            // Orders enter the list one at a time, so if the third transaction throws, the first
            // two stay in the list.
            AppendOrder(data, std::move(order));
        }
    });
}

} // namespace

// The arguments after the version: the designated fields of its PainVersion.
#define HBCI_SEPA_PAIN_001(Version, ...)                                                                          \
    CXMLBaseType* CHBCISepaPain_##Version##_DocumentCreator::BuildRootElement()                                    \
    {                                                                                                              \
        return BuildCreditTransfer(fData, SepaPain_##Version::NewSepaDocument(), PainVersion{__VA_ARGS__});        \
    }                                                                                                              \
    void CHBCISepaPain_##Version##_DocumentCreator::ReadDocument()                                                 \
    {                                                                                                              \
        ReadCreditTransfer(*this, fData, SepaPain_##Version::NewSepaDocument(), PainVersion{__VA_ARGS__});         \
    }
// Building and reading get the same traits from one line, which keeps both directions in step. The
// designated fields must follow the order of declaration in PainVersion. Differences in the shape
// of the tree are not listed here, as the helpers find them with requires at compile time.
HBCI_SEPA_PAIN_001(001_001_02, .basic = true, .structured = false, .grouping = "GRPD")
HBCI_SEPA_PAIN_001(001_002_02, .basic = true, .structured = true, .grouping = "MIXD")
HBCI_SEPA_PAIN_001(001_002_03, .basic = true, .structured = true, .grouping = "")
HBCI_SEPA_PAIN_001(001_003_03, .basic = false, .structured = true, .grouping = "")
HBCI_SEPA_PAIN_001(001_001_03, .basic = false, .structured = true, .grouping = "")
#undef HBCI_SEPA_PAIN_001
