// The direct-debit creators: pain.008.001.01 and pain.008.002.01 (a grouped
// header, the creditor identifier in every transaction, no local instrument
// in the oldest), pain.008.002.02 (basic Latin texts, BICs always written),
// pain.008.003.02 and pain.008.001.02 (texts unchanged, a missing BIC
// written as "NOTPROVIDED"; pain.008.001.02 also carries the debtor's
// address and knows no COR1).
#include <memory>

#include "SepaPain_008_001_01.h"
#include "SepaPain_008_001_02.h"
#include "SepaPain_008_002_01.h"
#include "SepaPain_008_002_02.h"
#include "SepaPain_008_003_02.h"
#include "UHBCISepaPainCreatorTools.h"

using vodarur::DMYLong;

using namespace sepacreator;

namespace {

// Wraps PainVersion so that the shared helpers can be given v.pain. The two flags concern direct
// debits only and default to false, so a version names them only when it needs them.
struct DebitVersion {
    PainVersion pain;
    bool withAddress = false; // the debtor's postal address
    bool cor1AsCore = false;  // local instrument 3 is written "CORE"
};

// A value outside 1 to 4 gives an empty text, which SetCode turns into an element that is present
// but empty.
const char* SequenceTypeCode(int32_t sequenceType)
{
    switch (sequenceType) {
    case 1: return "FRST";
    case 2: return "RCUR";
    case 3: return "FNAL";
    case 4: return "OOFF";
    default: return "";
    }
}

// Not a strict inverse of SequenceTypeCode: an empty or unknown code reads as 4, the same as
// "OOFF".
int16_t SequenceTypeFromCode(const CStr255_AC& code)
{
    if (code == CStr255_AC("FRST"))
        return 1;
    if (code == CStr255_AC("RCUR"))
        return 2;
    if (code == CStr255_AC("FNAL"))
        return 3;
    return 4;
}

// Keeps three cases apart: 0 for no code, 1 to 3 for the known codes, 255 for a code that is there
// but unknown. "COR1" fails at kinds 1 and 2 and returns 3. Both 0 and 255 give an empty code when
// written again.
int16_t LocalInstrumentFromCode(const CStr255_AC& code)
{
    if (code.IsEmpty())
        return 0;
    for (int16_t kind = 1; kind <= 3; ++kind) {
        if (code == GetLocalInstrumentCode(kind))
            return kind;
    }
    return 255;
}

// Follows the course of BuildCreditTransfer with the roles swapped: the own account is the
// creditor's, and the other side is the debtor. Sequence type, local instrument and collection
// date are written once, from order 1.
template <class Document>
CXMLBaseType* BuildDirectDebit(CHBCISepaData& data, Document* fresh, const DebitVersion& v)
{
    // Frees the tree if a later step throws, for example when FamilyOrder meets an order that is
    // no direct debit.
    std::unique_ptr<Document> root(fresh);
    auto* message = MessageOf(root.get());
    const int32_t count = data.GetAuftragsList().GetCount();
    const CHBCIInternSepaLastschrift* firstOrder =
        count > 0 ? &FamilyOrder<CHBCIInternSepaLastschrift>(data, 1) : nullptr;
    FillGroupHeader(message->GetGrpHdr(), data, count, firstOrder, v.pain);
    if (firstOrder == nullptr)
        return root.release();

    const auto& first = *firstOrder;
    auto* block = NewBlock(message);
    SetText(block->GetPmtInfId(), data.GetPmtInfId());
    block->GetPmtMtd()->SetValueCString("DD");
    FillBlockTotals(block, data, count, first);
    auto* type = block->GetPmtTpInf();
    type->GetSvcLvl()->GetCd()->SetValueCString("SEPA");
    // Decided at compile time: for a version whose payment type has no local instrument, this
    // branch is not instantiated, so the missing getter is no error.
    if constexpr (requires { type->GetLclInstrm(); }) {
        // With cor1AsCore, kind 3 is replaced by 1 and written "CORE"; without it, 3 gives "COR1".
        // The order keeps its 3, but a message written this way reads back as 1.
        const int16_t instrument = v.cor1AsCore && first.fLastschriftArt == 3 ? int16_t{1} : first.fLastschriftArt;
        SetCode(type->GetLclInstrm()->GetCd(), GetLocalInstrumentCode(instrument));
    }
    // Goes through SetCode as well, so a sequence type of 0 leaves an empty element rather than
    // none.
    SetCode(type->GetSeqTp(), CStr255_AC(SequenceTypeCode(first.fSequenceType.GetValue())));
    block->GetReqdColltnDt()->SetDate(first.fAusfuehrungsDatum.GetDate());
    SetText(block->GetCdtr()->GetNm(), WriteText(first.fName.GetValue(), v.pain.basic));
    SetText(block->GetCdtrAcct()->GetId()->GetIBAN(), first.fEigenkonto.GetIBAN());
    SetAgent(block->GetCdtrAgt()->GetFinInstnId(), first.fEigenkonto.GetBIC());
    block->GetChrgBr()->SetValueCString("SLEV");
    // The creditor identifier goes into the block where the version has room
    // for it, else into every transaction.
    if constexpr (requires { block->GetCdtrSchmeId(); }) {
        auto* scheme = block->GetCdtrSchmeId()->GetId()->GetPrvtId()->GetOthr();
        // Identifiers are written as stored. Only names, purposes, purpose codes and end-to-end
        // ids pass through WriteText, also in the basic versions.
        SetText(scheme->GetId(), first.fGlaeubigerId.GetValue());
        scheme->GetSchmeNm()->GetPrtry()->SetValueCString("SEPA");
    }

    for (int32_t i = 1; i <= count; ++i) {
        const auto& order = FamilyOrder<CHBCIInternSepaLastschrift>(data, i);
        auto* tx = block->NewDrctDbtTxInf();
        block->AddDrctDbtTxInf(tx);
        SetText(tx->GetPmtId()->GetEndToEndId(), EndToEndText(order.fEndToEndId.GetValue(), v.pain.basic));
        SetPurposeCode(tx, order, v.pain);
        // The amount hangs directly on the transaction here, while a credit transfer has it one
        // level deeper, under Amt.
        SetAmount(tx->GetInstdAmt(), order.GetBetrag(), order.fBetrag.fWaehrung.GetValue());
        auto* mandate = tx->GetDrctDbtTx()->GetMndtRltdInf();
        SetText(mandate->GetMndtId(), order.fMandatsId.GetValue());
        mandate->GetDtOfSgntr()->SetDate(order.fMandatsDatum.GetDate());
        // Each mandate is written as not amended, and reading does not look at this element.
        mandate->GetAmdmntInd()->SetBool(false);
        // The whole getter path is tested, since the newer trees also have a creditor identifier
        // in the transaction, but under Othr instead of OthrId. For those the block has already
        // received it.
        if constexpr (requires { tx->GetDrctDbtTx()->GetCdtrSchmeId()->GetId()->GetPrvtId()->GetOthrId(); }) {
            auto* scheme = tx->GetDrctDbtTx()->GetCdtrSchmeId()->GetId()->GetPrvtId()->GetOthrId();
            SetText(scheme->GetId(), order.fGlaeubigerId.GetValue());
            scheme->GetIdTp()->SetValueCString("SEPA");
        }
        const CStr255_AC bic = order.fBIC.GetValue();
        // The basic versions set the BIC even when it is empty. In the others SetAgent replaces an
        // empty one by "NOTPROVIDED", unlike the recipient's bank of a credit transfer, which is
        // left out.
        if (v.pain.basic)
            SetText(tx->GetDbtrAgt()->GetFinInstnId()->GetBIC(), bic);
        else
            SetAgent(tx->GetDbtrAgt()->GetFinInstnId(), bic);
        auto* debtor = tx->GetDbtr();
        SetText(debtor->GetNm(), WriteText(order.fGegenName.GetValue(), v.pain.basic));
        // Both conditions come before the first call of GetPstlAdr, so an order without an address
        // does not touch that element.
        if (v.withAddress && order.fAdresse.IsAvailable()) {
            auto* address = debtor->GetPstlAdr();
            SetTextIfAny(address->GetCtry(), order.fAdresse.fLand.GetValue());
            // An empty line leaves no element, so the lines close up: with fZeile1 empty and
            // fZeile2 "Ort", the only address line is "Ort", and reading puts it into fZeile1.
            for (const CHBCIString* line : {&order.fAdresse.fZeile1, &order.fAdresse.fZeile2}) {
                if (line->GetValue().IsEmpty())
                    continue;
                auto* adrLine = address->NewAdrLine();
                address->AddAdrLine(adrLine);
                SetText(adrLine, line->GetValue());
            }
        }
        SetText(tx->GetDbtrAcct()->GetId()->GetIBAN(), order.fIBAN.GetValue());
        SetRemittance(tx->GetRmtInf(), order, v.pain);
    }
    // From here the caller owns the tree.
    return root.release();
}

// Reads each transaction into an order of its own. Sequence type, local instrument and creditor
// identifier may stand in the block or in the transaction; the block's values serve as defaults,
// and the transaction's take precedence.
template <class Document>
void ReadDirectDebit(CHBCISepaPainDocumentCreator& creator, CHBCISepaData& data, Document* fresh,
                     const DebitVersion& v)
{
    Document* root = ReadMessageInto(creator, data, fresh);
    ForEachBlock(MessageOf(root), [&](auto* block) {
        const CStr255_AC ownIBAN = block->GetCdtrAcct()->GetId()->GetIBAN()->GetValueStr255();
        const CStr255_AC ownBIC = block->GetCdtrAgt()->GetFinInstnId()->GetBIC()->GetValueStr255();
        const CStr255_AC ownName = block->GetCdtr()->GetNm()->GetValueStr255();
        const DMYLong date = block->GetReqdColltnDt()->GetDate();
        const CStr255_AC blockSequence = block->GetPmtTpInf()->GetSeqTp()->GetValueStr255();
        // Stays empty where the version has no local instrument in the block, which
        // LocalInstrumentFromCode later turns into 0.
        CStr255_AC blockInstrument;
        if constexpr (requires { block->GetPmtTpInf()->GetLclInstrm(); })
            blockInstrument = block->GetPmtTpInf()->GetLclInstrm()->GetCd()->GetValueStr255();
        // Likewise empty where the block has no creditor identifier; the transaction is then the
        // only source.
        CStr255_AC blockCreditor;
        if constexpr (requires { block->GetCdtrSchmeId(); })
            blockCreditor = block->GetCdtrSchmeId()->GetId()->GetPrvtId()->GetOthr()->GetId()->GetValueStr255();
        const auto transactions = static_cast<int32_t>(block->GetDrctDbtTxInf()->GetElements().size());
        for (int32_t t = 1; t <= transactions; ++t) {
            auto* tx = block->GetDrctDbtTxInf(t);
            if (tx == nullptr)
                ThrowACMemFullError();
            // Held by a unique_ptr until AppendOrder, so an order that is only partly filled is
            // freed when a step throws.
            auto order = std::make_unique<CHBCIInternSepaLastschrift>();
            FillOwnData(*order, ownIBAN, ownBIC, ownName, date);
            FillTransaction(*order, tx, tx->GetInstdAmt(), tx->GetDbtrAcct()->GetId()->GetIBAN()->GetValueStr255(),
                            tx->GetDbtrAgt()->GetFinInstnId()->GetBIC()->GetValueStr255(),
                            tx->GetDbtr()->GetNm()->GetValueStr255(), v.pain);
            // Fresh copies for each transaction, so that one with its own payment type does not
            // change the values of the next.
            CStr255_AC sequence = blockSequence;
            CStr255_AC instrument = blockInstrument;
            if constexpr (requires { tx->GetPmtTpInf(); }) {
                // The transaction's payment type replaces the block's as a whole. With "RCUR" and
                // "CORE" in the block and only "FRST" in the transaction, the order gets sequence
                // type 1 and local instrument 0.
                if (tx->GetPmtTpInf()->IsPresent()) {
                    sequence = tx->GetPmtTpInf()->GetSeqTp()->GetValueStr255();
                    instrument = tx->GetPmtTpInf()->GetLclInstrm()->GetCd()->GetValueStr255();
                }
            }
            order->fSequenceType.SetValue(SequenceTypeFromCode(sequence));
            order->fLastschriftArt = LocalInstrumentFromCode(instrument);
            auto* mandate = tx->GetDrctDbtTx()->GetMndtRltdInf();
            order->fMandatsId.SetValue(MakeSepaText(mandate->GetMndtId()->GetValueStr255()));
            order->fMandatsDatum.SetDate(mandate->GetDtOfSgntr()->GetDate());
            auto* creditorId = tx->GetDrctDbtTx()->GetCdtrSchmeId()->GetId()->GetPrvtId();
            CStr255_AC creditor;
            // The element's name depends on the version, and the branch not chosen is never
            // compiled for this tree, so both getters can stand here.
            if constexpr (requires { creditorId->GetOthrId(); })
                creditor = creditorId->GetOthrId()->GetId()->GetValueStr255();
            else
                creditor = creditorId->GetOthr()->GetId()->GetValueStr255();
            // The transaction's identifier wins and the block's fills in when it is empty; if both
            // are empty, so is the order's.
            order->fGlaeubigerId.SetValue(MakeSepaText(creditor.IsEmpty() ? blockCreditor : creditor));
            auto* address = tx->GetDbtr()->GetPstlAdr();
            if (v.withAddress && address->IsPresent()) {
                order->fAdresse.fLand.SetValue(MakeSepaText(address->GetCtry()->GetValueStr255()));
                CHBCIString* lines[] = {&order->fAdresse.fZeile1, &order->fAdresse.fZeile2};
                for (int32_t n = 1; n <= 2; ++n) {
                    if (auto* line = address->GetAdrLine(n))
                        lines[n - 1]->SetValue(MakeSepaText(line->GetValueStr255()));
                }
            }
            // Appended only once completely filled, so the list never holds a half-read order from
            // this loop.
            AppendOrder(data, std::move(order));
        }
    });
}

} // namespace

