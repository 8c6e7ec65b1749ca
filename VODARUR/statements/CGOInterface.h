// The host object interface: plain functions through which the application
// creates public objects and reads and writes their fields by handle.
//
// Every function but CGOGetLastError sets the last error to 0 first, runs
// its work inside the kernel's entry guard and, on a failure, stores the
// failure's code as the last error (any failure that is not the kernel's
// own: -32000) and answers its empty result. A handle of 0 or one that
// names no live object is ignored: empty result, last error 0.
//
// Texts: out texts are length-prefixed into caller buffers of 256 bytes;
// in texts are length-prefixed (CGOSetString) or zero-terminated
// (CGOSetText). Dates are packed (year << 16 | month << 8 | day).
#pragma once

#include <cstdint>

#include "CGObject.h"
#include "CGObjectIntegral.h"

extern "C" {

void CGOInitialize();
tGOHandle CGONew(tGOType classCode, tGOType factoryID, tGOHandle parent);
// Objects in use (a callback of theirs is running) and trees holding one
// are left alone.
void CGODelete(tGOHandle handle);
// Deletes every public object except those in use and the trees that hold
// them.
void CGODeleteAll();
// Refuses (-32001) a position outside 1 ... children + 1 and a parent that
// is the object itself or lies below it.
void CGOSetParent(tGOHandle handle, tGOHandle parent, int32_t position);
int32_t CGOCountChildren(tGOHandle handle);
tGOHandle CGOGetChild(tGOHandle handle, int32_t index);
uint8_t CGOGetBool(tGOHandle handle, tGOType field);
int16_t CGOGetShort(tGOHandle handle, tGOType field);
int32_t CGOGetLong(tGOHandle handle, tGOType field);
void CGOGetFormattedString(tGOHandle handle, tGOType field, unsigned char* text);
tGOType CGOGetGOType(tGOHandle handle, tGOType field);
int32_t CGOGetDMYLong(tGOHandle handle, tGOType field);
double CGOGetDouble(tGOHandle handle, tGOType field);
void CGOGetString(tGOHandle handle, tGOType field, unsigned char* text);
void CGOGetText(tGOHandle handle, tGOType field, const char** text, int32_t* length);
tGOHandle CGOGetObject(tGOHandle handle, tGOType field);
void CGOEvaluateField(tGOHandle handle, tGOType field);
uint8_t CGOHasField(tGOHandle handle, tGOType field);
void CGOSetBool(tGOHandle handle, tGOType field, uint8_t value);
void CGOSetShort(tGOHandle handle, tGOType field, int16_t value);
void CGOSetLong(tGOHandle handle, tGOType field, int32_t value);
void CGOSetGOType(tGOHandle handle, tGOType field, tGOType value);
void CGOSetDMYLong(tGOHandle handle, tGOType field, int32_t value);
void CGOSetDouble(tGOHandle handle, tGOType field, double value);
void CGOSetString(tGOHandle handle, tGOType field, const unsigned char* text);
void CGOSetText(tGOHandle handle, tGOType field, const char* text);
void CGOSetAutoPointer(tGOHandle handle, tGOType field, tGOHandle object);
int32_t CGOGetLastError();

} // extern "C"
