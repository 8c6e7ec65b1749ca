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

template <class Header>
void FillGroupHeader(Header* header, CHBCISepaData& data, int32_t count, const CStr255_AC& initiator, bool basic)
{
    SetText(header->GetMsgId(), data.GetMsgId());
    header->GetCreDtTm()->SetDateTime(DMYLong::Today(), TimeLong::Now());
    header->GetNbOfTxs()->SetValueCString(std::to_string(count).c_str());
    header->GetCtrlSum()->SetDouble(data.GetKontrollsumme(), 2);
    SetText(header->GetInitgPty()->GetNm(), WriteText(initiator, basic));
}

// The single-booking wish of the first order: "true" unless it is 'J';
// absent when not stated.
template <class Indicator>
void SetBatchBooking(Indicator* indicator, const CHBCIInternSepaTransfer& first)
{
    if (first.fEinzelbuchung.IsAvailable())
        indicator->SetBool(first.fEinzelbuchung.GetValue() != 'J');
}

// The purpose as unstructured text or, when the order's purpose is a
// creditor reference, as a structured "SCOR" reference.
template <class Remittance>
void SetRemittance(Remittance* remittance, const CHBCIInternSepaTransfer& order, bool basic)
{
    const CStr255_AC purpose = WriteText(order.GetVerwendungszweck(), basic);
    if (purpose.IsEmpty())
        return;
    if (order.fStructuredReference != 0) {
        auto* reference = remittance->GetStrd()->GetCdtrRefInf();
        reference->GetTp()->GetCdOrPrtry()->GetCd()->SetValueCString("SCOR");
        SetText(reference->GetRef(), purpose);
    } else {
        SetText(remittance->GetUstrd(), purpose);
    }
}

// Unstructured text, then the creditor reference after one blank.
template <class Remittance>
CStr255_AC ReadRemittance(Remittance* remittance)
{
    CStr255_AC text = remittance->GetUstrd()->GetValueStr255();
    const CStr255_AC reference = remittance->GetStrd()->GetCdtrRefInf()->GetRef()->GetValueStr255();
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
                        const CStr255_AC& name, const DMYLong& date)
{
    order.fEigenkonto.SetIBANBIC(iban, bic);
    order.fName.SetValue(MakeSepaText(name));
    order.SetExecutionDate(date);
}

// The fields every transaction of both families carries.
template <class Transaction, class Amount>
void FillTransaction(CHBCIInternSepaTransfer& order, Transaction* tx, Amount* amount, const CStr255_AC& iban,
                     const CStr255_AC& bic, const CStr255_AC& name)
{
    order.fIBAN.SetValue(MakeSepaText(iban));
    order.fBIC.SetValue(MakeSepaText(bic));
    order.fGegenName.SetValue(MakeSepaText(name));
    order.fBetrag.fWert.SetValue(amount->GetDouble());
    order.fBetrag.fWaehrung.SetValue(amount->GetCcy()->GetValueStr255());
    order.SetVerwendungszweck(MakeSepaTextSingleLine(ReadRemittance(tx->GetRmtInf())));
    order.fEndToEndId.SetValue(MakeSepaText(tx->GetPmtId()->GetEndToEndId()->GetValueStr255()));
    order.fPurposeCode.SetValue(MakeSepaText(tx->GetPurp()->GetCd()->GetValueStr255()));
}

} // namespace sepacreator
