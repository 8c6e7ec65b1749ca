// Which entities name a list as their owner list. A list that goes away
// lets go of exactly those entities instead of walking every live entity
// of the register, so that freeing many lists while many entities live
// (a report over a large book frees one split list per entry) stays
// linear.
//
// An entity's owner list changes only here: through the entity's
// initialiser, its SetOwnerList, its copy (Clone) and its Free.
#pragma once

class TEntity;
class TEntityList;

// The entity names the list (nil: none) from now on.
void SetOwnerListOf(TEntity* entity, TEntityList* list);
// A copy made field by field names its original's list; it is noted too.
void NoteCopiedOwnerList(TEntity* copy);
// Every entity that names the list gets none (TEntity::SetOwnerList).
void LetGoOfListedEntities(TEntityList* list);