// The arguments after the version: the designated fields of its DebitVersion.
#define HBCI_SEPA_PAIN_008(Version, ...)                                                                          \
    CXMLBaseType* CHBCISepaPain_##Version##_DocumentCreator::BuildRootElement()                                    \
    {                                                                                                              \
        return BuildDirectDebit(fData, SepaPain_##Version::NewSepaDocument(), DebitVersion{__VA_ARGS__});          \
    }                                                                                                              \
    void CHBCISepaPain_##Version##_DocumentCreator::ReadDocument()                                                 \
    {                                                                                                              \
        ReadDirectDebit(*this, fData, SepaPain_##Version::NewSepaDocument(), DebitVersion{__VA_ARGS__});           \
    }
// The nested braces contain commas, which split the macro's arguments; __VA_ARGS__ puts them
// together again unchanged. Only the last version sets the two debit flags, and as it is not
// basic, address lines need no basic-Latin filter when written.
HBCI_SEPA_PAIN_008(008_001_01, .pain = {.basic = true, .structured = false, .grouping = "GRPD"})
HBCI_SEPA_PAIN_008(008_002_01, .pain = {.basic = true, .structured = true, .grouping = "MIXD"})
HBCI_SEPA_PAIN_008(008_002_02, .pain = {.basic = true, .structured = true, .grouping = ""})
HBCI_SEPA_PAIN_008(008_003_02, .pain = {.basic = false, .structured = true, .grouping = ""})
HBCI_SEPA_PAIN_008(008_001_02, .pain = {.basic = false, .structured = true, .grouping = ""}, .withAddress = true,
                   .cor1AsCore = true)
#undef HBCI_SEPA_PAIN_008
