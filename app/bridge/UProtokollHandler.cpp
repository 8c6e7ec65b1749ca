#include "UProtokollHandler.h"

MA_DEFINE_CLASS(THBCIProtokollItem, TMAObject)
MA_DEFINE_CLASS(THBCIProtokollHandler, TMAObject)

void THBCIProtokollItem::InitProtokollItem(int16_t kind, bool detail, std::string text, bool bankMessage)
{
    fKind = kind;
    fDetail = detail;
    fBankMessage = bankMessage;
    fText = std::move(text);
    Initialize();
}

int16_t ProtokollKindOfRueckmeldung(int32_t code)
{
    if (code < 1000)
        return kProtokollErfolg;
    if (code < 9000)
        return kProtokollWarnung;
    return kProtokollFehler;
}

void THBCIProtokollHandler::Free()
{
    for (THBCIProtokollItem* item : fItems)
        item->Free();
    fItems.clear();
    TMAObject::Free();
}

void THBCIProtokollHandler::InitProtokollHandler()
{
    Initialize();
}

bool THBCIProtokollHandler::IsCancelRequested()
{
    return fCancelRequested;
}

void THBCIProtokollHandler::ResetCancel()
{
    fCancelRequested = false;
}

void THBCIProtokollHandler::RequestCancel()
{
    fCancelRequested = true;
}

void THBCIProtokollHandler::FinishTransfer()
{
    fFinished = true;
}

void THBCIProtokollHandler::AddLine(THBCIProtokollItem* item)
{
    if (item != nullptr)
        fItems.push_back(item);
}

void THBCIProtokollHandler::Idle() {}
