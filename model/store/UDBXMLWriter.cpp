/*
 * Writes the records of database files and the entities of a list into a streaming XML document. A
 * record reading first asks the store for a count: with a positive count it reads by position,
 * otherwise it searches by key, and either way each record image goes to a procedure of the
 * caller. The readings share fRecordBuffer, so a procedure must not start another reading on the
 * same writer. Failures that get reported pass through ReportError, which leaves a comment and
 * asks the user once per document; the answer to stop travels on as a cancel failure. The entity
 * writer builds on this by turning record images into entities, or by walking a list or its
 * selected rows in FinishDocument.
 */
#include "UDBXMLWriter.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "UCTreeDatabase.h"
#include "UEntity.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UXMLUtils.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TDBXMLWriter, TLinearXMLWriter)
MA_DEFINE_CLASS(TEntityXMLWriter, TDBXMLWriter)

namespace {

constexpr int32_t kDBXMLNoEntity = -108;

// A cancel is error 0 together with the cancel message; a real error that happens to carry the
// same message is still reported.
bool IsXMLCancel(const TMAException& failure) { return failure.error == 0 && failure.message == kXMLCancelMessage; }

// Without a database this raises -108 rather than giving null. The readings call it inside their
// try blocks, so a missing database ends up as a comment in the document.
TCTreeDatabase& CurrentDatabase() {
    if (!gCurrentDatabase)
        Failure(kDBXMLNoEntity, 0);
    return *gCurrentDatabase;
}

// The bytes of the record buffer a key description speaks of, never past
// the buffer.
size_t KeyBytes(const TKeySpec& key) {
    // A length of zero or less gives 0, which makes the later memset and memcpy calls do nothing;
    // a length of 20000 is cut to 10240.
    return key.recordLength <= 0 ? 0 : size_t(std::min<int32_t>(key.recordLength, kDBXMLRecordBufferSize));
}

// One key search's state: the writer, the caller's procedure and a
// running counter for the progress and the indexes.
struct DBXMLSearch {
    TDBXMLWriter* writer;
    std::string_view name;
    XMLRecordProc proc;
    void* data;
    int32_t counter;
};

// The bridge between the store's search and the caller's procedure. The counter moves on only
// after the procedure returns, so progress and procedure see the same number, and the procedure's
// answer goes back to the search.
bool DBXMLSearchStep(void* record, int16_t value, void* context) {
    auto* search = static_cast<DBXMLSearch*>(context);
    search->writer->ReportProgress(search->name, search->counter);
    const bool goOn = search->proc(record, value, search->counter, search->data);
    ++search->counter;
    return goOn;
}

// The positional reading of records first .. first + count - 1 (matching
// ones through `pattern`) into `buffer`. A failure of the loop itself ends
// it without a word: the cancel failure among them, and whatever a
// procedure raised, which was reported already.
void ReadPositionally(TDBXMLWriter* writer, TXMLWriterElement* element, int16_t fileNo, const TKeySpec& key,
                      std::string_view name, XMLRecordProc proc, void* data, int32_t count, void* buffer,
                      const void* pattern) {
    // The outer try surrounds the loop, the inner ones a single record. A failure raised inside an
    // inner handler, such as the cancel from ReportRecordError when the user stops, lands in the
    // outer one and ends this reading only; the caller returns normally.
    try {
        for (int32_t i = 1; i <= count; ++i) {
            bool read = true;
            try {
                int32_t position = -1;
                if (pattern)
                    CurrentDatabase().ReadRecordAtIndexMatching(i, fileNo, key, 0, position, buffer, pattern);
                else
                    CurrentDatabase().ReadRecordAtIndex(i, fileNo, key, 0, position, buffer);
            } catch (...) {
                // An unreadable record costs only itself: it is reported and the loop goes on with
                // the next position.
                const TMAException failure = CaughtFailure(std::current_exception());
                writer->ReportRecordError(element, name, failure.error, failure.message);
                read = false;
            }
            // Progress counts unreadable records too, so it still reaches the full count.
            writer->ReportProgress(name, i);
            if (!read)
                continue;
            try {
                proc(buffer, 0, i, data);
            } catch (...) {
                const TMAException failure = CaughtFailure(std::current_exception());
                writer->ReportRecordError(element, name, failure.error, failure.message);
                // Unlike a failed read, a failed procedure ends the loop: the rethrow reaches the
                // outer handler and the remaining records are left out.
                throw;
            }
        }
    } catch (...) {
    }
}

// The key search, when the store gives no count; a failure is reported and
// ends it.
template <class Search>
void SearchByKey(TDBXMLWriter* writer, TXMLWriterElement* element, std::string_view name, XMLRecordProc proc,
                 void* data, Search search) {
    // The counter starts at 1 so that a key search numbers its records as the positional reading
    // does.
    DBXMLSearch state{writer, name, proc, data, 1};
    try {
        search(&DBXMLSearchStep, &state);
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        writer->ReportRecordError(element, name, failure.error, failure.message);
    }
}

} // namespace

