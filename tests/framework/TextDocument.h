// A text document for tests: its contents are the file's bytes.
#pragma once

#include <string>

#include "UDocument.h"

class TTextFileDocument : public TDocument {
    MA_DECLARE_CLASS(TTextFileDocument)
public:
    void DoRead(int16_t dataRef, bool hasResourceFork, bool forPrinting) override;
    void DoWrite(std::string& data, bool makingCopy) override;

    std::string fContents;
};
