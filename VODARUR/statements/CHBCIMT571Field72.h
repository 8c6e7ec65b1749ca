// Field :72: of the MT571 statement of holdings: a status keyword with a
// short text on its first line, then the kind or currency of the holding
// and numbered sub-fields "?00" to "?10" with further data of the holding
// (sub-field 9: the terms of a derivative). A field that does not fit is
// kept whole as text in "text"; the field itself does not fail.
#pragma once

#include <cstdint>

#include "CHBCIMT535Parser.h"

// The character class of field 72's text: every byte but CR, LF and "/".
const uint8_t* Field72TextTable();

// Which separator the sub-field ids of one field use: the first complete id
// fixes it. Kept per parser and cleared at the start of each field's
// sub-fields, so that the loop and the sub-field limiter agree.
struct Field72SeparatorState {
    bool fixed = false;
    unsigned char separator = 0;
};

// A sub-field id: the separator ("?" or "/" until one is fixed, then only
// that one) and two digits; with the second digit the separator is fixed.
class CCharsReaderField72SubFieldID : public CCharsReaderState {
public:
    explicit CCharsReaderField72SubFieldID(Field72SeparatorState* state);
    void Reset() override;
    int16_t CheckChar(const unsigned char* character) override;

private:
    Field72SeparatorState* fShared;
    int fPosition = 0;
    unsigned char fSeparator = 0;
};

namespace Field72ReaderParts {
template <class LB>
struct Limiter {
    explicit Limiter(Field72SeparatorState* state) : id(state) {}
    LB lineBreak;
    CCharsReaderField72SubFieldID id;
    CCharsReaderSequence1Optional2Mandatory nextID{&lineBreak, &id};
    CCharsReaderSWIFTLimiterLineBreak<LB> fieldEnd;
};
} // namespace Field72ReaderParts

// Where a sub-field's text ends: the next sub-field id, on the same or the
// next line, or the end of the field.
template <class LB>
class CCharsReaderField72SubFieldLimiter : private Field72ReaderParts::Limiter<LB>, public CCharsReaderOr {
public:
    explicit CCharsReaderField72SubFieldLimiter(Field72SeparatorState* state)
        : Field72ReaderParts::Limiter<LB>(state), CCharsReaderOr(&this->nextID, &this->fieldEnd)
    {
    }
};

class CHBCIMT571Field72 : public TGOClassCode<CHBCISWIFTField, GOType("72__")> {
public:
    using TGOClassCode::TGOClassCode;
    void ParseValue(CRandomAccessStream_AC& input) override;
    // One sub-field after its id; a number above 10 fails with -32545.
    virtual void ParseSubField(CRandomAccessStream_AC& input, int16_t number);
    // Removes every value the structured reading stores.
    virtual void ClearSubFields();
    CGObjectMappedFields* NewMappedFields() const override;

    // The view reads "land" and "lsch" as country names.
    class CHBCIMT571Field72MappedFields : public CSWIFTCountryMappedFields {
    public:
        explicit CHBCIMT571Field72MappedFields(const CGObjectPublic* source);
    };

private:
    void ParseStructured(CRandomAccessStream_AC& input);
    void ParseSubFields(CRandomAccessStream_AC& input);
    void ParseDerivative(CRandomAccessStream_AC& input);
};
