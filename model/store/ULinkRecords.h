// Small records that tie a user to entities or windows: file 15 lists the
// entities a user shows in menus, file 12 the windows a user had open,
// file 9 holds further per-user data about an entity. Integers are in host
// order, after the 2 store bytes:
//   15 (14 bytes): user id, entity type code, entity id; key 3 over
//      (user, type, id)
//   12 (16 bytes): user id, the window's two values, int16 ordinal at 14;
//      key 1 over the user, key 2 over the two values
//    9 (34 bytes): user id, type code, entity id, 20 bytes of the writer's;
//      key 1 over the user, key 2 over type code and id
// The writing procedures change nothing on a read-only database and, but
// for the walk of file 15, never let a store failure through.
#pragma once

#include <cstdint>

#include "ui/Views.h"

class TView;

constexpr int16_t kMenuLinkFile = 15;
constexpr int16_t kWindowLinkFile = 12;
constexpr int16_t kUserDataFile = 9;

// The progress shown while file 15 is walked.
class LinkWalkIndicator {
public:
    virtual void SetRange(int32_t value, int32_t minimum, int32_t maximum, bool redraw) = 0;
    virtual void Step(int32_t delta) = 0;

protected:
    ~LinkWalkIndicator() = default;
};

// proc(typeCode, entityID, context): true goes on.
using LinkRecordProc = bool (*)(uint32_t typeCode, int32_t entityID, void* context);
void ForEachLinkRecord15(int32_t userID, uint32_t typeCode, int16_t lockMode, LinkWalkIndicator* indicator,
                         LinkRecordProc proc, void* context);
void DeleteUserLinkRecords15(int32_t userID);

// proc(record, context) for each of the current user's window records.
using WindowRecordProc = void (*)(const uint8_t* record, void* context);
void EachUserLinkRecord12(WindowRecordProc proc, void* context);
// proc(window, image, context) fills the user id and the two values of a
// shown window and answers whether it is to be stored.
using SaveWindowProc = bool (*)(ui::WindowRef window, uint8_t* image, void* context);
void SaveUserLinkRecords12(SaveWindowProc proc, void* context);

void DeleteLinkRecords9(int32_t value1, int32_t value2);
void DeleteLinkRecords12(int32_t value1, int32_t value2);
void DeleteUserLinkRecords9(int32_t userID);
void DeleteUserLinkRecords12(int32_t userID);
