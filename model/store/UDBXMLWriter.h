// The writers between the streaming XML writer and the whole-database
// export. TDBXMLWriter hands the record images of one data file (all of
// them, or those matching a key) to a procedure of the caller; a data file
// or record that cannot be read leaves a comment in the document, and the
// first such failure also asks the user whether to go on. TEntityXMLWriter
// turns the records into entities that write themselves, and writes an
// entity list, or the rows selected in its window, which is how a list
// window exports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UStoreDefinitions.h"
#include "UXMLWriter.h"

class TEntity;
class TEntityList;

// String list of the error comments: item 1 a data file, item 2 a record;
// "^0" the error code, "^1" the section name.
inline constexpr int16_t kDBXMLErrorTextList = 1353;
// The alert of the first error in a document; item 2 stops the export.
inline constexpr int16_t kDBXMLErrorAlert = 1352;
inline constexpr int16_t kDBXMLStopItem = 2;
// The comment that ends a cancelled document.
inline constexpr int16_t kDBXMLCancelComment = 1352;
inline constexpr int32_t kDBXMLRecordBufferSize = 10240;

// proc(record image, index file number or 0, 1-based index, data) → whether
// a key search goes on; a positional reading ignores the answer.
using XMLRecordProc = bool (*)(void* record, int16_t value, int32_t index, void* data);

class TDBXMLWriter : public TLinearXMLWriter {
    MA_DECLARE_CLASS(TDBXMLWriter)
public:
    void Free() override;

    virtual void InitDBXMLWriter(const files::FSSpec& target);
    virtual int32_t CountRecords(TXMLWriterElement* element, int16_t fileNo, std::string_view name);
    virtual void WriteFileRecords(TXMLWriterElement* element, int16_t fileNo, const TKeySpec& key,
                                  std::string_view name, XMLRecordProc proc, void* data);
    virtual void WriteMatchingRecords(TXMLWriterElement* element, int16_t fileNo, const TKeySpec& key,
                                      void* keyRecord, std::string_view name, XMLRecordProc proc, void* data);
    virtual void ReportFileError(TXMLWriterElement* element, std::string_view name, int32_t error, int32_t message);
    virtual void ReportRecordError(TXMLWriterElement* element, std::string_view name, int32_t error,
                                   int32_t message);
    virtual void ReportError(TXMLWriterElement* element, std::string_view name, int32_t error, int32_t message,
                             std::string_view textTemplate);

    bool fErrorShown = false;
    uint8_t* fRecordBuffer = nullptr;
};

using XMLEntityProc = void (*)(TEntity* entity, void* data);

class TEntityXMLWriter : public TDBXMLWriter {
    MA_DECLARE_CLASS(TEntityXMLWriter)
public:
    int32_t CountItems() override;
    void FinishDocument() override;

    virtual void InitEntityXMLWriter(const files::FSSpec& target, TEntityList* list, int16_t value,
                                     bool selectionOnly);
    // A new entity of the kind for a record; the whole-database writer
    // makes them, here there is none.
    virtual TEntity* NewEntityForRecord(uint32_t typeCode, int32_t index);
    virtual void WriteEntityFile(TXMLWriterElement* element, uint32_t typeCode, int16_t fileNo,
                                 const TKeySpec& key);
    virtual void WriteListSection(TXMLWriterElement* element, TEntityList* list, XMLEntityProc proc, void* data);
    virtual void WriteEntities(TXMLWriterElement* element, TEntityList* list, XMLEntityProc proc, void* data,
                               std::string_view name);
    virtual int32_t CountEntities(TXMLWriterElement* element, TEntityList* list);

    TEntityList* fEntityList = nullptr;
    int16_t fValue = 0;
    bool fSelectionOnly = false;
};

// The plural kind name of a type code; empty when the table has none.
std::string XMLSectionName(uint32_t typeCode);
