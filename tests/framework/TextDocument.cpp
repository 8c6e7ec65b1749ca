/*
 * Moves a file's bytes unchanged between disk and fContents: reading sizes the buffer from the
 * file's length first, writing appends to `data`.
 */
#include "TextDocument.h"

#include "UFailure.h"
#include "files/FileSpecs.h"

MA_DEFINE_CLASS(TTextFileDocument, TDocument)

void TTextFileDocument::DoRead(int16_t dataRef, bool, bool) {
    int32_t size = 0;
    FailOSErr(files::GetEOF(dataRef, size));
    fContents.assign(static_cast<size_t>(size), '\0');
    FailOSErr(files::FSRead(dataRef, size, fContents.data()));
}

void TTextFileDocument::DoWrite(std::string& data, bool) { data += fContents; }
