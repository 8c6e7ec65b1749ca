/*
 * Turns handle-based C calls into calls on live objects and keeps exceptions from reaching the
 * caller. A call passes through HostCall, which clears the error and runs the work under the
 * guard; the field functions add WithObject, which looks the handle up inside that guard. The
 * handle is resolved anew in each call, so no object pointer is kept between calls. The last error
 * and the initialized flag are the state held here. CGOInitialize has to come before CGONew, which
 * finds its factories through the registry filled there.
 */
#include "CGOInterface.h"

#include <cstring>

#include "CGObjectFactoryTree.h"
#include "CGObjectPublic.h"
#include "KernelEntry.h"

using vodarur::DMYLong;

namespace {

// One value shared by all calls: the next call through HostCall overwrites it, so a caller has to
// fetch it directly after the call it asks about.
int32_t gLastError = 0;
bool gInitialized = false;

// Runs `body` under the entry guard; a failure becomes the last error and
// the answer `empty`.
template <class R, class Body>
R HostCall(const char* name, R empty, Body&& body)
{
    // Cleared before the body runs, so that a zero afterwards speaks for this call and not for an
    // earlier one.
    gLastError = 0;
    R result = empty;
    // The guard answers only a code, so the body's result leaves through the captured variable.
    // With a non-zero code that variable is not used and the caller gets the empty value.
    const int32_t code = GuardKernelEntry(name, [&] { result = body(); });
    if (code != 0) {
        gLastError = code;
        return empty;
    }
    return result;
}

template <class Body>
void HostCallVoid(const char* name, Body&& body)
{
    // The constant 0 only gives HostCall a result type to work with; success or failure is still
    // told by the last error alone.
    HostCall<int>(name, 0, [&] {
        body();
        return 0;
    });
}

// The object of a handle, or null (then the call is ignored).
CGObjectPublic* Live(tGOHandle handle)
{
    return CGObjectPublic::FindObject(handle);
}

// Runs `read` on the live object of the handle; `empty` for a dead one.
template <class R, class Read>
R WithObject(const char* name, tGOHandle handle, R empty, Read&& read)
{
    // The lookup happens inside the guarded body, so a failure in it is recorded like one in the
    // read itself. A dead handle is no failure: the body returns normally and the last error stays
    // 0.
    return HostCall<R>(name, empty, [&]() -> R {
        CGObjectPublic* object = Live(handle);
        return object != nullptr ? read(*object) : empty;
    });
}

template <class Write>
void WithObjectVoid(const char* name, tGOHandle handle, Write&& write)
{
    HostCallVoid(name, [&] {
        if (CGObjectPublic* object = Live(handle))
            write(*object);
    });
}

void DeleteUnlessInUse(CGObjectPublic* object)
{
    // A running callback of the object or of one below it would go on in
    // freed memory.
    if (object != nullptr && !CGObjectPublic::HoldsObjectInUse(object))
        delete object;
}

// The text that `read` answers into the caller's buffer; empty on failure.
template <class Read>
void CopyTextOut(const char* name, tGOHandle handle, unsigned char* text, Read&& read)
{
    // Byte 0 is the length, so this alone makes the buffer an empty text before the object is
    // asked. A null buffer is tolerated, but the field is still read and can still set the last
    // error.
    if (text != nullptr)
        text[0] = 0;
    const CStr255_AC value = WithObject<CStr255_AC>(name, handle, CStr255_AC(), read);
    if (text != nullptr)
        CPascalStr_AC::CopyTo(value, text);
}

} // namespace

