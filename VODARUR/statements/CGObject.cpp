/*
 * Implements class identity and object creation by four-character code. An object reports its
 * codes along its class chain, and IsKindOf searches that chain with a callback. For creation,
 * CreateGObject asks the registry for a factory by id, and the factory looks up a creator by class
 * code. A missing factory throws in the registry, whereas a missing creator comes back as null
 * until CreateGObject turns it into the same error.
 */
#include "CGObject.h"

#include "CException_AC.h"

namespace {

constexpr tGOType kObje = GOType("obje");

CGObject* NewPlainObject(CGObjectTree*)
{
    return new CGObject;
}

bool MatchesWantedCode(tGOType code, void* user, void*& out)
{
    // The out pointer serves as a found flag: user is stored merely because it is not null.
    // ReportClass clears it before each code, so an earlier step cannot leave a false match.
    if (code == *static_cast<const tGOType*>(user))
        out = user;
    return out != nullptr;
}

} // namespace

CStr255_AC GOTypeToString(tGOType code)
{
    const auto bits = static_cast<uint32_t>(code);
    // The casts keep the low eight bits of each shift: 0x6F626A65 gives 6F, 62, 6A, 65, which
    // reads "obje".
    const unsigned char chars[4] = {static_cast<unsigned char>(bits >> 24), static_cast<unsigned char>(bits >> 16),
                                    static_cast<unsigned char>(bits >> 8), static_cast<unsigned char>(bits)};
    CStr255_AC text;
    CPascalStr_AC::AssignBytes(text, chars, 4);
    return text;
}

tGOType GOTypeFromString(const CStr255_AC& text)
{
    uint32_t bits = 0;
    // Positions count from 1, as CharAt does. "ab" becomes 0x61622020, with two blanks filling the
    // low bytes.
    for (std::size_t i = 1; i <= 4; ++i)
        bits = (bits << 8) | (i <= text.Length() ? text.CharAt(i) : static_cast<unsigned char>(' '));
    return static_cast<tGOType>(bits);
}

tGOType CGObject::GetClass() const
{
    return kObje;
}

bool CGObject::IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const
{
    return ReportClass(kObje, callback, user, out);
}

CGObject::~CGObject() = default;

bool CGObject::IsClass(tGOType code) const
{
    // Compares the object's own code only; a derived object fails this test for its base's code
    // but passes IsKindOf.
    return GetClass() == code;
}

bool CGObject::IsKindOf(tGOType code) const
{
    void* out = nullptr;
    IterateSuperClassesTill(MatchesWantedCode, &code, out);
    return out != nullptr;
}

CGObjectFactory::CGObjectFactory()
{
    fCreators[kObje] = NewPlainObject;
}

tGOType CGObjectFactory::GetFactoryID() const
{
    return kObje;
}

CGObject* CGObjectFactory::CreateObject(tGOType classCode, CGObjectTree* parent)
{
    const auto found = fCreators.find(classCode);
    return found != fCreators.end() ? found->second(parent) : nullptr;
}

bool CGObjectFactory::CanCreate(tGOType classCode) const
{
    return fCreators.contains(classCode);
}

void CGObjectFactory::RegisterCreator(tGOType classCode, Creator creator)
{
    fCreators[classCode] = creator;
}

CGObjectFactory::~CGObjectFactory() = default;

CGObjectFactory& CGObjectFactory::GetInstance()
{
    static CGObjectFactory instance;
    return instance;
}

void CGObjectFactoryHandler::RegisterFactory(CGObjectFactory* factory)
{
    if (factory == nullptr)
        ThrowACMemFullError();
    // The id is asked once, at registration, and only the pointer is stored, so the factory has to
    // outlive its use through the registry.
    fFactories[factory->GetFactoryID()] = factory;
}

CGObjectFactory* CGObjectFactoryHandler::GetFactory(tGOType factoryID) const
{
    const auto found = fFactories.find(factoryID);
    if (found == fFactories.end())
        ThrowACMemFullError();
    return found->second;
}

CGObject* CGObjectFactoryHandler::CreateObject(tGOType factoryID, tGOType classCode, CGObjectTree* parent)
{
    return GetFactory(factoryID)->CreateObject(classCode, parent);
}

bool CGObjectFactoryHandler::CanCreate(tGOType factoryID, tGOType classCode) const
{
    return GetFactory(factoryID)->CanCreate(classCode);
}

CGObjectFactoryHandler::~CGObjectFactoryHandler() = default;

CGObjectFactoryHandler& CGObjectFactoryHandler::GetInstance()
{
    static CGObjectFactoryHandler instance;
    return instance;
}

CGObject* CreateGObject(tGOType factoryID, tGOType classCode, CGObjectTree* parent)
{
    CGObject* object = CGObjectFactoryHandler::GetInstance().CreateObject(factoryID, classCode, parent);
    if (object == nullptr)
        ThrowACMemFullError();
    return object;
}

bool CanCreateGObject(tGOType factoryID, tGOType classCode)
{
    return CGObjectFactoryHandler::GetInstance().CanCreate(factoryID, classCode);
}

CGObjectTester::~CGObjectTester() = default;

CGObjectTesterDouble::CGObjectTesterDouble(CGObjectTester* first, CGObjectTester* second, Combine combine)
    : fFirst(first), fSecond(second), fCombine(combine)
{
}

bool CGObjectTesterDouble::Test(const CGObject* object)
{
    // Both answers are taken before combining, so And does not spare the second tester: it has to
    // cope with objects the first one rejects.
    const bool first = fFirst->Test(object);
    const bool second = fSecond->Test(object);
    return fCombine(first, second);
}

bool CGObjectTesterDouble::And(bool first, bool second)
{
    return first && second;
}