std::string XMLSectionName(uint32_t typeCode) {
    return gTypePluralNames ? gTypePluralNames->LookupString(typeCode) : std::string();
}

// ---- TDBXMLWriter

void TDBXMLWriter::InitDBXMLWriter(const files::FSSpec& target) {
    fErrorShown = false;
    // Cleared before the inherited initialisation, so that Free can run after a failure there:
    // delete[] on null does nothing.
    fRecordBuffer = nullptr;
    InitLinearXMLWriter(target);
    // The nothrow form gives null when memory is short, which becomes the writer's own failure
    // instead of std::bad_alloc; the trailing parentheses zero the buffer.
    fRecordBuffer = new (std::nothrow) uint8_t[kDBXMLRecordBufferSize]();
    if (!fRecordBuffer)
        Failure(kXMLNoMemory, 0);
}

void TDBXMLWriter::Free() {
    fErrorShown = false;
    delete[] fRecordBuffer;
    fRecordBuffer = nullptr;
    TLinearXMLWriter::Free();
}

// A failed count is reported and answered with 0, which sends WriteFileRecords on to the key
// search instead of giving the file up.
int32_t TDBXMLWriter::CountRecords(TXMLWriterElement* element, int16_t fileNo, std::string_view name) {
    try {
        return CurrentDatabase().RecordCount(fileNo);
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        ReportFileError(element, name, failure.error, failure.message);
        return 0;
    }
}

void TDBXMLWriter::WriteFileRecords(TXMLWriterElement* element, int16_t fileNo, const TKeySpec& key,
                                    std::string_view name, XMLRecordProc proc, void* data) {
    const size_t keyBytes = KeyBytes(key);
    // The key bytes are cleared before and after the reading, so that no key or record start left
    // in the shared buffer passes from one reading to the next.
    std::memset(fRecordBuffer, 0, keyBytes);
    const int32_t count = CountRecords(element, fileNo, name);
    if (count > 0) {
        ReadPositionally(this, element, fileNo, key, name, proc, data, count, fRecordBuffer, nullptr);
    } else {
        SearchByKey(this, element, name, proc, data, [&](RecordProc step, void* state) {
            CurrentDatabase().EachRecord(fileNo, key, 0, fRecordBuffer, false, step, state);
        });
    }
    std::memset(fRecordBuffer, 0, keyBytes);
}

// Here the two buffers change roles. In the positional reading fRecordBuffer holds the key
// throughout, and keyRecord receives the images; it must therefore be writable, large enough for a
// record, and its key is gone afterwards.
void TDBXMLWriter::WriteMatchingRecords(TXMLWriterElement* element, int16_t fileNo, const TKeySpec& key,
                                        void* keyRecord, std::string_view name, XMLRecordProc proc, void* data) {
    const size_t keyBytes = KeyBytes(key);
    int32_t count = 0;
    std::memcpy(fRecordBuffer, keyRecord, keyBytes);
    try {
        count = CurrentDatabase().CountMatching(fileNo, key, fRecordBuffer);
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        // The copied key is dropped after a failed count. The key search that follows uses
        // keyRecord, which has not been written to yet.
        std::memset(fRecordBuffer, 0, kDBXMLRecordBufferSize);
        ReportFileError(element, name, failure.error, failure.message);
        count = 0;
    }
    if (count > 0) {
        // The n-th matching record is read by the key held in the writer's
        // buffer, so the caller's key record may take each record image.
        ReadPositionally(this, element, fileNo, key, name, proc, data, count, keyRecord, fRecordBuffer);
    } else {
        SearchByKey(this, element, name, proc, data, [&](RecordProc step, void* state) {
            CurrentDatabase().SearchGreaterEqual(fileNo, key, 0, keyRecord, false, step, state);
        });
    }
    std::memset(fRecordBuffer, 0, keyBytes);
}

