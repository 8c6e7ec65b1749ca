// The stream the MT940 export writes through: every byte goes from the
// program's character set to ISO 8859-1 (HBCI character table 0) before it
// reaches the stream below, in chunks of at most 256 bytes converted in a
// wiping buffer. The text keeps its length; characters without an ISO 8859-1
// form arrive as blanks.
//
// The stream below is not owned; the export hands it a memory stream whose
// bytes replace the target file only once the whole statement is written.
#pragma once

#include "CStream_AC.h"

class CExportMT940FileStreamRep : public CRandomAccessStreamRep_AC {
public:
    explicit CExportMT940FileStreamRep(CRandomAccessStream_AC& target) : fTarget(target) {}

    void WriteBytes(const void* buffer, int32_t length) override;
    void ReadBytes(void* buffer, int32_t length) override;
    int32_t GetPosition() override;
    void SetPosition(int32_t position) override;
    int32_t GetSize() override;
    void SetSize(int32_t size) override;

private:
    CRandomAccessStream_AC& fTarget;
};

class CExportMT940FileStream : public CRandomAccessStream_AC {
public:
    explicit CExportMT940FileStream(CRandomAccessStream_AC& target);
};
