// The booking items of the bank groups. Before the application imports an
// item, its texts are cleaned up: lines that only repeat the counter-party's
// IBAN or BIC leave the text for the counter-party fields, and the TANs some
// data centres write into the purpose leave it for the item's TAN. Finanz
// Informatik delivers its purpose in fixed pieces of 27 characters, GAD
// appends " TAN " and six digits to a line, and Haspa puts its posting text
// into the first purpose line.
#pragma once

#include "CHBCIBookingItem.h"

class CHBCIBookingItemGeneric : public CHBCIBookingItem {
public:
    CHBCIBookingItemGeneric();
    ~CHBCIBookingItemGeneric() override;

    // Reference lines, then purpose lines filtered; the additional entry
    // information is cleared only when IsEntryInfoDropped says so.
    void NormaliseTexts() override;
    void Finish() override;
    bool SeparateReferenceLines() override;
    bool SeparatePurposeLines() override;
    bool SeparateAdditionalLines() override;
    // Each replaces its lines by the filtered ones when filtering leaves
    // any; otherwise the lines stay as they were.
    void FilterReferenceLines() override;
    void FilterPurposeLines() override;
    std::optional<CHBCIBookingLines> FilterReferenceLineList(CHBCIBookingLines& lines) override;
    std::optional<CHBCIBookingLines> FilterPurposeLineList(CHBCIBookingLines& lines) override;
    // The lines (trimmed when asked) that TakeOverLine does not take; none
    // when no line is left.
    std::optional<CHBCIBookingLines> FilterLines(const CHBCIBookingLines& lines, bool trim) override;
    void AppendLine(const CStr255_AC& line, std::optional<CHBCIBookingLines>& list) override;
    // A labelled BIC or IBAN line that fills the empty counter-party field
    // or repeats what it holds. An IBAN is taken only with a valid shape and
    // valid check digits; any other line stays in the text.
    bool TakeOverLine(CStr255_AC& line) override;
    bool IsEntryInfoDropped(const CStr255_AC& text) override;
    bool RecogniseLine(CStr255_AC& line) override;

protected:
    // Whether the rest of `input` is exactly six digits; they go to `tan`.
    bool ReadSixDigitsToEnd(CRandomAccessStream_AC& input, CStr255_AC& tan);
};

class CHBCIBookingItemFinanzInformatik : public CHBCIBookingItemGeneric {
public:
    CHBCIBookingItemFinanzInformatik();
    ~CHBCIBookingItemFinanzInformatik() override;

    // All lines joined and cut again into pieces of 27, each trimmed.
    std::optional<CHBCIBookingLines> FilterLines(const CHBCIBookingLines& lines, bool trim) override;
    // "1.TAN " and six digits: the TAN. Every other line stays.
    bool TakeOverLine(CStr255_AC& line) override;
};

class CHBCIBookingItemGAD : public CHBCIBookingItemGeneric {
public:
    CHBCIBookingItemGAD();
    ~CHBCIBookingItemGAD() override;

    // A text, " TAN " and six digits: the text stays, the digits are the TAN.
    bool TakeOverLine(CStr255_AC& line) override;
};

class CHBCIBookingItemHaspa : public CHBCIBookingItemGeneric {
public:
    CHBCIBookingItemHaspa();
    ~CHBCIBookingItemHaspa() override;

    // The first line becomes the additional entry information.
    std::optional<CHBCIBookingLines> FilterPurposeLineList(CHBCIBookingLines& lines) override;
};
