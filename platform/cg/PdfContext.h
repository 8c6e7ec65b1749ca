// PDF documents drawn page by page through a Context. On a page the user
// space is the page in points with its origin at the lower left corner and
// y growing upwards, as PDF contexts of the printed statements expect. The
// document is kept in memory until it is saved.
#pragma once

#include <memory>
#include <string>

#include "cg/Context.h"

namespace cg {

// A4 in points (210 mm x 297 mm).
inline constexpr Size kA4PageSize{595.2756f, 841.8898f};

class PdfDocument {
public:
    // Every page of the document has the page size of A4. A process without
    // a graphics session gets one on the offscreen platform: fonts need it.
    PdfDocument();
    // Every page has this size in points (a chart's one page is the view).
    explicit PdfDocument(Size pageSize);
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    // Starts the next page and answers the context that draws on it: the
    // same context for every page, valid until the document is finished.
    // A page still open is ended first.
    Context& BeginPage();
    void EndPage();
    int PageCount() const;

    // Ends the document (and an open page) and answers its bytes; no page
    // can be added afterwards. A document without pages has one empty page.
    const std::string& Finish();
    // Finish, then writes the bytes to `path` through files::ReplaceFile;
    // answers 0 or an errno value.
    int Save(const std::string& path);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace cg
