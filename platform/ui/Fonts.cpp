/*
 * Keeps a map from font file path to the id that Qt's font database gave it, because Qt unloads a
 * font by that id while callers here know just the path.
 */
#include "ui/Fonts.h"

#include <QFontDatabase>
#include <QString>
#include <QStringList>

#include <map>

namespace ui {

namespace {

// The font database's ids of the files made known, by path.
std::map<std::string, int>& ActivatedFonts()
{
    static std::map<std::string, int> fonts;
    return fonts;
}

} // namespace

bool IsFontInstalled(const std::string& familyName)
{
    return QFontDatabase::families().contains(QString::fromStdString(familyName));
}

int32_t ActivateFontFile(const std::string& path)
{
    const int id = QFontDatabase::addApplicationFont(QString::fromStdString(path));
    if (id < 0)
        return -50;
    ActivatedFonts()[path] = id;
    return 0;
}

int32_t DeactivateFontFile(const std::string& path)
{
    const auto found = ActivatedFonts().find(path);
    if (found == ActivatedFonts().end())
        return -43;
    // The entry goes even when Qt refuses the removal (-50), so a second call for the same path
    // answers -43.
    const bool removed = QFontDatabase::removeApplicationFont(found->second);
    ActivatedFonts().erase(found);
    return removed ? 0 : -50;
}

} // namespace ui