extern "C" {

void CGOInitialize()
{
    HostCallVoid("CGOInitialize", [] {
        // A repeated call does nothing. The flag is set only after the last registration, so a
        // call that failed midway can be repeated; factories already registered are then simply
        // stored again under their ids.
        if (gInitialized)
            return;
        CGObjectFactoryHandler& registry = CGObjectFactoryHandler::GetInstance();
        registry.RegisterFactory(&CGObjectFactory::GetInstance());
        registry.RegisterFactory(&CGObjectFactoryIntegral::GetInstance());
        registry.RegisterFactory(&CGObjectFactoryTree::GetInstance());
        registry.RegisterFactory(&CGObjectFactoryPublic::GetInstance());
        registry.RegisterFactory(&CGObjectFactoryParser::GetInstance());
        registry.RegisterFactory(&CGObjectFactoryCharsReader::GetInstance());
        gInitialized = true;
    });
}

tGOHandle CGONew(tGOType classCode, tGOType factoryID, tGOHandle parent)
{
    return HostCall<tGOHandle>("CGONew", 0, [&]() -> tGOHandle {
        // The two codes have the same type but opposite order here and in CreateGObject, so
        // swapping them would compile unnoticed. A parent handle that is 0 or dead arrives as
        // null.
        std::unique_ptr<CGObject> made(CreateGObject(factoryID, classCode, Live(parent)));
        auto* object = dynamic_cast<CGObjectPublic*>(made.get());
        // An object that is not public has no handle to give out. The unique_ptr still owns it and
        // deletes it on return, and the caller sees handle 0 with last error 0.
        if (object == nullptr)
            return 0;
        // From here on the pointer no longer deletes the object; the host reaches it by its handle
        // and ends it with CGODelete or CGODeleteAll.
        made.release();
        return object->GetHandle();
    });
}

void CGODelete(tGOHandle handle)
{
    HostCallVoid("CGODelete", [&] { DeleteUnlessInUse(Live(handle)); });
}

void CGODeleteAll()
{
    HostCallVoid("CGODeleteAll", [] {
        // Smallest handle first; each deletion takes its descendants' handles
        // out of the map, so the walk asks the map again every step.
        for (tGOHandle handle = CGObjectPublic::NextLiveHandle(0); handle != 0;
             handle = CGObjectPublic::NextLiveHandle(handle))
            DeleteUnlessInUse(Live(handle));
    });
}

void CGOSetParent(tGOHandle handle, tGOHandle parent, int32_t position)
{
    // A parent handle that is 0 and one that is dead look the same here: both hand null to
    // SetParentAt.
    WithObjectVoid("CGOSetParent", handle, [&](CGObjectPublic& object) { object.SetParentAt(Live(parent), position); });
}

int32_t CGOCountChildren(tGOHandle handle)
{
    return WithObject<int32_t>("CGOCountChildren", handle, 0, [](CGObjectPublic& object) { return object.CountChildren(); });
}

tGOHandle CGOGetChild(tGOHandle handle, int32_t index)
{
    return WithObject<tGOHandle>("CGOGetChild", handle, 0, [&](CGObjectPublic& object) -> tGOHandle {
        // Children that are not public objects answer 0, just like a missing child, so a 0 within
        // the child count does not mean the end of the list.
        const auto* child = dynamic_cast<const CGObjectPublic*>(object.GetChild(index));
        return child != nullptr ? child->GetHandle() : 0;
    });
}

uint8_t CGOGetBool(tGOHandle handle, tGOType field)
{
    return WithObject<uint8_t>("CGOGetBool", handle, 0, [&](CGObjectPublic& object) -> uint8_t {
        return object.GetBool(field) ? 1 : 0;
    });
}

int16_t CGOGetShort(tGOHandle handle, tGOType field)
{
    return WithObject<int16_t>("CGOGetShort", handle, 0, [&](CGObjectPublic& object) { return object.GetShort(field); });
}

int32_t CGOGetLong(tGOHandle handle, tGOType field)
{
    return WithObject<int32_t>("CGOGetLong", handle, 0, [&](CGObjectPublic& object) { return object.GetLong(field); });
}

void CGOGetFormattedString(tGOHandle handle, tGOType field, unsigned char* text)
{
    CopyTextOut("CGOGetFormattedString", handle, text,
                [&](CGObjectPublic& object) { return object.GetValAsFormattedString(field); });
}

tGOType CGOGetGOType(tGOHandle handle, tGOType field)
{
    return WithObject<tGOType>("CGOGetGOType", handle, 0, [&](CGObjectPublic& object) { return object.GetGOType(field); });
}

int32_t CGOGetDMYLong(tGOHandle handle, tGOType field)
{
    // Packed by the formula in the header: 15 March 2024 is 2024 * 65536 + 3 * 256 + 15 =
    // 132645647.
    return WithObject<int32_t>("CGOGetDMYLong", handle, 0,
                               [&](CGObjectPublic& object) { return object.GetDMYLong(field).GetLong(); });
}

double CGOGetDouble(tGOHandle handle, tGOType field)
{
    return WithObject<double>("CGOGetDouble", handle, 0.0, [&](CGObjectPublic& object) { return object.GetDouble(field); });
}

void CGOGetString(tGOHandle handle, tGOType field, unsigned char* text)
{
    CopyTextOut("CGOGetString", handle, text, [&](CGObjectPublic& object) { return object.GetValAsString(field); });
}

void CGOGetText(tGOHandle handle, tGOType field, const char** text, int32_t* length)
{
    if (text != nullptr)
        *text = nullptr;
    if (length != nullptr)
        *length = 0;
    // The answer is collected in locals, so a read that fails halfway leaves the caller with null
    // and 0. On success the object's own pointer is handed out; no copy is made here.
    const char* found = nullptr;
    int32_t foundLength = 0;
    const int ok = WithObject<int>("CGOGetText", handle, 0, [&](CGObjectPublic& object) {
        object.GetValAsText(field, found, foundLength);
        return 1;
    });
    if (ok == 0)
        return;
    if (text != nullptr)
        *text = found;
    if (length != nullptr)
        *length = foundLength;
}

tGOHandle CGOGetObject(tGOHandle handle, tGOType field)
{
    return WithObject<tGOHandle>("CGOGetObject", handle, 0, [&](CGObjectPublic& object) { return object.GetPointer(field); });
}

void CGOEvaluateField(tGOHandle handle, tGOType field)
{
    WithObjectVoid("CGOEvaluateField", handle, [&](CGObjectPublic& object) { object.EvaluateField(field); });
}

uint8_t CGOHasField(tGOHandle handle, tGOType field)
{
    return WithObject<uint8_t>("CGOHasField", handle, 0, [&](CGObjectPublic& object) -> uint8_t {
        return object.HasField(field) ? 1 : 0;
    });
}

void CGOSetBool(tGOHandle handle, tGOType field, uint8_t value)
{
    WithObjectVoid("CGOSetBool", handle, [&](CGObjectPublic& object) { object.SetBool(field, value != 0); });
}

void CGOSetShort(tGOHandle handle, tGOType field, int16_t value)
{
    WithObjectVoid("CGOSetShort", handle, [&](CGObjectPublic& object) { object.SetShort(field, value); });
}

void CGOSetLong(tGOHandle handle, tGOType field, int32_t value)
{
    WithObjectVoid("CGOSetLong", handle, [&](CGObjectPublic& object) { object.SetLong(field, value); });
}

void CGOSetGOType(tGOHandle handle, tGOType field, tGOType value)
{
    WithObjectVoid("CGOSetGOType", handle, [&](CGObjectPublic& object) { object.SetGOType(field, value); });
}

void CGOSetDMYLong(tGOHandle handle, tGOType field, int32_t value)
{
    WithObjectVoid("CGOSetDMYLong", handle, [&](CGObjectPublic& object) { object.SetDMYLong(field, DMYLong(value)); });
}

void CGOSetDouble(tGOHandle handle, tGOType field, double value)
{
    WithObjectVoid("CGOSetDouble", handle, [&](CGObjectPublic& object) { object.SetDouble(field, value); });
}

void CGOSetString(tGOHandle handle, tGOType field, const unsigned char* text)
{
    WithObjectVoid("CGOSetString", handle, [&](CGObjectPublic& object) {
        CStr255_AC value;
        CStr255_AC::Assign(value, text);
        object.SetString(field, value);
    });
}

void CGOSetText(tGOHandle handle, tGOType field, const char* text)
{
    WithObjectVoid("CGOSetText", handle, [&](CGObjectPublic& object) {
        // A null text counts as length 0, since strlen must not be given null. The length is
        // checked before the cast because a larger one would not fit the 32-bit parameter.
        const std::size_t length = text != nullptr ? std::strlen(text) : 0;
        if (length > static_cast<std::size_t>(INT32_MAX))
            ThrowACError(ACErr::kInvalidArgument);
        object.SetText(field, text, static_cast<int32_t>(length));
    });
}

void CGOSetAutoPointer(tGOHandle handle, tGOType field, tGOHandle object)
{
    // The second handle is passed on as a number without a lookup; only the owner has to be live
    // for the call to go through.
    WithObjectVoid("CGOSetAutoPointer", handle, [&](CGObjectPublic& owner) { owner.SetAutoPointer(field, object); });
}

int32_t CGOGetLastError()
{
    // Does not go through HostCall, which would reset the very value asked for.
    return gLastError;
}

} // extern "C"
