// The storage of account entries as one unit: an entry's record, the
// collective entry it corrects, its counter entry, the mandate of its
// counter-party account and its extension are written in one store scope.
// A failure anywhere takes every write back and puts the entities it
// changed in memory back as they were; the change broadcasts ("KBCH",
// "EKCH", "EKCA") are held until the outermost scope committed and dropped
// after a rollback, so no view hears of a change that did not happen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "UEntity.h"

class TKontoeintrag;
class TSammlerList;

inline constexpr int16_t kGegenbuchungLoeschenAlert = 2314;
inline constexpr int16_t kAusfuehrungenVerworfenAlert = 2321;

class TEintragSpeicherScope {
public:
    TEintragSpeicherScope();
    ~TEintragSpeicherScope();
    TEintragSpeicherScope(const TEintragSpeicherScope&) = delete;
    TEintragSpeicherScope& operator=(const TEintragSpeicherScope&) = delete;
    // Keeps the writes; the outermost commit sends the held broadcasts.
    void Commit();

private:
    TEntityStoreScope fStore;
    bool fCommitted = false;
};

// A record image of an entity for a later save, given back at the end.
class SicherungsBild {
public:
    explicit SicherungsBild(TEntity* entity) : fEntity(entity), fImage(entity->NewRecordBuffer())
    {
        if (fImage)
            entity->WriteRecord(fImage);
    }
    ~SicherungsBild()
    {
        if (fImage)
            fEntity->DisposeRecordBuffer(fImage);
    }
    SicherungsBild(const SicherungsBild&) = delete;
    SicherungsBild& operator=(const SicherungsBild&) = delete;
    void* Get() const { return fImage; }

private:
    TEntity* fEntity;
    void* fImage;
};

// Saves a new entity (no image) and gives its use back, also on a failure.
void SpeichereNeuUndGibFrei(TEntity* entity);

// Each entity of the list gets the step; every use is given back, also
// when a step fails.
template <typename Entity, typename Step>
void JedesUndGibFrei(const std::vector<Entity*>& entities, Step step)
{
    try {
        for (Entity* entity : entities)
            step(entity);
    } catch (...) {
        for (Entity* entity : entities)
            ReleaseEntity(entity);
        throw;
    }
    for (Entity* entity : entities)
        ReleaseEntity(entity);
}

// The members of the list, each with one use for the caller, all read
// before any of them changes, so that a step that deletes or moves a
// member does not disturb the walk. The list is freed, also on a failure.
std::vector<TKontoeintrag*> NimmMitglieder(TSammlerList* members);

// Each member of the list gets the step; the list and every use are given
// back, also when a step fails.
template <typename Step>
void JedesUndGibFrei(TSammlerList* members, Step step)
{
    JedesUndGibFrei(NimmMitglieder(members), step);
}

// Remembers the entity as it is now, so that a rollback of the running
// scope can put it back; nothing outside a scope.
void MerkeEintragZustand(TEntity* entity);
// The same from an image of the entity as it is now that the caller wrote
// anyway (a copy is kept), sparing a second image of it.
void MerkeEintragZustandAusBild(TEntity* entity, const void* image);
// Sends the change for the entity, or holds it until the outermost scope
// committed.
void SendeEintragAenderung(TEntity* entity, uint32_t event);

// Sends "EKCH" for the own account of the id when it exists.
void MeldeEigenkontoGeaendert(int32_t eigenkontoID);

// The question whether a linked counter entry goes with a deleted entry;
// a run of deletions between Begin and End asks once.
void BeginFrageGegenbuchung();
void EndFrageGegenbuchung();
bool FrageGegenbuchungLoeschen();

// The alerts of the entries: the answer's item. Tests put their own in
// place (nil restores the alerts).
using EintragAlertProc = int16_t (*)(int16_t alertId, const std::string& p0);
void SetEintragAlertProc(EintragAlertProc proc);
int16_t ZeigeEintragAlert(int16_t alertId, const std::string& p0);
