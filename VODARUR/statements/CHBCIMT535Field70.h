// The structured narratives of the MT535 statement of holdings: the
// sub-balance narrative :70C::SUBB// and the holding narrative :70E::HOLD//.
// Both are numbered lines of sub-fields separated by "+"; a narrative that
// does not fit its table is kept as up to four lines of text in "text".
#pragma once

#include <cstdint>

#include "CHBCIMT535Parser.h"

// The narrative reader; made only as one of the two kinds below.
class CHBCIMT535Field70 : public TGOClassCode<CHBCISWIFTField, GOType("70__")> {
public:
    using TGOClassCode::TGOClassCode;

    // The numbered lines; on any failure every structured value is removed
    // and the narrative is read as text.
    virtual void ParseNarrative(CRandomAccessStream_AC& input);
    // One sub-field (line and sub-field counted from 1); a position the
    // kind does not know fails with -32545.
    virtual void ParseNarrativeSubField(CRandomAccessStream_AC& input, int16_t line, int16_t subField);
    virtual void ClearNarrativeSubFields();

protected:
    // ":", the qualifier and "//" (each only reported when missing), then
    // the narrative.
    void ParseQualifiedNarrative(CRandomAccessStream_AC& input, const char* qualifier);

private:
    void ParseNarrativeLines(CRandomAccessStream_AC& input);
    void ParseNarrativeText(CRandomAccessStream_AC& input);
};

// Sub-balance narrative: "schl", "verw", "lage", "spbi", "spv1", "spv2".
class CHBCIMT535Field70C : public TGOClassCode<CHBCIMT535Field70, GOType("70C_")> {
public:
    using TGOClassCode::TGOClassCode;
    void ParseValue(CRandomAccessStream_AC& input) override;
    void ParseNarrativeSubField(CRandomAccessStream_AC& input, int16_t line, int16_t subField) override;
    void ClearNarrativeSubFields() override;
};

// Holding narrative: currency, kind, branch and country of the holding, its
// dates, prices, derivative terms and ISIN. Its view reads "cntr" as a
// country name.
class CHBCIMT535Field70E : public TGOClassCode<CHBCIMT535Field70, GOType("70E_")> {
public:
    using TGOClassCode::TGOClassCode;
    void ParseValue(CRandomAccessStream_AC& input) override;
    void ParseNarrativeSubField(CRandomAccessStream_AC& input, int16_t line, int16_t subField) override;
    void ClearNarrativeSubFields() override;
    CGObjectMappedFields* NewMappedFields() const override;

    class CMT535Field70EMappedFields : public CSWIFTCountryMappedFields {
    public:
        explicit CMT535Field70EMappedFields(const CGObjectPublic* source);
    };
};