void TDBXMLWriter::ReportFileError(TXMLWriterElement* element, std::string_view name, int32_t error,
                                   int32_t message) {
    ReportError(element, name, error, message, res::GetIndString(kDBXMLErrorTextList, 1));
}

void TDBXMLWriter::ReportRecordError(TXMLWriterElement* element, std::string_view name, int32_t error,
                                     int32_t message) {
    ReportError(element, name, error, message, res::GetIndString(kDBXMLErrorTextList, 2));
}

void TDBXMLWriter::ReportError(TXMLWriterElement*, std::string_view name, int32_t error, int32_t message,
                               std::string_view textTemplate) {
    // A cancel raised by a procedure comes through here on its way out; it is neither written as
    // an error nor shown to the user.
    if (IsXMLCancel({error, message}))
        return;
    const std::string code = std::to_string(error);
    std::string text(textTemplate);
    // The code goes in before the name, so a "^0" inside a section name is left alone. A template
    // "^1: ^0" with name Items and error -108 gives "Items: -108".
    ReplaceSubstring(text, "^0", code);
    ReplaceSubstring(text, "^1", name);
    // Written before the alert, so the document names the error even when the user then stops the
    // export.
    WriteComment(nullptr, text);
    if (fErrorShown)
        return;
    // Set before the alert opens: any further error reported from then on leaves only its comment.
    fErrorShown = true;
    if (ShowAlert(kDBXMLErrorAlert, nullptr, nullptr, code, std::string(name), "", "") == kDBXMLStopItem)
        FailXMLCancel();
}

// ---- TEntityXMLWriter

namespace {

struct EntityFileWalk {
    TEntityXMLWriter* writer;
    TXMLWriterElement* element;
    uint32_t typeCode;
};

// The entity writes itself and gives back the use it was handed with,
// also when the writing fails.
void WriteAndRelease(TEntity* entity, TXMLWriterElement* element, TXMLWriter* writer) {
    try {
        entity->WriteToXML(element, nullptr, writer);
    } catch (...) {
        entity->Release();
        throw;
    }
    entity->Release();
}

// Reads the record into a new entity, then prefers an entity already in use with the same type,
// identity and tag. Whichever is chosen carries one use, which WriteAndRelease gives back.
bool WriteRecordAsEntity(void* record, int16_t, int32_t index, void* data) {
    auto* walk = static_cast<EntityFileWalk*>(data);
    TEntity* fresh = walk->writer->NewEntityForRecord(walk->typeCode, index);
    if (!fresh)
        Failure(kDBXMLNoEntity, 0);
    TEntity* entity = nullptr;
    try {
        // Withdrawn before it reads its identity from the record, because the lookup below is
        // meant to find another object standing for the same record.
        if (gUsedEntities)
            gUsedEntities->RemoveUse(fresh);
        fresh->ReadRecord(record);
        TEntity* live = gUsedEntities ? gUsedEntities->Lookup(fresh->GetTypeCode(), fresh->GetID(), fresh->fNewTag)
                                      : nullptr;
        // The freshly read copy is dropped and the live entity writes itself. There is no Retain
        // on this path: the code relies on Lookup handing over a use. Clearing fresh keeps the
        // handler from freeing it twice.
        if (live) {
            fresh->Free();
            fresh = nullptr;
            entity = live;
        } else {
            fresh->AfterRead();
            // Supplies the use that WriteAndRelease will release; once entity holds the object,
            // the handler below no longer owns it.
            fresh->Retain();
            entity = fresh;
            fresh = nullptr;
        }
    } catch (...) {
        if (fresh)
            fresh->Free();
        throw;
    }
    // Outside the try block, since WriteAndRelease already gives the use back when writing fails.
    // The true afterwards lets a key search run to its end.
    WriteAndRelease(entity, walk->element, walk->writer);
    return true;
}

// Shared by counting and writing: the count matters only to CountSelectedRow, while CountItems
// leaves the element null.
struct SelectionWalk {
    TEntityList* list;
    TXMLWriterElement* element;
    TXMLWriter* writer;
    int32_t count;
};

void CountSelectedRow(int16_t, void* data) { ++static_cast<SelectionWalk*>(data)->count; }

void WriteSelectedRow(int16_t row, void* data) {
    auto* walk = static_cast<SelectionWalk*>(data);
    // A row without an entity is passed over here, though CountSelectedRow has counted it.
    TEntity* entity = walk->list->GetEntity(row, 0);
    if (entity)
        WriteAndRelease(entity, walk->element, walk->writer);
}

} // namespace

