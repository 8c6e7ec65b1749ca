/*
 * Runs a parse as all or nothing: Parse wraps the overridable DoParse and Reset, both empty in
 * this base class, and a factory makes plain parsers under "pars".
 */
#include "CGObjectParser.h"

tGOType CGObjectParser::GetClass() const
{
    return GOType("pars");
}

bool CGObjectParser::IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const
{
    return ReportClass(GOType("pars"), callback, user, out) || CGObject::IterateSuperClassesTill(callback, user, out);
}

void CGObjectParser::Parse(CRandomAccessStream_AC& input)
{
    const int32_t start = input.GetPosition();
    try {
        DoParse(input);
    } catch (const CException_AC&) {
        // An override of Reset must not throw, or the stream stays where reading stopped. The bare
        // throw passes on the same exception with its derived type.
        Reset();
        input.SetPosition(start);
        throw;
    }
}

void CGObjectParser::DoParse(CRandomAccessStream_AC&) {}

void CGObjectParser::Reset() {}

namespace {

CGObject* NewParser(CGObjectTree*)
{
    return new CGObjectParser;
}

} // namespace

CGObjectFactoryParser::CGObjectFactoryParser()
{
    RegisterCreator(GOType("pars"), NewParser);
}

tGOType CGObjectFactoryParser::GetFactoryID() const
{
    return GOType("pars");
}

CGObjectFactoryParser& CGObjectFactoryParser::GetInstance()
{
    static CGObjectFactoryParser instance;
    return instance;
}
