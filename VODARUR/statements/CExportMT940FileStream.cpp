/*
 * Puts a converting layer over another stream: written bytes are translated on their way down,
 * while reads, position and size go straight through, so what is read back has the converted form.
 */
#include "CExportMT940FileStream.h"

#include <algorithm>

#include "HBCISecByteBlock.h"
#include "UHBCIText.h"

namespace {

constexpr int32_t kChunk = 256;
constexpr int32_t kWireCharacterTable = 0;

} // namespace

void CExportMT940FileStreamRep::WriteBytes(const void* buffer, int32_t length)
{
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    // A length of 600 goes out as 256, 256 and 88 bytes, and a length of zero or less writes
    // nothing. Only the filled part of the block, count bytes, is passed on.
    for (int32_t done = 0; done < length;) {
        const int32_t count = std::min(kChunk, length - done);
        HBCISecByteBlock converted(static_cast<uint32_t>(kChunk));
        for (int32_t i = 0; i < count; ++i)
            converted[static_cast<std::size_t>(i)] = CharToHBCI(kWireCharacterTable, bytes[done + i]);
        fTarget.Write(converted.data(), count);
        done += count;
    }
}

void CExportMT940FileStreamRep::ReadBytes(void* buffer, int32_t length)
{
    fTarget.Read(buffer, length);
}

int32_t CExportMT940FileStreamRep::GetPosition()
{
    return fTarget.GetPosition();
}

void CExportMT940FileStreamRep::SetPosition(int32_t position)
{
    fTarget.SetPosition(position);
}

int32_t CExportMT940FileStreamRep::GetSize()
{
    return fTarget.GetSize();
}

void CExportMT940FileStreamRep::SetSize(int32_t size)
{
    fTarget.SetSize(size);
}

CExportMT940FileStream::CExportMT940FileStream(CRandomAccessStream_AC& target)
    : CRandomAccessStream_AC(new CExportMT940FileStreamRep(target))
{
}
