// The application's side of the kernel's generic objects: one wrapper per
// entry, which passes the arguments through, reads the interface's last
// error afterwards and raises it as a failure with the kernel's mapped code.
// Plain types only, so that units with the application's dates can use them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

using GOHandle = uintptr_t;
using GOCode = int32_t;

// A four-character code, first letter in the most significant byte.
constexpr GOCode GOCodeOf(const char (&code)[5])
{
    return static_cast<GOCode>((uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
                               (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3])));
}

// Registers the statement models' object factories (once).
void GORegisterSWIFTFactories();
// A new object (a failure when none was made).
GOHandle GONewObject(GOCode classCode, GOCode modelCode, GOHandle parent);
void GODeleteObject(GOHandle object);
// Moves the object under the parent at the position (1-based) among its
// children; a parent of 0 makes it a root again.
void GOSetParent(GOHandle object, GOHandle parent, int32_t position);
int32_t GOCountChildren(GOHandle object);
GOHandle GOGetChild(GOHandle object, int32_t index);
void GOSetString(GOHandle object, GOCode field, std::string_view text);
void GOSetText(GOHandle object, GOCode field, const std::string& text);
void GOSetDate(GOHandle object, GOCode field, int32_t date);
void GOSetDouble(GOHandle object, GOCode field, double value);
void GOSetShort(GOHandle object, GOCode field, int16_t value);
void GOSetBool(GOHandle object, GOCode field, bool value);
void GOSetObject(GOHandle object, GOCode field, GOHandle value);
int32_t GOGetLong(GOHandle object, GOCode field);
GOCode GOGetType(GOHandle object, GOCode field);
bool GOGetBool(GOHandle object, GOCode field);
std::string GOGetString(GOHandle object, GOCode field);
// A text field of any length.
std::string GOGetText(GOHandle object, GOCode field);
GOHandle GOGetObject(GOHandle object, GOCode field);
bool GOHasField(GOHandle object, GOCode field);
// A number field as a double (amounts in thousandths of the unit).
double GOGetDouble(GOHandle object, GOCode field);
// A date field as year << 16 | month << 8 | day.
int32_t GOGetDate(GOHandle object, GOCode field);
void GOEvaluateField(GOHandle object, GOCode field);
