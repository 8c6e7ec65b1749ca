#include "ui/Fonts.h"

#include <QFontDatabase>
#include <QString>
#include <QStringList>

namespace ui {

bool IsFontInstalled(const std::string& familyName)
{
    return QFontDatabase::families().contains(QString::fromStdString(familyName));
}

int32_t ActivateFontFile(const std::string& path)
{
    return QFontDatabase::addApplicationFont(QString::fromStdString(path)) >= 0 ? 0 : -50;
}

} // namespace ui
