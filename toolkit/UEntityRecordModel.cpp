#include "UEntityRecordModel.h"

namespace {
EntityRecordModel* gEntityRecordModel = nullptr;
}

void SetEntityRecordModel(EntityRecordModel* model) { gEntityRecordModel = model; }
EntityRecordModel* GetEntityRecordModel() { return gEntityRecordModel; }
