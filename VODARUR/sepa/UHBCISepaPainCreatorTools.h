// What the pain.001 and pain.008 creators share: the version's traits, the
// text filters of writing and reading, the group header, amounts, agents
// and remittance information, and the document around a fresh tree.
#pragma once

#include <memory>
#include <string>

#include "CException_AC.h"
#include "CXMLDocument.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCIInternSepaAuftrag.h"
#include "UHBCISepaAuftrag.h"
#include "UHBCISepaPainDocumentCreator.h"

namespace sepacreator {

// Names pass through the basic-Latin write filter in the older versions;
// the newer ones take texts unchanged.
inline CStr255_AC WriteText(const CStr255_AC& text, bool basic)
{
    return basic ? MakeSepaTextBasic(text) : text;
}

inline void SetText(CXMLValue* element, const CStr255_AC& text)
{
    element->SetValueStr255(text);
}

// Sets the element only when the text is not empty.
inline void SetTextIfAny(CXMLValue* element, const CStr255_AC& text)
{
    if (!text.IsEmpty())
        element->SetValueStr255(text);
}

// The end-to-end id, "NOTPROVIDED" when nothing is left of it.
inline CStr255_AC EndToEndText(const CStr255_AC& id, bool basic)
{
    const CStr255_AC text = WriteText(id, basic);
    return text.IsEmpty() ? CStr255_AC(kSepaNotProvided) : text;
}

// A code element that is written even when the code is empty, so that
// the schema judges it.
inline void SetCode(CXMLValue* element, const CStr255_AC& code)
{
    if (code.IsEmpty())
        element->MarkPresentEmpty();
    else
        element->SetValueStr255(code);
}

template <class Amount>
void SetAmount(Amount* amount, double value, const CStr255_AC& currency)
{
    amount->SetDouble(value, 2);
    amount->GetCcy()->SetValueStr255(currency);
}

// The bank of an account: its BIC, or where the version has the choice and
// no BIC is known, Othr/Id "NOTPROVIDED".
template <class FinInstnId>
void SetAgent(FinInstnId* id, const CStr255_AC& bic)
{
    if constexpr (requires { id->GetOthr(); }) {
        if (bic.IsEmpty()) {
            id->GetOthr()->GetId()->SetValueCString(kSepaNotProvided);
            return;
        }
    }
    SetText(id->GetBIC(), bic);
}

// The traits of a version the schema tree does not tell by its shape.
struct PainVersion {
    bool basic;           // basic-Latin texts, BICs always written
    bool structured;      // a creditor reference may go into "Strd"
    const char* grouping; // the header's "Grpg" code, where the version has one
};

// The single-booking wish of the first order: "true" unless it is 'J';
// absent when not stated.
template <class Indicator>
void SetBatchBooking(Indicator* indicator, const CHBCIInternSepaTransfer& first)
{
    if (first.fEinzelbuchung.IsAvailable())
        indicator->SetBool(first.fEinzelbuchung.GetValue() != 'J');
}

// The header; "BtchBookg" and "Grpg" only where the version's header has them.
template <class Header>
void FillGroupHeader(Header* header, CHBCISepaData& data, int32_t count, const CHBCIInternSepaTransfer* first,
                     const PainVersion& v)
{
    SetText(header->GetMsgId(), data.GetMsgId());
    header->GetCreDtTm()->SetDateTime(vodarur::DMYLong::Today(), vodarur::TimeLong::Now());
    if constexpr (requires { header->GetBtchBookg(); }) {
        if (first != nullptr)
            SetBatchBooking(header->GetBtchBookg(), *first);
    }
    header->GetNbOfTxs()->SetValueCString(std::to_string(count).c_str());
    header->GetCtrlSum()->SetDouble(data.GetKontrollsumme(), 2);
    if constexpr (requires { header->GetGrpg(); })
        header->GetGrpg()->SetValueCString(v.grouping);
    const CStr255_AC initiator = first != nullptr ? first->fName.GetValue() : CStr255_AC();
    SetText(header->GetInitgPty()->GetNm(), WriteText(initiator, v.basic));
}

// The block's count, control sum and single-booking wish, where the
// version's payment information has them.
template <class Block>
void FillBlockTotals(Block* block, CHBCISepaData& data, int32_t count, const CHBCIInternSepaTransfer& first)
{
    if constexpr (requires { block->GetBtchBookg(); })
        SetBatchBooking(block->GetBtchBookg(), first);
    if constexpr (requires { block->GetNbOfTxs(); }) {
        block->GetNbOfTxs()->SetValueCString(std::to_string(count).c_str());
        block->GetCtrlSum()->SetDouble(data.GetKontrollsumme(), 2);
    }
}

// The message element below "Document": named by its content in the
// newer versions, by the version in the older ones.
template <class Document>
auto* MessageOf(Document* root)
{
    if constexpr (requires { root->GetCstmrCdtTrfInitn(); })
        return root->GetCstmrCdtTrfInitn();
    else if constexpr (requires { root->GetCstmrDrctDbtInitn(); })
        return root->GetCstmrDrctDbtInitn();
    else if constexpr (requires { root->GetPain_001_001_02(); })
        return root->GetPain_001_001_02();
    else
        return root->GetPain_008_001_01();
}

// The payment information to fill: the single one of the oldest versions,
// else a new occurrence.
template <class Message>
auto* NewBlock(Message* message)
{
    if constexpr (requires { message->NewPmtInf(); }) {
        auto* block = message->NewPmtInf();
        message->AddPmtInf(block);
        return block;
    } else {
        return message->GetPmtInf();
    }
}

// Calls `read` with every payment information of the message in document
// order; 100 when one of them is missing.
template <class Message, class Read>
void ForEachBlock(Message* message, Read&& read)
{
    if constexpr (requires { message->NewPmtInf(); }) {
        const auto blocks = static_cast<int32_t>(message->GetPmtInf()->GetElements().size());
        for (int32_t b = 1; b <= blocks; ++b) {
            auto* block = message->GetPmtInf(b);
            if (block == nullptr)
                ThrowACMemFullError();
            read(block);
        }
    } else {
        read(message->GetPmtInf());
    }
}

// The purpose as unstructured text or, when the order's purpose is a
// creditor reference and the version has room for one, as a structured
// "SCOR" reference.
template <class Remittance>
void SetRemittance(Remittance* remittance, const CHBCIInternSepaTransfer& order, const PainVersion& v)
{
    const CStr255_AC purpose = WriteText(order.GetVerwendungszweck(), v.basic);
    if (purpose.IsEmpty())
        return;
    if (!v.structured || order.fStructuredReference == 0) {
        SetText(remittance->GetUstrd(), purpose);
        return;
    }
    auto* reference = remittance->GetStrd()->GetCdtrRefInf();
    if constexpr (requires { reference->GetRef(); }) {
        reference->GetTp()->GetCdOrPrtry()->GetCd()->SetValueCString("SCOR");
        SetText(reference->GetRef(), purpose);
    } else {
        reference->GetCdtrRefTp()->GetCd()->SetValueCString("SCOR");
        SetText(reference->GetCdtrRef(), purpose);
    }
}

// Unstructured text, then the creditor reference after one blank.
template <class Remittance>
CStr255_AC ReadRemittance(Remittance* remittance, const PainVersion& v)
{
    CStr255_AC text = remittance->GetUstrd()->GetValueStr255();
    if (!v.structured)
        return text;
    auto* info = remittance->GetStrd()->GetCdtrRefInf();
    CStr255_AC reference;
    if constexpr (requires { info->GetRef(); })
        reference = info->GetRef()->GetValueStr255();
    else
        reference = info->GetCdtrRef()->GetValueStr255();
    if (!reference.IsEmpty())
        text = text.IsEmpty() ? reference : CStr255_AC::Concat(CStr255_AC::ConcatChar(text, ' '), reference);
    return text;
}

// The contained order at `index` as the family's class; 100 otherwise.
template <class Order>
Order& FamilyOrder(CHBCISepaData& data, int32_t index)
{
    auto* order = dynamic_cast<Order*>(data.GetSepaAuftragAt(index));
    if (order == nullptr)
        ThrowACMemFullError();
    return *order;
}

// The common part of reading: the fresh tree becomes the block's document
// and the pain message is read into it (never validated).
template <class Document>
Document* ReadMessageInto(CHBCISepaPainDocumentCreator& creator, CHBCISepaData& data, Document* root)
{
    if (root == nullptr)
        ThrowACMemFullError();
    creator.SetDocument(root);
    const HBCISecByteBlock* block = data.fPainMessage.GetBlock();
    static const unsigned char kNothing = 0;
    HBCIReadStream stream(block != nullptr && !block->empty() ? static_cast<const void*>(block->data()) : &kNothing,
                          block != nullptr ? static_cast<int32_t>(block->size()) : 0);
    data.GetPainDocument()->Read(stream);
    return root;
}

// Takes the filled order into the block's list, which holds it from then on.
template <class Order>
void AppendOrder(CHBCISepaData& data, std::unique_ptr<Order> order)
{
    data.GetAuftragsList().Add(order.get());
    order.release();
}

// Own account, name and date of a block, taken over by each order read.
inline void FillOwnData(CHBCIInternSepaTransfer& order, const CStr255_AC& iban, const CStr255_AC& bic,
                        const CStr255_AC& name, const vodarur::DMYLong& date)
{
    order.fEigenkonto.SetIBANBIC(iban, bic);
    order.fName.SetValue(MakeSepaText(name));
    order.SetExecutionDate(date);
}

// The fields every transaction of both families carries.
template <class Transaction, class Amount>
void FillTransaction(CHBCIInternSepaTransfer& order, Transaction* tx, Amount* amount, const CStr255_AC& iban,
                     const CStr255_AC& bic, const CStr255_AC& name, const PainVersion& v)
{
    order.fIBAN.SetValue(MakeSepaText(iban));
    order.fBIC.SetValue(MakeSepaText(bic));
    order.fGegenName.SetValue(MakeSepaText(name));
    order.fBetrag.fWert.SetValue(amount->GetDouble());
    order.fBetrag.fWaehrung.SetValue(amount->GetCcy()->GetValueStr255());
    order.SetVerwendungszweck(MakeSepaTextSingleLine(ReadRemittance(tx->GetRmtInf(), v)));
    order.fEndToEndId.SetValue(MakeSepaText(tx->GetPmtId()->GetEndToEndId()->GetValueStr255()));
    if constexpr (requires { tx->GetPurp(); })
        order.fPurposeCode.SetValue(MakeSepaText(tx->GetPurp()->GetCd()->GetValueStr255()));
}

// The purpose code, where the version's transaction has one.
template <class Transaction>
void SetPurposeCode(Transaction* tx, const CHBCIInternSepaTransfer& order, const PainVersion& v)
{
    if constexpr (requires { tx->GetPurp(); }) {
        // The purpose element is made on first use: not for an empty code.
        const CStr255_AC code = WriteText(order.fPurposeCode.GetValue(), v.basic);
        if (!code.IsEmpty())
            tx->GetPurp()->GetCd()->SetValueStr255(code);
    }
}

} // namespace sepacreator
