// The lines of a run's protocol and their collector. While the kernel runs
// a dialog with a bank, every message that reaches the user becomes one
// line; the collector keeps them in order, remembers whether the user asked
// to cancel (the kernel polls it between its steps) and is told when the
// run has ended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "UObject.h"

// The kinds of protocol lines.
enum : int16_t {
    kProtokollHinweis = 0, // plain message
    kProtokollErfolg = 1,
    kProtokollWarnung = 2,
    kProtokollFehler = 3,
};

class THBCIProtokollItem : public TMAObject {
    MA_DECLARE_CLASS(THBCIProtokollItem)
public:
    virtual void InitProtokollItem(int16_t kind, bool detail, std::string text, bool bankMessage);
    virtual void SetText(std::string text) { fText = std::move(text); }
    const std::string& GetText() const { return fText; }
    int16_t Kind() const { return fKind; }
    bool IsDetail() const { return fDetail; }
    bool IsBankMessage() const { return fBankMessage; }

private:
    std::string fText;
    int16_t fKind = 0;
    bool fDetail = false;
    bool fBankMessage = false;
};

// The kind of a bank's return message by its code.
int16_t ProtokollKindOfRueckmeldung(int32_t code);

class THBCIProtokollHandler : public TMAObject {
    MA_DECLARE_CLASS(THBCIProtokollHandler)
public:
    void Free() override;
    virtual void InitProtokollHandler();
    virtual bool IsCancelRequested();
    virtual void ResetCancel();
    // What the transmission window's cancel button does.
    virtual void RequestCancel();
    virtual void FinishTransfer();
    // Takes the item over.
    virtual void AddLine(THBCIProtokollItem* item);
    virtual void Idle();

    const std::vector<THBCIProtokollItem*>& Items() const { return fItems; }
    bool IsFinished() const { return fFinished; }

private:
    std::vector<THBCIProtokollItem*> fItems;
    bool fCancelRequested = false;
    bool fFinished = false;
};
