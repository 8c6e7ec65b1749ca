// The base of every object that reads itself from text: a parse either
// succeeds or leaves the input where it was and the object reset.
#pragma once

#include "CGObject.h"
#include "CStream_AC.h"

class CGObjectParser : public CGObject {
public:
    tGOType GetClass() const override;
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override;

    // DoParse from the stream's position. When it throws CException_AC the
    // object is Reset and the stream set back before the failure goes on;
    // other failures pass unchanged.
    virtual void Parse(CRandomAccessStream_AC& input);
    // The class's own reading; nothing here.
    virtual void DoParse(CRandomAccessStream_AC& input);
    // Forgets what a failed parse left; nothing here.
    virtual void Reset();
};

// "pars": plain parsers.
class CGObjectFactoryParser : public CGObjectFactory {
public:
    CGObjectFactoryParser();
    tGOType GetFactoryID() const override;

    static CGObjectFactoryParser& GetInstance();
};
