// The credit-transfer creators: pain.001.002.03 (basic Latin texts, BICs
// always written), pain.001.003.03 and pain.001.001.03 (texts unchanged,
// a missing BIC left out or written as "NOTPROVIDED").
#include <memory>

#include "SepaPain_001_001_03.h"
#include "SepaPain_001_002_03.h"
#include "SepaPain_001_003_03.h"
#include "UHBCISepaPainCreatorTools.h"

using namespace sepacreator;

namespace {

template <class Document>
CXMLBaseType* BuildCreditTransfer(CHBCISepaData& data, Document* fresh, bool basic)
{
    std::unique_ptr<Document> root(fresh);
    auto* message = root->GetCstmrCdtTrfInitn();
    const int32_t count = data.GetAuftragsList().GetCount();
    CStr255_AC initiator;
    if (count > 0)
        initiator = FamilyOrder<CHBCIInternSepaUeberweisung>(data, 1).fName.GetValue();
    FillGroupHeader(message->GetGrpHdr(), data, count, initiator, basic);
    if (count == 0)
        return root.release();

    const auto& first = FamilyOrder<CHBCIInternSepaUeberweisung>(data, 1);
    auto* block = message->NewPmtInf();
    message->AddPmtInf(block);
    SetText(block->GetPmtInfId(), data.GetPmtInfId());
    block->GetPmtMtd()->SetValueCString("TRF");
    SetBatchBooking(block->GetBtchBookg(), first);
    block->GetNbOfTxs()->SetValueCString(std::to_string(count).c_str());
    block->GetCtrlSum()->SetDouble(data.GetKontrollsumme(), 2);
    block->GetPmtTpInf()->GetSvcLvl()->GetCd()->SetValueCString(first.fEilig != 0 ? "URGP" : "SEPA");
    block->GetReqdExctnDt()->SetDate(first.fAusfuehrungsDatum.GetDate());
    SetText(block->GetDbtr()->GetNm(), WriteText(first.fName.GetValue(), basic));
    SetText(block->GetDbtrAcct()->GetId()->GetIBAN(), first.fEigenkonto.GetIBAN());
    SetAgent(block->GetDbtrAgt()->GetFinInstnId(), first.fEigenkonto.GetBIC());
    block->GetChrgBr()->SetValueCString("SLEV");

    for (int32_t i = 1; i <= count; ++i) {
        const auto& order = FamilyOrder<CHBCIInternSepaUeberweisung>(data, i);
        auto* tx = block->NewCdtTrfTxInf();
        block->AddCdtTrfTxInf(tx);
        SetText(tx->GetPmtId()->GetEndToEndId(), EndToEndText(order.fEndToEndId.GetValue(), basic));
        SetTextIfAny(tx->GetPurp()->GetCd(), WriteText(order.fPurposeCode.GetValue(), basic));
        SetAmount(tx->GetAmt()->GetInstdAmt(), order.GetBetrag(), order.fBetrag.fWaehrung.GetValue());
        const CStr255_AC bic = order.fBIC.GetValue();
        if (basic || !bic.IsEmpty())
            SetText(tx->GetCdtrAgt()->GetFinInstnId()->GetBIC(), bic);
        SetText(tx->GetCdtr()->GetNm(), WriteText(order.fGegenName.GetValue(), basic));
        SetText(tx->GetCdtrAcct()->GetId()->GetIBAN(), order.fIBAN.GetValue());
        SetRemittance(tx->GetRmtInf(), order, basic);
    }
    return root.release();
}

template <class Document>
void ReadCreditTransfer(CHBCISepaPainDocumentCreator& creator, CHBCISepaData& data, Document* fresh)
{
    Document* root = ReadMessageInto(creator, data, fresh);
    auto* message = root->GetCstmrCdtTrfInitn();
    const auto blocks = static_cast<int32_t>(message->GetPmtInf()->GetElements().size());
    for (int32_t b = 1; b <= blocks; ++b) {
        auto* block = message->GetPmtInf(b);
        if (block == nullptr)
            ThrowACMemFullError();
        const CStr255_AC ownIBAN = block->GetDbtrAcct()->GetId()->GetIBAN()->GetValueStr255();
        const CStr255_AC ownBIC = block->GetDbtrAgt()->GetFinInstnId()->GetBIC()->GetValueStr255();
        const CStr255_AC ownName = block->GetDbtr()->GetNm()->GetValueStr255();
        const DMYLong date = block->GetReqdExctnDt()->GetDate();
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
                            tx->GetCdtr()->GetNm()->GetValueStr255());
            AppendOrder(data, std::move(order));
        }
    }
}

} // namespace

#define HBCI_SEPA_PAIN_001(Version, Basic)                                                                        \
    CXMLBaseType* CHBCISepaPain_##Version##_DocumentCreator::BuildRootElement()                                    \
    {                                                                                                              \
        return BuildCreditTransfer(fData, SepaPain_##Version::NewSepaDocument(), Basic);                           \
    }                                                                                                              \
    void CHBCISepaPain_##Version##_DocumentCreator::ReadDocument()                                                 \
    {                                                                                                              \
        ReadCreditTransfer(*this, fData, SepaPain_##Version::NewSepaDocument());                                   \
    }
HBCI_SEPA_PAIN_001(001_002_03, true)
HBCI_SEPA_PAIN_001(001_003_03, false)
HBCI_SEPA_PAIN_001(001_001_03, false)
#undef HBCI_SEPA_PAIN_001