void TEntityXMLWriter::InitEntityXMLWriter(const files::FSSpec& target, TEntityList* list, int16_t value,
                                           bool selectionOnly) {
    // The list is kept as a plain pointer that this class never releases, so it must outlive the
    // writer's use of it.
    fEntityList = list;
    fValue = value;
    fSelectionOnly = selectionOnly;
    InitDBXMLWriter(target);
}

int32_t TEntityXMLWriter::CountItems() {
    if (!fEntityList)
        return 0;
    if (fSelectionOnly) {
        if (!fEntityList->fListView)
            return 0;
        SelectionWalk walk{fEntityList, nullptr, this, 0};
        fEntityList->fListView->EachSelectedRow(&CountSelectedRow, &walk);
        return walk.count;
    }
    return fEntityList->GetSize();
}

// Every way out of the writing closes the document through the inherited method. A cancel adds a
// comment and then counts as a normal end; any other failure is raised again, but only after the
// document has been finished.
void TEntityXMLWriter::FinishDocument() {
    try {
        if (fEntityList) {
            if (fSelectionOnly) {
                if (fEntityList->fListView) {
                    SelectionWalk walk{fEntityList, fRootElement, this, 0};
                    fEntityList->fListView->EachSelectedRow(&WriteSelectedRow, &walk);
                }
            } else {
                fEntityList->WriteAllToXML(fRootElement, this);
            }
        }
    } catch (...) {
        const std::exception_ptr caught = std::current_exception();
        if (!IsXMLCancel(CaughtFailure(caught))) {
            TLinearXMLWriter::FinishDocument();
            std::rethrow_exception(caught);
        }
        WriteComment(fRootElement, res::GetString(kDBXMLCancelComment));
    }
    TLinearXMLWriter::FinishDocument();
}

TEntity* TEntityXMLWriter::NewEntityForRecord(uint32_t, int32_t) { return nullptr; }

void TEntityXMLWriter::WriteEntityFile(TXMLWriterElement* element, uint32_t typeCode, int16_t fileNo,
                                       const TKeySpec& key) {
    // The walk lives on the stack, which is enough because the reading is over when
    // WriteFileRecords returns.
    EntityFileWalk walk{this, element, typeCode};
    WriteFileRecords(element, fileNo, key, XMLSectionName(typeCode), &WriteRecordAsEntity, &walk);
}

void TEntityXMLWriter::WriteListSection(TXMLWriterElement* element, TEntityList* list, XMLEntityProc proc,
                                        void* data) {
    WriteEntities(element, list, proc, data, XMLSectionName(list->GetTypeCode()));
}

void TEntityXMLWriter::WriteEntities(TXMLWriterElement* element, TEntityList* list, XMLEntityProc proc, void* data,
                                     std::string_view name) {
    // The count is taken once, before the loop; positions run from 1, and a failed count gives 0
    // and so writes nothing.
    const auto count = uint32_t(CountEntities(element, list));
    for (uint32_t i = 1; i <= count; ++i) {
        TEntity* entity = nullptr;
        try {
            entity = list->GetEntity(int32_t(i), 0);
            if (!entity)
                Failure(kDBXMLNoEntity, 0);
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            ReportRecordError(element, name, failure.error, failure.message);
            // One missing entity does not end the list. If the user chooses to stop, however, the
            // cancel raised by the report leaves this method, unlike in ReadPositionally.
            continue;
        }
        try {
            ReportProgress(name, int32_t(i));
            proc(entity, data);
        } catch (...) {
            // The use taken by GetEntity is given back before the failure goes on to the caller;
            // it is not reported here.
            entity->Release();
            throw;
        }
        entity->Release();
    }
}

int32_t TEntityXMLWriter::CountEntities(TXMLWriterElement* element, TEntityList* list) {
    try {
        return list->GetSize();
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        ReportFileError(element, XMLSectionName(list->GetTypeCode()), failure.error, failure.message);
        return 0;
    }
}
