// MT942 interim transaction reports: the MT940 parser with the report's own
// fields (:34F: floor limit, :13:/:13D: date and time, :90D:/:90C: number
// and sum of entries). Bookings and booking days are built as for MT940;
// a report has no balances, so every booking is dated from its value date.
#pragma once

#include "CHBCIMT940Parser.h"

class CHBCIMT942Parser : public CHBCIMT940Parser {
public:
    using CHBCIMT940Parser::CHBCIMT940Parser;

    tGOType GetClass() const override;
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override;
    void DoParse(CRandomAccessStream_AC& input) override;

protected:
    // The report's own factory for every data centre without a bank factory
    // (the Deutsche Bank centre included).
    tGOType FactoryForDataCentre(int16_t dataCentre) const override;
};

// The report's fields store nothing when the parser's "mini" is set; their
// text is read and must match all the same.
class CHBCIMT942Field34F : public TGOClassCode<CHBCIMT940Field, GOType("34F_")> {
public:
    using TGOClassCode::TGOClassCode;
    void ParseValue(CRandomAccessStream_AC& input) override;
};

class CHBCIMT942Field13 : public TGOClassCode<CHBCIMT940Field, GOType("13__")> {
public:
    using TGOClassCode::TGOClassCode;
    void ParseValue(CRandomAccessStream_AC& input) override;
};

class CHBCIMT942Field13D : public TGOClassCode<CHBCIMT942Field13, GOType("13D_")> {
public:
    using TGOClassCode::TGOClassCode;
    void ParseValue(CRandomAccessStream_AC& input) override;
};

class CHBCIMT942Field90a : public TGOClassCode<CHBCIMT940Field, GOType("90a_")> {
public:
    using TGOClassCode::TGOClassCode;
    void ParseValue(CRandomAccessStream_AC& input) override;
};
using CHBCIMT942Field90D = TGOClassCode<CHBCIMT942Field90a, GOType("90D_")>;
using CHBCIMT942Field90C = TGOClassCode<CHBCIMT942Field90a, GOType("90C_")>;

// "m942": the MT940 classes and the report's fields.
class CHBCIMT942ObjectFactory : public CHBCIMT940ObjectFactory {
public:
    CHBCIMT942ObjectFactory();
    tGOType GetFactoryID() const override;

    static CHBCIMT942ObjectFactory& GetInstance();
};
