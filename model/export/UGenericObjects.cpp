/*
 * Wraps the kernel's C-style object interface so that callers get C++ strings and failures instead
 * of buffers and an error code to poll. Apart from the factory registration, each wrapper makes
 * its call and then runs KernelFailCheck before returning, so a value read during an error does
 * not reach the caller.
 */
#include "UGenericObjects.h"

#include <algorithm>

#include "CGOInterface.h"
#include "UFailure.h"
#include "UHBCIKernel.h"

namespace {

constexpr int32_t kKernelUnexpected = -32000;

// Relies on the interface's stored last error, so it belongs directly after the call it judges.
void KernelFailCheck()
{
    const int32_t error = CGOGetLastError();
    if (error != 0)
        Failure(HBCIKernelMapError(error), 0);
}

} // namespace

void GORegisterSWIFTFactories()
{
    HBCIRegisterSWIFTFactories();
}

GOHandle GONewObject(GOCode classCode, GOCode modelCode, GOHandle parent)
{
    const tGOHandle handle = CGONew(classCode, modelCode, parent);
    // The kernel's own error is raised first; a zero handle without one still fails, with the
    // general code, so callers need not test the result.
    KernelFailCheck();
    if (handle == 0)
        Failure(HBCIKernelMapError(kKernelUnexpected), 0);
    return handle;
}

void GODeleteObject(GOHandle object)
{
    CGODelete(object);
    KernelFailCheck();
}

void GOSetParent(GOHandle object, GOHandle parent, int32_t position)
{
    CGOSetParent(object, parent, position);
    KernelFailCheck();
}

GOCode GOGetType(GOHandle object, GOCode field)
{
    const GOCode value = CGOGetGOType(object, field);
    KernelFailCheck();
    return value;
}

int32_t GOCountChildren(GOHandle object)
{
    const int32_t count = CGOCountChildren(object);
    KernelFailCheck();
    return count;
}

GOHandle GOGetChild(GOHandle object, int32_t index)
{
    const GOHandle child = CGOGetChild(object, index);
    KernelFailCheck();
    return child;
}

void GOSetString(GOHandle object, GOCode field, std::string_view text)
{
    // The interface takes a length byte followed by the characters, which limits the text to 255
    // bytes: \"BIC\" becomes 3, B, I, C, and a text of 300 bytes loses its last 45. GOSetText has
    // no such cut.
    unsigned char buffer[256] = {};
    const std::size_t length = std::min<std::size_t>(text.size(), 255);
    buffer[0] = static_cast<unsigned char>(length);
    std::copy_n(text.begin(), length, buffer + 1);
    CGOSetString(object, field, buffer);
    KernelFailCheck();
}

void GOSetText(GOHandle object, GOCode field, const std::string& text)
{
    CGOSetText(object, field, text.c_str());
    KernelFailCheck();
}

void GOSetDate(GOHandle object, GOCode field, int32_t date)
{
    CGOSetDMYLong(object, field, date);
    KernelFailCheck();
}

void GOSetDouble(GOHandle object, GOCode field, double value)
{
    CGOSetDouble(object, field, value);
    KernelFailCheck();
}

void GOSetShort(GOHandle object, GOCode field, int16_t value)
{
    CGOSetShort(object, field, value);
    KernelFailCheck();
}

void GOSetBool(GOHandle object, GOCode field, bool value)
{
    CGOSetBool(object, field, value ? 1 : 0);
    KernelFailCheck();
}

void GOSetObject(GOHandle object, GOCode field, GOHandle value)
{
    CGOSetAutoPointer(object, field, value);
    KernelFailCheck();
}

double GOGetDouble(GOHandle object, GOCode field)
{
    const double value = CGOGetDouble(object, field);
    KernelFailCheck();
    return value;
}

int32_t GOGetDate(GOHandle object, GOCode field)
{
    const int32_t value = CGOGetDMYLong(object, field);
    KernelFailCheck();
    return value;
}

int32_t GOGetLong(GOHandle object, GOCode field)
{
    const int32_t value = CGOGetLong(object, field);
    KernelFailCheck();
    return value;
}

bool GOGetBool(GOHandle object, GOCode field)
{
    const bool value = CGOGetBool(object, field) != 0;
    KernelFailCheck();
    return value;
}

std::string GOGetString(GOHandle object, GOCode field)
{
    unsigned char buffer[256] = {};
    CGOGetString(object, field, buffer);
    KernelFailCheck();
    // The first byte is the length, so the characters start at index 1; an untouched buffer reads
    // as an empty string.
    return std::string(reinterpret_cast<const char*>(buffer + 1), buffer[0]);
}

std::string GOGetText(GOHandle object, GOCode field)
{
    const char* text = nullptr;
    int32_t length = 0;
    CGOGetText(object, field, &text, &length);
    KernelFailCheck();
    // The text is copied by its reported length, not up to a zero byte; a null pointer or a length
    // of 0 or less gives an empty string.
    return text == nullptr || length <= 0 ? std::string() : std::string(text, static_cast<size_t>(length));
}

GOHandle GOGetObject(GOHandle object, GOCode field)
{
    const tGOHandle value = CGOGetObject(object, field);
    KernelFailCheck();
    return value;
}

bool GOHasField(GOHandle object, GOCode field)
{
    const bool has = CGOHasField(object, field) != 0;
    KernelFailCheck();
    return has;
}

void GOEvaluateField(GOHandle object, GOCode field)
{
    // Evaluation can do work, as when the MT940 export has its statement written; errors from that
    // work surface in the check below.
    CGOEvaluateField(object, field);
    KernelFailCheck();
}
